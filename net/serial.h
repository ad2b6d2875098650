// The serial layer: the one place where serial ports are opened and driven
// (serial_posix.cc: termios; serial_win32.cc: the Win32 communications API).
// Waits are bounded by the caller's budget. Failing calls return -1 (or
// kInvalid) and leave the system error for LastError().
#ifndef TILLGATE_NET_SERIAL_H
#define TILLGATE_NET_SERIAL_H

#include <cstddef>
#include <cstdint>

namespace pos_net {
namespace serial {

// An open port: a descriptor, or a Windows HANDLE.
typedef uintptr_t Handle;
constexpr Handle kInvalid = ~static_cast<Handle>(0);

// Parity and stop-bit codes of the link's line settings.
enum Parity : uint32_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };
enum StopBits : uint8_t { kOneStopBit = 0, kTwoStopBits = 2 };

struct LineSettings {
  uint32_t baud;      // 9600, 19200, 38400, 57600 or 115200
  uint8_t data_bits;  // 7 or 8
  uint32_t parity;    // Parity
  uint8_t stop_bits;  // StopBits
};

enum Purge { kPurgeInput = 1, kPurgeOutput = 2, kPurgeBoth = 3 };

// Opens the named device read/write for this process alone (refused while
// another open holds it), never as controlling terminal. The port or kInvalid.
Handle Open(const char* name);

// Asks the driver for input and output queues of this many bytes; 0 or -1.
// Nothing to do where the driver sizes its own queues (POSIX).
int SetQueues(Handle port, uint32_t bytes);

// Reads the port's line settings, puts in the settings' speed, character
// size, parity and stop bits, and applies them; flow control stays as it
// was. POSIX also makes the line raw (Windows ports have no cooked mode).
// 0, or -1 (also for a rate outside LineSettings::baud's list on POSIX).
int Configure(Handle port, LineSettings const& line);

// Discards what the port's queues hold; 0 or -1.
int Flush(Handle port, Purge what);

// Waits at most timeout_ms until the port has sent all queued output:
// 0 when it has, -1 otherwise.
int Drain(Handle port, uint32_t timeout_ms);

// Releases the port; 0 or -1.
int Close(Handle port);

// Moves at most n bytes, waiting at most timeout_ms (at least 1) for them:
// the bytes moved, 0 when none moved in time, or -1 (also for a hung-up or
// invalid port).
int64_t Read(Handle port, void* buf, size_t n, uint32_t timeout_ms);
int64_t Write(Handle port, const void* data, size_t n, uint32_t timeout_ms);

int LastError();

}  // namespace serial
}  // namespace pos_net

#endif  // TILLGATE_NET_SERIAL_H
