// Where the test terminal meets the register: a TCP listener with the one
// connection it accepted, a pseudo-terminal, or a serial device. Every wait is
// bounded by its time-out and ends early once Interrupt has been called.
#ifndef TILLGATE_TOOLS_TILLTERM_ENDPOINT_H
#define TILLGATE_TOOLS_TILLTERM_ENDPOINT_H

#include <cstddef>
#include <memory>
#include <string>

namespace tillterm {

enum class Io {
  kOk,
  kTimeout,      // the time-out passed first
  kClosed,       // no connection, or the register closed it
  kInterrupted,  // Interrupt was called
};

const char* IoText(Io io);

class Endpoint {
 public:
  // Listens on host:port (port 0: a free port chosen by the system). Null
  // with *error set when that fails.
  static std::unique_ptr<Endpoint> ListenTcp(std::string const& host, int port, std::string* error);
  // A new pseudo-terminal in raw mode; the register opens DeviceName().
  static std::unique_ptr<Endpoint> OpenPty(std::string* error);
  // An existing serial device in raw mode, 8 data bits, no parity, 1 stop bit.
  static std::unique_ptr<Endpoint> OpenSerial(std::string const& device, int baud,
                                              std::string* error);

  // Whether this system has the pseudo-terminal and serial-device endpoints
  // (OpenPty, OpenSerial).
  static bool HasSerialLines();

  ~Endpoint();
  Endpoint(Endpoint const&) = delete;
  Endpoint& operator=(Endpoint const&) = delete;

  bool IsTcp() const;
  int Port() const;                // the listening port; 0 for a serial line
  std::string DeviceName() const;  // the serial device (the pty's slave); "" for TCP

  // TCP: waits for the next connection and makes it current (an earlier one
  // is closed). Serial: kOk at once while the line is open.
  Io WaitPeer(int timeout_ms);
  // Reads exactly n bytes (fewer on failure; *got counts them).
  Io Read(void* buf, size_t n, int timeout_ms, size_t* got);
  Io Write(const void* data, size_t n, int timeout_ms);
  // Ends the current connection without a word (TCP: the socket is closed;
  // serial: the line is closed for good).
  void Drop();
  // Waits timeout_ms doing nothing: kTimeout, or kInterrupted.
  Io Sleep(int timeout_ms);

  // Thread-safe and lasting: every wait in progress or to come ends with
  // kInterrupted.
  void Interrupt();

 private:
  struct Impl;
  explicit Endpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tillterm

#endif  // TILLGATE_TOOLS_TILLTERM_ENDPOINT_H
