// The serial layer on Windows. Ports are not driven here yet: every open is
// refused with ERROR_NOT_SUPPORTED, so a serial link's Connect fails as for a
// port that cannot be opened, and every other call fails.
#include <windows.h>

#include "net/serial.h"

namespace pos_net {
namespace serial {

Handle Open(const char*) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return kInvalid;
}

int Configure(Handle, LineSettings const&) { return -1; }
int Flush(Handle, Purge) { return -1; }
int Drain(Handle, uint32_t) { return -1; }
int Close(Handle) { return -1; }
int WaitReady(Handle, WaitFor, uint32_t) { return -1; }
int64_t Read(Handle, void*, size_t) { return -1; }
int64_t Write(Handle, const void*, size_t) { return -1; }
int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace serial
}  // namespace pos_net
