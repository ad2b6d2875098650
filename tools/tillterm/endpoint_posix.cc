/*
 * Implements the endpoint on POSIX systems with non-blocking descriptors and poll. Each endpoint
 * owns a pipe whose read end is polled beside the descriptor in every wait. Interrupt writes one
 * byte into that pipe, and since nothing reads it back, every later wait ends with kInterrupted
 * too. The factories build an Impl, fill it step by step and return null at the first failure; the
 * Impl's destructor then closes whatever was already open. Read and Write loop over poll and the
 * system call until every byte has moved or their one deadline passes.
 */
#include "tools/tillterm/endpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace tillterm {

namespace {

using Clock = std::chrono::steady_clock;

// Closes only an open descriptor and always leaves the field at -1, so a second call, or a call on
// a field never opened, does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Adds O_NONBLOCK to the flags already set; false when either fcntl call fails.
bool NonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// what, then the system's text of errno.
std::string Errno(std::string const& what) {
  // errno is saved before the string is built, because the allocations could change it.
  int e = errno;
  return what + ": " + std::strerror(e);
}

// Maps the five supported rates to termios constants. Any other rate gives B0, which OpenSerial
// takes to mean "unsupported".
speed_t Speed(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
  }
  return B0;
}

}  // namespace

// One state serves all three kinds: TCP uses listen_fd and fd, a pty uses fd and slave, and a
// serial device uses fd alone. wake is the interrupt pipe (0 is the read end, 1 the write end),
// made by every factory.
struct Endpoint::Impl {
  bool tcp = false;
  int listen_fd = -1;
  int fd = -1;     // the connection, the pty master or the serial device
  int slave = -1;  // a pty's slave, held open so the master never sees a hang-up
  int wake[2] = {-1, -1};
  int port = 0;
  std::string device;

  // Closes each descriptor still open; fields left at -1 are skipped by CloseFd.
  ~Impl() {
    CloseFd(listen_fd);
    CloseFd(fd);
    CloseFd(slave);
    CloseFd(wake[0]);
    CloseFd(wake[1]);
  }

