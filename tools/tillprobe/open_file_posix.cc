#include "tools/tillprobe/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tillprobe {

std::FILE* OpenRegularFile(const char* name) {
  // Opened without blocking, so that a FIFO does not wait for a writer; the
  // type is known only once it is open.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace tillprobe
