#include "tools/tillprobe/open_file.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace tillprobe {

std::FILE* OpenRegularFile(const char* name) {
  // fopen reads the name in the ANSI code page; a directory does not open.
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return nullptr;
  // A device (NUL, CON, COM1) or a pipe opens: refused by its type.
  struct _stati64 st;
  if (::_fstati64(::_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace tillprobe
