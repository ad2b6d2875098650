// The serial layer on Windows: the Win32 communications API on a port opened
// without overlapped input and output. Each read or write sets the port's
// time-outs to its own wait and moves what it can in one call.
#include <windows.h>

#include "net/serial.h"

namespace pos_net {
namespace serial {

namespace {

HANDLE Port(Handle port) { return reinterpret_cast<HANDLE>(port); }

// A read or write returns after at most ms milliseconds with what it moved.
// All-zero time-outs would mean no time-out at all, so the wait is at least 1.
bool SetTimeouts(HANDLE port, uint32_t ms) {
  COMMTIMEOUTS t = {};
  t.ReadIntervalTimeout = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = ms == 0 ? 1 : ms;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = ms == 0 ? 1 : ms;
  return ::SetCommTimeouts(port, &t) != FALSE;
}

DWORD Count(size_t n) { return n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n); }

}  // namespace

// Share mode 0: the port is this process's alone until it is closed.
Handle Open(const char* name) {
  HANDLE port =
      ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return kInvalid;
  return reinterpret_cast<Handle>(port);
}

int SetQueues(Handle port, uint32_t bytes) {
  return ::SetupComm(Port(port), bytes, bytes) ? 0 : -1;
}

// Only the speed, character size, parity and stop bits change; the rest of
// the driver's settings, flow control included, stay.
int Configure(Handle port, LineSettings const& line) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(Port(port), &dcb)) return -1;
  dcb.BaudRate = line.baud;
  dcb.ByteSize = line.data_bits;
  dcb.Parity = static_cast<BYTE>(line.parity);
  dcb.StopBits = line.stop_bits;
  return ::SetCommState(Port(port), &dcb) ? 0 : -1;
}

int Flush(Handle port, Purge what) {
  DWORD flags = 0;
  if (what & kPurgeInput) flags |= PURGE_RXCLEAR;
  if (what & kPurgeOutput) flags |= PURGE_TXCLEAR;
  return ::PurgeComm(Port(port), flags) ? 0 : -1;
}

int Drain(Handle port, uint32_t timeout_ms) {
  const DWORD step_ms = 5;
  for (uint32_t waited = 0;; waited += step_ms) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!::ClearCommError(Port(port), &errors, &status)) return -1;
    if (status.cbOutQue == 0) return 0;
    if (waited >= timeout_ms) return -1;
    ::Sleep(step_ms);
  }
}

int Close(Handle port) { return ::CloseHandle(Port(port)) ? 0 : -1; }

int64_t Read(Handle port, void* buf, size_t n, uint32_t timeout_ms) {
  if (!SetTimeouts(Port(port), timeout_ms)) return -1;
  DWORD moved = 0;
  if (!::ReadFile(Port(port), buf, Count(n), &moved, nullptr)) return -1;
  return static_cast<int64_t>(moved);
}

int64_t Write(Handle port, const void* data, size_t n, uint32_t timeout_ms) {
  if (!SetTimeouts(Port(port), timeout_ms)) return -1;
  DWORD moved = 0;
  if (!::WriteFile(Port(port), data, Count(n), &moved, nullptr)) return -1;
  return static_cast<int64_t>(moved);
}

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace serial
}  // namespace pos_net
