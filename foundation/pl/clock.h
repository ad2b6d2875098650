// Millisecond tick counter and sleep.
#ifndef TILLGATE_FOUNDATION_PL_CLOCK_H
#define TILLGATE_FOUNDATION_PL_CLOCK_H

namespace pl {

// Milliseconds on a 64-bit monotonic clock; does not wrap.
unsigned long long GetTickCount();
// GetTickCount() - start_ms.
unsigned long long GetTickElapsed(unsigned long long start_ms);
// Blocks the calling thread for ms milliseconds.
void Sleep(unsigned int ms);

}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_CLOCK_H
