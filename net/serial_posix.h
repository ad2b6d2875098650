// The serial layer: the one place where serial ports are opened and driven
// (termios). Ports are non-blocking; waits are bounded by the caller's
// budget. Failing calls return -1 and leave the system error for LastError().
#ifndef TILLGATE_NET_SERIAL_POSIX_H
#define TILLGATE_NET_SERIAL_POSIX_H

#include <cstddef>
#include <cstdint>

struct termios;

namespace pos_net {
namespace serial {

constexpr int kInvalid = -1;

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
enum WaitFor { kReadable, kWritable };

// Opens the named device read/write, non-blocking, never as controlling
// terminal, and takes an exclusive lock on it (refused while another open
// holds it). The port or kInvalid.
int Open(const char* name);

// Edits tio into a raw line (no canonical mode, echo, signals, character
// translation, software flow control or output processing), receiver on,
// modem lines ignored, reads returning at once, with the settings' speed,
// character size, parity and stop bits. Hardware flow control and the other
// bits stay as they were. 0, or -1 for a rate outside LineSettings::baud's list.
int SetLine(::termios& tio, LineSettings const& line);

// Reads the port's line, SetLine, and applies it; 0 or -1.
int Configure(int fd, LineSettings const& line);

// Discards what the port's queues hold; 0 or -1.
int Flush(int fd, Purge what);

// Waits at most timeout_ms until the port has sent all queued output:
// 0 when it has, -1 otherwise.
int Drain(int fd, uint32_t timeout_ms);

// Releases the lock and closes the port; 0 or -1.
int Close(int fd);

// Waits at most timeout_ms for the port: 1 ready, 0 expired, -1 failed
// (including a hung-up or invalid port).
int WaitReady(int fd, WaitFor what, uint32_t timeout_ms);

// One non-blocking read or write: bytes moved (0 when the port has nothing
// to give or no room), or -1.
long Read(int fd, void* buf, size_t n);
long Write(int fd, const void* data, size_t n);

int LastError();

}  // namespace serial
}  // namespace pos_net

#endif
