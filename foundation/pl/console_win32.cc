#include "foundation/pl/console.h"

#include <windows.h>

#include <io.h>
#include <stdio.h>

namespace pl {
namespace console {

// The C runtime drops what it has buffered of standard input; when standard
// input is a console, the keys waiting in the console's own input buffer go
// too.
void PurgeInput() {
  ::fflush(stdin);
  const intptr_t os_handle = ::_get_osfhandle(::_fileno(stdin));
  if (os_handle == -1) return;
  HANDLE in = reinterpret_cast<HANDLE>(os_handle);
  DWORD mode = 0;
  if (::GetConsoleMode(in, &mode)) ::FlushConsoleInputBuffer(in);
}

}  // namespace console
}  // namespace pl
