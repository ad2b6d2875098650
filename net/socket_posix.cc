/*
 * Implements the socket layer over BSD sockets, for IPv4 only. Each call wraps one system call,
 * maps success to 0 or a count and failure to -1, and leaves errno for LastError and the Is*
 * predicates. Stream sockets get TCP_NODELAY when created and when accepted. WaitReady turns a
 * seconds-and-microseconds wait into a poll timeout. MapError folds errno values into the link's
 * NET_ERR codes and gives NET_ERR_SOCKET for the rest.
 */
#include "net/socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/Net_Link.h"

namespace pos_net {
namespace sock {

namespace {

// The address comes in already in network byte order and the port in host order; the port is cut
// to 16 bits, so 65537 becomes 1.
sockaddr_in MakeAddress(uint32_t addr_net, uint32_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr_net;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  return sa;
}

int Fd(Handle s) { return static_cast<int>(s); }

int GetIntOption(Handle s, int name, int* value) {
  // Reads are at the SOL_SOCKET level only, which serves SO_ERROR, SO_SNDBUF and SO_RCVBUF.
  socklen_t len = sizeof(*value);
  return ::getsockopt(Fd(s), SOL_SOCKET, name, value, &len) == 0 ? 0 : -1;
}

// Best effort: the option only changes when segments leave.
void SetNoDelay(int fd) {
  int on = 1;
  // errno is restored afterwards, so a refused option is ignored and leaves the error of an
  // earlier call for LastError().
  int saved = errno;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  errno = saved;
}

// A wait in whole milliseconds for poll(), rounded up and held to INT_MAX.
int WaitMs(Wait wait) {
  // Negative or zero waits poll without blocking. Otherwise microseconds round up: {0, 1} gives 1
  // ms, {0, 1001} gives 2 ms and {2, 500000} gives 2500 ms.
  if (wait.sec < 0 || (wait.sec == 0 && wait.usec <= 0)) return 0;
  // long long keeps sec times 1000 from overflowing before the cap at INT_MAX ms, about 24.8 days.
  long long ms = static_cast<long long>(wait.sec) * 1000 + (wait.usec + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

// inet_addr returns INADDR_NONE, equal to kAddrNone, for text that is not an address.
uint32_t ParseAddress(const char* text) { return ::inet_addr(text); }

// Nothing to start on POSIX: Startup always succeeds and Cleanup has nothing to undo.
int Startup() { return 0; }
void Cleanup() {}

Handle Create(SocketKind kind) {
  // Any kind other than kDatagram gives a stream socket.
  int fd = ::socket(AF_INET, kind == kDatagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) return kInvalid;
  if (kind == kStream) SetNoDelay(fd);
  return static_cast<Handle>(fd);
}

int SetNonBlocking(Handle s) {
  const int fd = Fd(s);
  int flags = ::fcntl(fd, F_GETFL, 0);
  // The current flags are read first so that O_NONBLOCK is added without clearing the others.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  return 0;
}

int SetReuseAddress(Handle s) {
  int on = 1;
  return ::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 ? 0 : -1;
}

int Bind(Handle s, uint32_t addr_net, uint32_t port) {
  sockaddr_in sa = MakeAddress(addr_net, port);
  return ::bind(Fd(s), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : -1;
}

int Listen(Handle s, int backlog) { return ::listen(Fd(s), backlog) == 0 ? 0 : -1; }

Handle Accept(Handle s) {
  // The peer's address is not asked for; the accepted socket gets TCP_NODELAY like a created
  // stream socket.
  int fd = ::accept(Fd(s), nullptr, nullptr);
  if (fd < 0) return kInvalid;
  SetNoDelay(fd);
  return static_cast<Handle>(fd);
}

int Connect(Handle s, uint32_t addr_net, uint32_t port) {
  sockaddr_in sa = MakeAddress(addr_net, port);
  // On a non-blocking socket, connect returns -1 with EINPROGRESS while the handshake continues;
  // WaitReady with kConnected and GetPendingError then tell how it ended.
  return ::connect(Fd(s), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : -1;
}

int Shutdown(Handle s) { return ::shutdown(Fd(s), SHUT_RDWR) == 0 ? 0 : -1; }

int Close(Handle s) { return ::close(Fd(s)) == 0 ? 0 : -1; }

uint32_t LocalPort(Handle s) {
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  // 0 on failure, which is also what a socket not yet bound to a port reports.
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

int WaitReady(Handle s, WaitFor what, Wait wait) {
  const int fd = Fd(s);
  // kInvalid and handles that truncate to a negative descriptor are refused before poll sees them,
  // so any value can be passed.
  if (s == kInvalid || fd < 0) {
    errno = EBADF;
    return -1;
  }
  pollfd p{};
  p.fd = fd;
  // Never POLLPRI: urgent data alone ends no wait. A failed connect shows as
  // POLLERR or POLLHUP, which poll always reports.
  p.events = what == kReadable ? POLLIN : POLLOUT;
  int rc = ::poll(&p, 1, WaitMs(wait));
  // Unlike the serial wait, an interrupted poll is reported as -1 here; IsInterrupted tells it
  // apart.
  if (rc < 0) return -1;
  if (rc == 0) return 0;
  // POLLNVAL means the descriptor is not open; any other revents ends the wait as ready.
  if (p.revents & POLLNVAL) {
    errno = EBADF;
    return -1;
  }
  // Readable, writable, an error or a hang-up: the next call tells which.
  return 1;
}

int64_t Send(Handle s, const void* data, size_t n) {
  // MSG_NOSIGNAL makes a send on a closed connection fail with EPIPE instead of raising SIGPIPE,
  // and MapError turns EPIPE into NET_ERR_CONN_LOST. Lengths over INT_MAX are cut, so the caller
  // gets a short count.
  ssize_t rc = ::send(Fd(s), data, std::min<size_t>(n, INT_MAX), MSG_NOSIGNAL);
  return rc < 0 ? -1 : static_cast<int64_t>(rc);
}

int64_t Receive(Handle s, void* buf, size_t n) {
  // A result of 0 means the stream's peer closed its side.
  ssize_t rc = ::recv(Fd(s), buf, std::min<size_t>(n, INT_MAX), 0);
  return rc < 0 ? -1 : static_cast<int64_t>(rc);
}

int GetPendingError(Handle s, int* error) { return GetIntOption(s, SO_ERROR, error); }
int GetSendBufferSize(Handle s, int* size) { return GetIntOption(s, SO_SNDBUF, size); }
int GetReceiveBufferSize(Handle s, int* size) { return GetIntOption(s, SO_RCVBUF, size); }

int LastError() { return errno; }
void ClearLastError() { errno = 0; }
// EWOULDBLOCK and EAGAIN may be equal or distinct, so both are tested.
bool IsWouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN; }
bool IsInProgress(int error) { return error == EINPROGRESS; }
bool IsAlready(int error) { return error == EALREADY; }
bool IsConnected(int error) { return error == EISCONN; }
bool IsInterrupted(int error) { return error == EINTR; }

// EALREADY and EISCONN come from connecting again while a connect is under way or done, and both
// map to NET_ERR_IN_PROGRESS; any unlisted error becomes NET_ERR_SOCKET.
int MapError(int error) {
  switch (error) {
    case EADDRINUSE:
      return NET_ERR_ADDR_IN_USE;
    case EALREADY:
    case EISCONN:
      return NET_ERR_IN_PROGRESS;
    case ECONNABORTED:
    case ECONNRESET:
    case EPIPE:
      return NET_ERR_CONN_LOST;
    case ECONNREFUSED:
      return NET_ERR_REFUSED;
    case EHOSTUNREACH:
      return NET_ERR_HOST_UNREACH;
    case EMSGSIZE:
      return NET_ERR_MSG_SIZE;
    case ENETDOWN:
    case ENETUNREACH:
      return NET_ERR_NET_UNREACH;
    case ENOTCONN:
      return NET_ERR_NOT_CONNECTED;
    case ETIMEDOUT:
      return NET_ERR_TIMEOUT;
    default:
      return NET_ERR_SOCKET;
  }
}

}  // namespace sock
}  // namespace pos_net