  // Waits until fd is ready for events or the deadline passes.
  Io WaitFor(int on, short events, Clock::time_point deadline) {
    for (;;) {
      // The time left is recomputed on each pass, so a restart after EINTR does not stretch the
      // wait. Once it reaches zero, poll runs with time-out 0, so a descriptor that is already
      // ready still gives kOk.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      struct pollfd p[2] = {{wake[0], POLLIN, 0}, {on, events, 0}};
      int r = ::poll(p, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
      if (r < 0 && errno == EINTR) continue;
      // The wake pipe is checked first, so after Interrupt a wait ends with kInterrupted even when
      // data is waiting. Any revents counts for the descriptor, POLLHUP and POLLERR included; the
      // read or write that follows then reports kClosed.
      if (p[0].revents) return Io::kInterrupted;
      if (r > 0 && p[1].revents) return Io::kOk;
      // A poll failure other than EINTR gives kClosed.
      if (r < 0 || left.count() <= 0) return r < 0 ? Io::kClosed : Io::kTimeout;
    }
  }
};

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
bool Endpoint::HasSerialLines() { return true; }
Endpoint::~Endpoint() = default;

namespace {

// Creates the interrupt pipe; on failure *error holds the pipe's errno text.
bool MakeWake(int wake[2], std::string* error) {
  if (::pipe(wake) != 0) {
    *error = Errno("pipe");
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Endpoint> Endpoint::ListenTcp(std::string const& host, int port,
                                              std::string* error) {
  std::unique_ptr<Impl> impl(new Impl);
  impl->tcp = true;
  if (!MakeWake(impl->wake, error)) return nullptr;
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The port is stored with a cast first, but a value outside 0..65535, such as 70000, is refused
  // here before the address is ever used.
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address and port: " + host + ":" + std::to_string(port);
    return nullptr;
  }
  impl->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // SO_REUSEADDR lets a new run bind the port while connections from an earlier run linger. The
  // listener is made non-blocking so that accept4 fails instead of hanging when the peer has
  // already vanished.
  if (impl->listen_fd < 0 ||
      ::setsockopt(impl->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(impl->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl->listen_fd, 4) != 0 || !NonBlocking(impl->listen_fd)) {
    *error = Errno("listen on " + host + ":" + std::to_string(port));
    return nullptr;
  }
  // With port 0 the system picks a port at bind, and getsockname reads it back so that Port()
  // reports the real number.
  socklen_t len = sizeof addr;
  ::getsockname(impl->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl->port = ntohs(addr.sin_port);
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

std::unique_ptr<Endpoint> Endpoint::OpenPty(std::string* error) {
  std::unique_ptr<Impl> impl(new Impl);
  if (!MakeWake(impl->wake, error)) return nullptr;
  // cfmakeraw on a zeroed termios gives raw mode. CLOCAL ignores the modem lines and CREAD enables
  // receiving. openpty applies these settings to the new slave.
  struct termios raw = {};
  ::cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  char name[256] = {};
  // Only the master becomes non-blocking. The slave stays open in impl, so the master sees no
  // hang-up while the register has the device closed.
  if (::openpty(&impl->fd, &impl->slave, name, &raw, nullptr) != 0 || !NonBlocking(impl->fd)) {
    *error = Errno("openpty");
    return nullptr;
  }
  impl->device = name;
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

std::unique_ptr<Endpoint> Endpoint::OpenSerial(std::string const& device, int baud,
                                               std::string* error) {
  std::unique_ptr<Impl> impl(new Impl);
  if (!MakeWake(impl->wake, error)) return nullptr;
  if (Speed(baud) == B0) {
    *error = "unsupported baud rate: " + std::to_string(baud);
    return nullptr;
  }
  // O_NONBLOCK keeps open from waiting on the modem lines, and O_NOCTTY keeps the device from
  // becoming this process's controlling terminal.
  impl->fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct termios t = {};
  // The current settings are read first, so cfmakeraw changes the device's own termios rather than
  // a blank one.
  if (impl->fd < 0 || ::tcgetattr(impl->fd, &t) != 0) {
    *error = Errno("open " + device);
    return nullptr;
  }
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&t, Speed(baud));
  ::cfsetospeed(&t, Speed(baud));
  if (::tcsetattr(impl->fd, TCSANOW, &t) != 0) {
    *error = Errno("configure " + device);
    return nullptr;
  }
  impl->device = device;
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

bool Endpoint::IsTcp() const { return impl_->tcp; }
int Endpoint::Port() const { return impl_->port; }
std::string Endpoint::DeviceName() const { return impl_->device; }

Io Endpoint::WaitPeer(int timeout_ms) {
  // A serial line has no connection to wait for: kOk while fd is open, kClosed after Drop, since
  // nothing reopens it.
  if (!impl_->tcp) return impl_->fd >= 0 ? Io::kOk : Io::kClosed;
  // The earlier connection is closed before the wait. After a failed wait there is therefore none,
  // and Read and Write return kClosed.
  CloseFd(impl_->fd);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Io io = impl_->WaitFor(impl_->listen_fd, POLLIN, deadline);
    if (io != Io::kOk) return io;
    // accept4 makes the connection non-blocking and close-on-exec in one call. TCP_NODELAY sends
    // small frames at once.
    int fd = ::accept4(impl_->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;  // the peer gave up in between
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    impl_->fd = fd;
    return Io::kOk;
  }
}

Io Endpoint::Read(void* buf, size_t n, int timeout_ms, size_t* got) {
  *got = 0;
  if (impl_->fd < 0) return Io::kClosed;
  // One deadline covers the whole read. Six bytes arriving as four and then two take two passes
  // within a single time-out.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    Io io = impl_->WaitFor(impl_->fd, POLLIN, deadline);
    if (io != Io::kOk) return io;
    ssize_t k = ::read(impl_->fd, p + *got, n - *got);
    if (k > 0) {
      *got += static_cast<size_t>(k);
    } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
      return Io::kClosed;
    }
  }
  return Io::kOk;
}

Io Endpoint::Write(const void* data, size_t n, int timeout_ms) {
  if (impl_->fd < 0) return Io::kClosed;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    Io io = impl_->WaitFor(impl_->fd, POLLOUT, deadline);
    if (io != Io::kOk) return io;
    // With MSG_NOSIGNAL, a closed peer makes send fail with EPIPE, which gives kClosed, instead of
    // raising SIGPIPE. A pty or serial line uses plain write.
    ssize_t k = impl_->tcp ? ::send(impl_->fd, p + done, n - done, MSG_NOSIGNAL)
                           : ::write(impl_->fd, p + done, n - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
      return Io::kClosed;
    }
  }
  return Io::kOk;
}

void Endpoint::Drop() {
  CloseFd(impl_->fd);
  // For TCP the slave is already -1, so only the connection closes.
  CloseFd(impl_->slave);
}

// Sleep polls only the wake pipe, so any readiness means Interrupt was called; r == 0 before the
// deadline simply loops.
Io Endpoint::Sleep(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    struct pollfd p = {impl_->wake[0], POLLIN, 0};
    int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (r > 0) return Io::kInterrupted;
    if (r == 0 && left.count() <= 0) return Io::kTimeout;
  }
}

void Endpoint::Interrupt() {
  char b = 1;
  // The byte stays in the pipe, which makes the interrupt lasting; the write's result is ignored.
  ssize_t ignored = ::write(impl_->wake[1], &b, 1);
  (void)ignored;
}

}  // namespace tillterm
