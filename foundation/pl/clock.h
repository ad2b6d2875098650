// Millisecond tick counter and sleep.
#pragma once

namespace pl {

// Milliseconds on a 64-bit monotonic clock; does not wrap.
unsigned long long GetTickCount();
// GetTickCount() - start_ms.
unsigned long long GetTickElapsed(unsigned long long start_ms);
// Blocks the calling thread for ms milliseconds.
void Sleep(unsigned int ms);

}  // namespace pl
