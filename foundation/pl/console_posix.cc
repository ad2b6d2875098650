/*
 * Discards pending standard input on POSIX through glibc's __fpurge and a terminal flush.
 */
#include "foundation/pl/console.h"

#include <stdio.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

namespace pl {
namespace console {

void PurgeInput() {
  ::__fpurge(stdin);
  // tcflush fails on a pipe or file, so only a terminal is flushed.
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace console
}  // namespace pl
