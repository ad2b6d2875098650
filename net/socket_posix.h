// The socket layer: the one place where BSD sockets are called. Every
// function returns -1 (or an invalid handle) on failure and leaves the
// system error for LastError().
#ifndef TILLGATE_NET_SOCKET_POSIX_H
#define TILLGATE_NET_SOCKET_POSIX_H

#include <cstddef>
#include <cstdint>

namespace pos_net {
namespace sock {

constexpr int kInvalid = -1;

enum SocketKind { kStream = 1, kDatagram = 2 };
enum WaitFor { kReadable, kWritable };

// A wait: seconds and microseconds (microseconds 0..999999).
struct Wait {
  long sec;
  long usec;
};

// Dotted IPv4 text to an address in network byte order; kAddrNone when the
// text is not an address (255.255.255.255 gives the same value).
constexpr uint32_t kAddrNone = 0xFFFFFFFFu;
uint32_t ParseAddress(const char* text);

// Stream sockets, created or accepted, send each segment at once
// (TCP_NODELAY): a D2UD side sends its ACK and then its own frame, which
// Nagle's algorithm would hold until the peer's delayed ACK. It changes no
// byte on the wire, so a socket that refuses the option is used as it is.
int Create(SocketKind kind);
int SetNonBlocking(int fd);
int SetReuseAddress(int fd);
int Bind(int fd, uint32_t addr_net, uint32_t port);
int Listen(int fd, int backlog);
int Accept(int fd);
int Connect(int fd, uint32_t addr_net, uint32_t port);
int Shutdown(int fd);  // both directions
int Close(int fd);

// Waits at most `wait` (rounded up to whole milliseconds) until the socket is
// readable or writable, or has an error or hang-up that the next call will
// report: 1 ready, 0 expired, -1 failed. Any descriptor number is accepted.
int WaitReady(int fd, WaitFor what, Wait wait);

// One send (never raises SIGPIPE) or receive: bytes moved, or -1.
long Send(int fd, const void* data, size_t n);
long Receive(int fd, void* buf, size_t n);

// Socket options read as int; 0 or -1.
int GetPendingError(int fd, int* error);
int GetSendBufferSize(int fd, int* size);
int GetReceiveBufferSize(int fd, int* size);

int LastError();
void ClearLastError();
bool IsWouldBlock(int error);
bool IsInProgress(int error);
bool IsAlready(int error);
bool IsConnected(int error);
bool IsInterrupted(int error);

// A system socket error as a link error code.
int MapError(int error);

}  // namespace sock
}  // namespace pos_net

#endif
