// The cashier's console: line and key reads from standard input.
#ifndef TILLGATE_ENGINE_CONSOLE_H
#define TILLGATE_ENGINE_CONSOLE_H

#include <string>

namespace tillgate {

// Called before each dialog to stop reading keys. The console reads no keys
// (it starts no reader), so it does nothing.
void ReadKeyStop();

// One line from standard input without its newline (LF, or CR LF); "" at the
// end of input.
std::string ReadConsoleLine();
// One character from standard input, and the rest of its line is consumed so
// that the next line read starts afresh; EOF at the end of input.
int ReadConsoleKey();

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_CONSOLE_H
