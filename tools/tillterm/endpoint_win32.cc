// The test terminal's endpoint on Windows: TCP over Windows Sockets 2.
// Pseudo-terminals do not exist there, and serial devices are not driven.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "tools/tillterm/endpoint.h"

namespace tillterm {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long, so that Interrupt is seen soon.
constexpr int kSliceMs = 10;

// Closes only a valid socket and always leaves it INVALID_SOCKET, so repeated calls do nothing.
void CloseSocket(SOCKET& s) {
  if (s != INVALID_SOCKET) ::closesocket(s);
  s = INVALID_SOCKET;
}

// Texts of the errors a listening socket meets, for systems whose message
// table lacks them (wine's does).
const char* ListenErrorText(DWORD code) {
  // Covers only these three codes; any other gives null, and the caller then shows the bare
  // number.
  switch (code) {
    case WSAEADDRINUSE:
      return "address already in use";
    case WSAEADDRNOTAVAIL:
      return "address not available";
    case WSAEACCES:
      return "permission denied";
  }
  return nullptr;
}

// what, then the system's text of the last socket error; without one, a
// text of its own or the number.
std::string SocketError(std::string const& what) {
  // The code is read first, before FormatMessageA can change the thread's last error.
  const DWORD code = static_cast<DWORD>(::WSAGetLastError());
  char text[512] = {};
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  if (n > 0) return what + ": " + std::string(text, n);
  const std::string number = "Windows Sockets error " + std::to_string(code);
  const char* own = ListenErrorText(code);
  return what + ": " + (own != nullptr ? std::string(own) + " (" + number + ")" : number);
}

}  // namespace

struct Endpoint::Impl {
  // Set only after WSAStartup succeeded, so the destructor calls WSACleanup exactly when startup
  // was paired.
  bool started = false;  // holds Windows Sockets
  SOCKET listen_socket = INVALID_SOCKET;
  SOCKET socket = INVALID_SOCKET;  // the connection
  int port = 0;
  // Atomic because Interrupt may set it from another thread while a wait polls it.
  std::atomic<bool> interrupted{false};

  ~Impl() {
    CloseSocket(listen_socket);
    CloseSocket(socket);
    if (started) ::WSACleanup();
  }

  // Waits until s is readable (or writable) or the deadline passes.
  Io WaitFor(SOCKET s, bool write, Clock::time_point deadline) {
    for (;;) {
      // The flag is checked at the start of every slice, so Interrupt is noticed within about one
      // slice (10 ms).
      if (interrupted) return Io::kInterrupted;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The time left is clamped to 0..10 ms: 25 ms left gives 10, 3 ms gives 3, and a passed
      // deadline gives 0, a single check.
      const int ms =
          static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), kSliceMs)));
      fd_set ready;
      fd_set failed;
      FD_ZERO(&ready);
      FD_ZERO(&failed);
      FD_SET(s, &ready);
      // The socket is also watched for failure. A failure counts as ready, and the recv or send
      // that follows reports it as kClosed.
      FD_SET(s, &failed);
      timeval limit = {0, ms * 1000};
      // Windows ignores select's first argument; which set gets the socket chooses a wait for
      // reading or for writing.
      int r = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &limit);
      if (r == SOCKET_ERROR) return Io::kClosed;
      if (r > 0) return Io::kOk;
      if (left.count() <= 0) return Io::kTimeout;
    }
  }
};

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
bool Endpoint::HasSerialLines() { return false; }
Endpoint::~Endpoint() = default;

