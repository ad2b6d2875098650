// The process's console streams.
#ifndef TILLGATE_FOUNDATION_PL_CONSOLE_H
#define TILLGATE_FOUNDATION_PL_CONSOLE_H

namespace pl {
namespace console {

// Discards pending standard input: what the C library has buffered and, when
// standard input is a terminal, what was typed but not yet read.
void PurgeInput();

}  // namespace console
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_CONSOLE_H
