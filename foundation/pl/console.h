// The process's console streams.
#pragma once

namespace pl {
namespace console {

// Discards pending standard input: what the C library has buffered and, when
// standard input is a terminal, what was typed but not yet read.
void PurgeInput();

}  // namespace console
}  // namespace pl