std::unique_ptr<Endpoint> Endpoint::ListenTcp(std::string const& host, int port,
                                              std::string* error) {
  std::unique_ptr<Impl> impl(new Impl);
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    *error = "Windows Sockets 2.2 did not start";
    return nullptr;
  }
  // Set before any later step can fail, so a failed listen still cleans up Windows Sockets through
  // the Impl's destructor.
  impl->started = true;
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  // Out-of-range ports are refused here, after the cast above already stored a wrapped value.
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address and port: " + host + ":" + std::to_string(port);
    return nullptr;
  }
  impl->listen_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  // Exclusive: a second listener on the port is refused, as on Linux.
  BOOL on = TRUE;
  u_long non_blocking = 1;
  // The listener is made non-blocking with FIONBIO, so accept after a peer that gave up fails
  // instead of hanging.
  if (impl->listen_socket == INVALID_SOCKET ||
      ::setsockopt(impl->listen_socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      ::bind(impl->listen_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl->listen_socket, 4) != 0 ||
      ::ioctlsocket(impl->listen_socket, FIONBIO, &non_blocking) != 0) {
    *error = SocketError("listen on " + host + ":" + std::to_string(port));
    return nullptr;
  }
  // With port 0 the system chose the port, and getsockname reads it back for Port().
  int len = sizeof addr;
  ::getsockname(impl->listen_socket, reinterpret_cast<sockaddr*>(&addr), &len);
  impl->port = ntohs(addr.sin_port);
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

// Always fails; HasSerialLines is false here, so main refuses --pty before it is reached.
std::unique_ptr<Endpoint> Endpoint::OpenPty(std::string* error) {
  *error = "Windows has no pseudo-terminals: use --port";
  return nullptr;
}

// The baud rate is not used, since no device is ever opened.
std::unique_ptr<Endpoint> Endpoint::OpenSerial(std::string const& device, int, std::string* error) {
  *error = "open " + device + ": serial devices are not driven on Windows (use --port)";
  return nullptr;
}

// Every endpoint on this system is a TCP listener.
bool Endpoint::IsTcp() const { return true; }
int Endpoint::Port() const { return impl_->port; }
std::string Endpoint::DeviceName() const { return std::string(); }

Io Endpoint::WaitPeer(int timeout_ms) {
  // The earlier connection is closed before waiting, so a failed wait leaves none and Read and
  // Write return kClosed.
  CloseSocket(impl_->socket);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Io io = impl_->WaitFor(impl_->listen_socket, false, deadline);
    if (io != Io::kOk) return io;
    SOCKET s = ::accept(impl_->listen_socket, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;  // the peer gave up in between
    BOOL on = TRUE;
    u_long non_blocking = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::ioctlsocket(s, FIONBIO, &non_blocking);
    impl_->socket = s;
    return Io::kOk;
  }
}

Io Endpoint::Read(void* buf, size_t n, int timeout_ms, size_t* got) {
  *got = 0;
  if (impl_->socket == INVALID_SOCKET) return Io::kClosed;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    Io io = impl_->WaitFor(impl_->socket, false, deadline);
    if (io != Io::kOk) return io;
    // recv takes an int length, so one call asks for at most INT_MAX bytes and a larger n is read
    // over several passes.
    int want = static_cast<int>(std::min<size_t>(n - *got, INT_MAX));
    int k = ::recv(impl_->socket, p + *got, want, 0);
    if (k > 0) {
      *got += static_cast<size_t>(k);
    } else if (k == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) {
      return Io::kClosed;
    }
  }
  return Io::kOk;
}

Io Endpoint::Write(const void* data, size_t n, int timeout_ms) {
  if (impl_->socket == INVALID_SOCKET) return Io::kClosed;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    Io io = impl_->WaitFor(impl_->socket, true, deadline);
    if (io != Io::kOk) return io;
    int want = static_cast<int>(std::min<size_t>(n - done, INT_MAX));
    int k = ::send(impl_->socket, p + done, want, 0);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) {
      return Io::kClosed;
    }
  }
  return Io::kOk;
}

void Endpoint::Drop() { CloseSocket(impl_->socket); }

// Sleeps in slices of at most 10 ms, checking the flag before each one, so an interrupt cuts the
// wait short.
Io Endpoint::Sleep(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (impl_->interrupted) return Io::kInterrupted;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Io::kTimeout;
    ::Sleep(static_cast<DWORD>(std::min<long long>(left.count(), kSliceMs)));
  }
}

// The flag is never cleared, so this wait and every later one ends with kInterrupted.
void Endpoint::Interrupt() { impl_->interrupted = true; }

}  // namespace tillterm
