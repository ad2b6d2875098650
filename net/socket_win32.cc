#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "net/Net_Link.h"
#include "net/socket.h"

namespace pos_net {
namespace sock {

namespace {

SOCKET Sock(Handle s) { return static_cast<SOCKET>(s); }

sockaddr_in MakeAddress(uint32_t addr_net, uint32_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr_net;
  sa.sin_port = htons(static_cast<u_short>(port));
  return sa;
}

int GetIntOption(Handle s, int name, int* value) {
  int len = sizeof(*value);
  return ::getsockopt(Sock(s), SOL_SOCKET, name, reinterpret_cast<char*>(value), &len) == 0 ? 0
                                                                                            : -1;
}

// Best effort: the option only changes when segments leave.
void SetNoDelay(SOCKET s) {
  BOOL on = TRUE;
  int saved = ::WSAGetLastError();
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  ::WSASetLastError(saved);
}

// A wait in whole milliseconds, rounded up and held to INT_MAX.
int WaitMs(Wait wait) {
  if (wait.sec < 0 || (wait.sec == 0 && wait.usec <= 0)) return 0;
  long long ms = static_cast<long long>(wait.sec) * 1000 + (wait.usec + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Users of Windows Sockets in this process, counted under the mutex.
std::mutex startup_mutex;
int startup_users = 0;

}  // namespace

uint32_t ParseAddress(const char* text) { return ::inet_addr(text); }

int Startup() {
  std::lock_guard<std::mutex> lock(startup_mutex);
  if (startup_users == 0) {
    WSADATA data;
    int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
      ::WSASetLastError(rc);
      return -1;
    }
  }
  ++startup_users;
  return 0;
}

void Cleanup() {
  std::lock_guard<std::mutex> lock(startup_mutex);
  if (startup_users == 0) return;
  if (--startup_users == 0) ::WSACleanup();
}

Handle Create(SocketKind kind) {
  SOCKET s = ::socket(AF_INET, kind == kDatagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kInvalid;
  // Not handed to programs that this process starts.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (kind == kStream) SetNoDelay(s);
  return static_cast<Handle>(s);
}

int SetNonBlocking(Handle s) {
  u_long on = 1;
  return ::ioctlsocket(Sock(s), FIONBIO, &on) == 0 ? 0 : -1;
}

// Windows rebinds a port in TIME_WAIT by itself; its SO_REUSEADDR would let
// a second socket take a port that another one listens on, so a busy port is
// claimed exclusively instead and its bind fails as on POSIX.
int SetReuseAddress(Handle s) {
  BOOL on = TRUE;
  return ::setsockopt(Sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof(on)) == 0
             ? 0
             : -1;
}

int Bind(Handle s, uint32_t addr_net, uint32_t port) {
  sockaddr_in sa = MakeAddress(addr_net, port);
  return ::bind(Sock(s), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : -1;
}

int Listen(Handle s, int backlog) { return ::listen(Sock(s), backlog) == 0 ? 0 : -1; }

Handle Accept(Handle s) {
  SOCKET a = ::accept(Sock(s), nullptr, nullptr);
  if (a == INVALID_SOCKET) return kInvalid;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(a), HANDLE_FLAG_INHERIT, 0);
  SetNoDelay(a);
  return static_cast<Handle>(a);
}

int Connect(Handle s, uint32_t addr_net, uint32_t port) {
  sockaddr_in sa = MakeAddress(addr_net, port);
  return ::connect(Sock(s), reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : -1;
}

int Shutdown(Handle s) { return ::shutdown(Sock(s), SD_BOTH) == 0 ? 0 : -1; }

int Close(Handle s) { return ::closesocket(Sock(s)) == 0 ? 0 : -1; }

uint32_t LocalPort(Handle s) {
  sockaddr_in sa{};
  int len = sizeof(sa);
  if (::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

int WaitReady(Handle s, WaitFor what, Wait wait) {
  if (s == kInvalid) {
    ::WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  // select, not WSAPoll: older systems' WSAPoll never reports a failed
  // connect. A set holds any SOCKET value. A failed connect shows only in the
  // exception set, which unread urgent data also keeps signalled, so only the
  // connect wait watches it.
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(Sock(s), &ready);
  FD_SET(Sock(s), &failed);
  const int ms = WaitMs(wait);
  timeval limit;
  limit.tv_sec = ms / 1000;
  limit.tv_usec = (ms % 1000) * 1000;
  int rc = ::select(0, what == kReadable ? &ready : nullptr, what != kReadable ? &ready : nullptr,
                    what == kConnected ? &failed : nullptr, &limit);
  if (rc == SOCKET_ERROR) return -1;
  // Readable, writable or failed: the next call tells which.
  return rc == 0 ? 0 : 1;
}

int64_t Send(Handle s, const void* data, size_t n) {
  int rc = ::send(Sock(s), static_cast<const char*>(data),
                  static_cast<int>(std::min<size_t>(n, INT_MAX)), 0);
  return rc == SOCKET_ERROR ? -1 : static_cast<int64_t>(rc);
}

int64_t Receive(Handle s, void* buf, size_t n) {
  int rc =
      ::recv(Sock(s), static_cast<char*>(buf), static_cast<int>(std::min<size_t>(n, INT_MAX)), 0);
  return rc == SOCKET_ERROR ? -1 : static_cast<int64_t>(rc);
}

int GetPendingError(Handle s, int* error) { return GetIntOption(s, SO_ERROR, error); }
int GetSendBufferSize(Handle s, int* size) { return GetIntOption(s, SO_SNDBUF, size); }
int GetReceiveBufferSize(Handle s, int* size) { return GetIntOption(s, SO_RCVBUF, size); }

int LastError() { return ::WSAGetLastError(); }
void ClearLastError() { ::WSASetLastError(0); }
bool IsWouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool IsInProgress(int error) { return error == WSAEINPROGRESS; }
bool IsAlready(int error) { return error == WSAEALREADY; }
bool IsConnected(int error) { return error == WSAEISCONN; }
bool IsInterrupted(int error) { return error == WSAEINTR; }

int MapError(int error) {
  switch (error) {
    case WSAEADDRINUSE:
      return NET_ERR_ADDR_IN_USE;
    case WSAEALREADY:
    case WSAEISCONN:
      return NET_ERR_IN_PROGRESS;
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAESHUTDOWN:
      return NET_ERR_CONN_LOST;
    case WSAECONNREFUSED:
      return NET_ERR_REFUSED;
    case WSAEHOSTUNREACH:
      return NET_ERR_HOST_UNREACH;
    case WSAEMSGSIZE:
      return NET_ERR_MSG_SIZE;
    case WSAENETDOWN:
    case WSAENETUNREACH:
      return NET_ERR_NET_UNREACH;
    case WSAENOTCONN:
      return NET_ERR_NOT_CONNECTED;
    case WSAETIMEDOUT:
      return NET_ERR_TIMEOUT;
    default:
      return NET_ERR_SOCKET;
  }
}

}  // namespace sock
}  // namespace pos_net
