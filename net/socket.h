// The socket layer: the one place where the system's sockets are called
// (socket_posix.cc: BSD sockets; socket_win32.cc: Windows Sockets 2). Every
// function returns -1 (or kInvalid) on failure and leaves the system error
// for LastError().
#ifndef TILLGATE_NET_SOCKET_H
#define TILLGATE_NET_SOCKET_H

#include <cstddef>
#include <cstdint>

namespace pos_net {
namespace sock {

// A socket of the system: a descriptor, or a Windows SOCKET, which may take
// any value but kInvalid.
typedef uintptr_t Handle;
constexpr Handle kInvalid = ~static_cast<Handle>(0);

enum SocketKind { kStream = 1, kDatagram = 2 };
// kConnected: the wait of a stream connect, writable or failed.
enum WaitFor { kReadable, kWritable, kConnected };

// A wait: seconds and microseconds (microseconds 0..999999).
struct Wait {
  int32_t sec;
  int32_t usec;
};

// Holds the system's socket service while a user needs it: on Windows the
// first Startup of the process starts Windows Sockets 2.2 and the Cleanup
// that balances the last one stops it. 0, or -1 when it cannot start (the
// error is left for LastError()); only a successful Startup is balanced.
int Startup();
void Cleanup();

// Dotted IPv4 text to an address in network byte order; kAddrNone when the
// text is not an address (255.255.255.255 gives the same value).
constexpr uint32_t kAddrNone = 0xFFFFFFFFu;
uint32_t ParseAddress(const char* text);

// Stream sockets, created or accepted, send each segment at once
// (TCP_NODELAY): a D2UD side sends its ACK and then its own frame, which
// Nagle's algorithm would hold until the peer's delayed ACK. It changes no
// byte on the wire, so a socket that refuses the option is used as it is.
Handle Create(SocketKind kind);
int SetNonBlocking(Handle s);
int SetReuseAddress(Handle s);
int Bind(Handle s, uint32_t addr_net, uint32_t port);
int Listen(Handle s, int backlog);
Handle Accept(Handle s);
int Connect(Handle s, uint32_t addr_net, uint32_t port);
int Shutdown(Handle s);  // both directions
int Close(Handle s);
// The port (host byte order) the socket is bound to; 0 on failure.
uint32_t LocalPort(Handle s);

// Waits at most `wait` (rounded up to whole milliseconds) until the socket is
// readable or writable, or has an error or hang-up that the next call will
// report: 1 ready, 0 expired, -1 failed. Urgent data alone ends no wait. Any
// socket value is accepted.
int WaitReady(Handle s, WaitFor what, Wait wait);

// One send (never raises SIGPIPE) or receive of at most INT_MAX bytes: bytes
// moved, or -1.
int64_t Send(Handle s, const void* data, size_t n);
int64_t Receive(Handle s, void* buf, size_t n);

// Socket options read as int; 0 or -1.
int GetPendingError(Handle s, int* error);
int GetSendBufferSize(Handle s, int* size);
int GetReceiveBufferSize(Handle s, int* size);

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

#endif  // TILLGATE_NET_SOCKET_H
