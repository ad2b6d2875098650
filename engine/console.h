// The cashier's console: the key reader of the console presenter and line
// and key reads from standard input.
#ifndef TILLGATE_ENGINE_CONSOLE_H
#define TILLGATE_ENGINE_CONSOLE_H

#include <string>

#include "foundation/ex/smart_queue.h"

namespace tillgate {

// Body of the console key reader: returns at once and queues nothing, so the
// console never reports a key.
void ReadKeyAsync(ex::SmartQueue<unsigned int>& keys);
// Stops the key reader; there is nothing to stop.
void ReadKeyStop();

// One line from standard input without its newline (LF, or CR LF); "" at the
// end of input.
std::string ReadConsoleLine();
// One character from standard input, and the rest of its line is consumed so
// that the next line read starts afresh; EOF at the end of input.
int ReadConsoleKey();

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_CONSOLE_H
