/*
 * Implements the TCP/IP link over a thin socket layer. The constructor reads the record, computes
 * the waits and prepares one non-blocking socket, a bound listener in server mode, so that Connect
 * only has to accept on it or finish a connect. Connecting moves the prepared socket into socket_
 * or listen_socket_. A hard connect failure closes it and clears prepared_, so later Connect calls
 * fail with -1601, while a time-out leaves it in place for another try. Send and Receive wait for
 * the socket to be ready before each piece, and a zero-byte stream read counts as the peer
 * closing.
 */
#include "net/Net_LinkTCPIP.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/tracelog/tracelog.h"

namespace pos_net {

namespace Net_LinkTCPIP_Ext {
// Makes the accepted socket non-blocking; the result is the socket layer's, 0 on success.
int set_fcntl(sock::Handle socket) { return sock::SetNonBlocking(socket); }
}  // namespace Net_LinkTCPIP_Ext

namespace {

// 15 seconds and 0 microseconds.
const sock::Wait kDefaultWait = {15, 0};

// Decimal text as a number (leading blanks and a sign allowed, 0 when there
// are no digits), held to the 32-bit range.
int32_t ParseDecimal(std::string const& text) {
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  // Example: "99999999999" is held at 2147483647, and "abc" gives 0.
  return static_cast<int32_t>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
}

// A configured time-out: whole seconds only within 1..99999, else 15 s.
sock::Wait SettingWait(int32_t t) {
  // Only the seconds are replaced. So 250 gives 2 s 500000 µs, 0 gives 15 s, and 100050 gives 15 s
  // 500000 µs.
  sock::Wait w = Net_LinkTCPIP::ToWait(t);
  if (t < 1 || t > 99999) w.sec = kDefaultWait.sec;
  return w;
}

// Counts are ints: one call moves at most INT_MAX bytes.
size_t Limit(size_t n) { return std::min<size_t>(n, INT_MAX); }

}  // namespace

// 10 ms units to seconds and microseconds: 1234 gives 12 s 340000 µs. A negative value keeps its
// whole seconds and a microsecond part of 0, so -250 gives -2 s 0 µs.
Net_LinkTCPIP::Wait Net_LinkTCPIP::ToWait(int timeout_10ms) {
  Wait w;
  w.sec = timeout_10ms / 100;
  w.usec = (timeout_10ms % 100) * 10000L;
  if (w.usec < 0) w.usec = 0;
  return w;
}

Net_LinkTCPIP::Net_LinkTCPIP(TlvBuff const& settings)
    : INet_Link(NET_LINK_TCPIP),
      address_(sock::kAddrNone),
      port_(0),
      socket_(sock::kInvalid),
      listen_socket_(sock::kInvalid),
      socket_type_(sock::kStream),
      server_(0),
      send_chunk_(1024),
      io_timeout_(kDefaultWait),
      connect_timeout_(kDefaultWait),
      max_packet_(65535),
      prepared_(sock::kInvalid),
      sockets_started_(false) {
  const std::string empty;
  std::string host = settings.get(LINK_TAG_HOST).value<std::string>(empty);
  std::string port = settings.get(LINK_TAG_PORT).value<std::string>(empty);
  std::string timeout_text = settings.get(LINK_TAG_TIMEOUT).value<std::string>(empty);
  int timeout_int = settings.get(LINK_TAG_TIMEOUT_INT).value<int>(0);
  // Only the first three characters count, upper-cased below, so "udp4" selects datagrams;
  // anything else is a stream.
  std::string protocol = settings.get(LINK_TAG_PROTOCOL).value<std::string>(empty).substr(0, 3);
  unsigned char server = settings.get(LINK_TAG_SERVER).value<unsigned char>(0);

  std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  socket_type_ = protocol == "UDP" ? sock::kDatagram : sock::kStream;
  server_ = server == '1' ? 1 : 0;

  address_ = sock::ParseAddress(host.c_str());
  // A negative port wraps to a large unsigned value: "-1" gives 4294967295, which the check below
  // rejects.
  port_ = static_cast<uint32_t>(ParseDecimal(port));

  // The text time-out sets the connect wait. The integer tag, when not 0, replaces only the read
  // and write wait.
  connect_timeout_ = SettingWait(ParseDecimal(timeout_text));
  io_timeout_ = connect_timeout_;
  if (timeout_int != 0) io_timeout_ = SettingWait(timeout_int);
  // Back to 10 ms units: 15 s 0 µs gives 1500.
  SetDefaultTimeout(static_cast<int>(io_timeout_.sec * 100 + io_timeout_.usec / 10000));

  // Returning before setting status 3 keeps the link unconfigured, so Connect refuses it.
  if (address_ == sock::kAddrNone || port_ > 65535) {
    SetLastError(NET_ERR_SETTINGS);
    return;
  }

  // Recorded so that the destructor calls Cleanup only after a successful Startup.
  sockets_started_ = sock::Startup() == 0;
  sock::Handle fd =
      sockets_started_ ? sock::Create(static_cast<sock::SocketKind>(socket_type_)) : sock::kInvalid;
  if (fd != sock::kInvalid) {
    bool ok;
    if (server_)
      // Listens on the address the record names (0.0.0.0 for every
      // local address), never implicitly on all of them.
      ok = sock::SetReuseAddress(fd) == 0 && sock::SetNonBlocking(fd) == 0 &&
           sock::Bind(fd, address_, port_) == 0 && sock::Listen(fd, 0) == 0;
    else
      ok = sock::SetNonBlocking(fd) == 0;
    if (!ok) {
      sock::Close(fd);
      fd = sock::kInvalid;
    }
  }
  prepared_ = fd;
  // Status 3 even without a socket. Connect then reaches vConnect, which fails with -1601.
  SetLinkStatus(LINK_CONFIGURED);
  SetLastError(fd == sock::kInvalid ? NET_ERR_NO_SOCKET : 0);
}

Net_LinkTCPIP::~Net_LinkTCPIP() {
  // A socket prepared but never handed over is closed too.
  bool prepared_only = prepared_ != socket_ && prepared_ != listen_socket_;
  if (socket_ != sock::kInvalid) {
    if (socket_type_ == sock::kStream) sock::Shutdown(socket_);
    sock::Close(socket_);
  }
  if (listen_socket_ != sock::kInvalid) sock::Close(listen_socket_);
  if (prepared_only && prepared_ != sock::kInvalid) sock::Close(prepared_);
  if (sockets_started_) sock::Cleanup();
}

// Records and returns the same code, so "return Fail(x)" both sets the last error and gives the
// result.
int Net_LinkTCPIP::Fail(int error) {
  SetLastError(error);
  return error;
}

int Net_LinkTCPIP::FailWithSocketError() { return Fail(sock::MapError(sock::LastError())); }

// Takes the handle by reference and invalidates it, so a second call is harmless.
void Net_LinkTCPIP::CloseSocket(sock::Handle& s) {
  if (s != sock::kInvalid) sock::Close(s);
  s = sock::kInvalid;
}

int Net_LinkTCPIP::QueryBuffers(bool accepted) {
  int size = 0;
  if (sock::GetSendBufferSize(socket_, &size) != 0) return -1;
  if (accepted)
    tracelog::Trace("server socket SO_SNDBUF = %d", size);
  else
    tracelog::Trace("socket SO_SNDBUF = %d", size);
  // Each send moves at most half the send buffer: 65536 gives 32768, and a size of 0 or less gives
  // 1.
  send_chunk_ = std::max<size_t>(1, static_cast<size_t>(std::max(size, 0)) / 2);
  if (sock::GetReceiveBufferSize(socket_, &size) != 0) return -1;
  tracelog::Trace("socket SO_RCVBUF = %d", size);
  return 0;
}

int Net_LinkTCPIP::vConnect() {
  if (prepared_ == sock::kInvalid) return Fail(NET_ERR_NO_SOCKET);
  return server_ ? ConnectServer() : ConnectClient();
}

int Net_LinkTCPIP::ConnectServer() {
  listen_socket_ = prepared_;
  int ready = sock::WaitReady(listen_socket_, sock::kReadable, connect_timeout_);
  // No failure closes anything here: the listener and prepared_ stay for the next Connect.
  if (ready == 0) return Fail(NET_ERR_TIMEOUT);  // still listening: Connect may be called again

  if (ready < 0) {
    FailWithSocketError();
  } else if ((socket_ = sock::Accept(listen_socket_)) == sock::kInvalid) {
    Fail(NET_ERR_CONNECT);
  } else if (Net_LinkTCPIP_Ext::set_fcntl(socket_) != 0 || QueryBuffers(true) != 0) {
    FailWithSocketError();
  } else {
    // One peer per link: the listener is closed once a peer is accepted.
    CloseSocket(listen_socket_);
    prepared_ = sock::kInvalid;
    return Fail(0);
  }
  // Reached on a wait error, a failed accept or a failed set-up of the accepted socket. Both
  // sockets are closed and prepared_ is cleared, so no later Connect can succeed.
  CloseSocket(listen_socket_);
  CloseSocket(socket_);
  prepared_ = sock::kInvalid;
  return GetLastError();
}

int Net_LinkTCPIP::ConnectClient() {
  socket_ = prepared_;
  // Cleared first so that the error read after Connect belongs to this call.
  sock::ClearLastError();
  if (sock::Connect(socket_, address_, port_) != 0) {
    int e = sock::LastError();
    // On a non-blocking socket these codes mean the connect is under way or already done, and it
    // is finished by the wait below.
    if (!sock::IsWouldBlock(e) && !sock::IsInProgress(e) && !sock::IsAlready(e) &&
        !sock::IsConnected(e))
      return Fail(sock::MapError(e));
  }
  if (socket_type_ == sock::kDatagram) return Fail(0);  // a datagram connect only fixes the peer

  int ready = sock::WaitReady(socket_, sock::kConnected, connect_timeout_);
  if (ready == 0) return Fail(NET_ERR_TIMEOUT);  // the same socket continues on the next Connect
  int pending = 0;
  if (ready > 0 && sock::GetPendingError(socket_, &pending) == 0) {
    // The socket stays as it is, with prepared_ unchanged.
    if (pending != 0) return Fail(NET_ERR_CONNECT);
    if (QueryBuffers(false) == 0) return Fail(0);
  }
  // Reached on a wait error or a failed error or buffer query. The socket is closed and prepared_
  // cleared.
  FailWithSocketError();
  tracelog::Error("Net_LinkTCPIP: connect_socket: fail, close socket");
  CloseSocket(socket_);
  prepared_ = sock::kInvalid;
  return GetLastError();
}

int Net_LinkTCPIP::vDisconnect() {
  // Nothing open (the peer's close already ended the connection): keep the
  // error that says why.
  if (socket_ == sock::kInvalid) return GetLastError();
  // A failed shutdown is recorded, but the socket is still closed below.
  if (socket_type_ == sock::kStream && sock::Shutdown(socket_) != 0)
    FailWithSocketError();
  else
    SetLastError(0);
  // A connected link's prepared socket is its socket or none: a link
  // connects once.
  prepared_ = sock::kInvalid;
  CloseSocket(socket_);
  return GetLastError();
}

int Net_LinkTCPIP::vSend(const void* data, size_t n, int timeout_10ms) {
  // A negative time-out selects the configured wait. A time-out of 0 skips the readiness waits, so
  // sends are attempted straight away.
  const Wait wait = timeout_10ms < 0 ? io_timeout_ : ToWait(timeout_10ms);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const size_t total = Limit(n);
  size_t sent = 0;
  while (sent < total) {
    if (timeout_10ms != 0) {
      // Each piece gets the whole wait, so a slow peer can stretch a call well past it.
      int ready = sock::WaitReady(socket_, sock::kWritable, wait);
      if (ready == 0) {
        Fail(NET_ERR_TIMEOUT);
        return static_cast<int>(sent);
      }
      if (ready < 0) {
        if (sock::IsInterrupted(sock::LastError())) continue;
        FailWithSocketError();
        return static_cast<int>(sent);
      }
    }
    // Example: with pieces of 32768, 100000 bytes take four sends (three of 32768 and one of 1696)
    // when each goes whole.
    int64_t r = sock::Send(socket_, p + sent, std::min(send_chunk_, total - sent));
    if (r < 0) {
      int e = sock::LastError();
      if (sock::IsWouldBlock(e)) {
        if (timeout_10ms != 0) continue;
        // No wait was asked for: end instead of spinning.
        Fail(NET_ERR_TIMEOUT);
        return static_cast<int>(sent);
      }
      Fail(sock::MapError(e));
      return static_cast<int>(sent);
    }
    sent += static_cast<size_t>(r);
  }
  Fail(0);
  return static_cast<int>(sent);
}

int Net_LinkTCPIP::vReceive(void* buf, size_t n, int timeout_10ms) {
  // The same wait rules as vSend; each pass reads whatever has come, up to the bytes still wanted.
  const Wait wait = timeout_10ms < 0 ? io_timeout_ : ToWait(timeout_10ms);
  unsigned char* p = static_cast<unsigned char*>(buf);
  const size_t total = Limit(n);
  size_t got = 0;
  while (got < total) {
    if (timeout_10ms != 0) {
      int ready = sock::WaitReady(socket_, sock::kReadable, wait);
      if (ready == 0) {
        Fail(NET_ERR_TIMEOUT);
        return static_cast<int>(got);
      }
      if (ready < 0) {
        if (sock::IsInterrupted(sock::LastError())) continue;
        FailWithSocketError();
        return static_cast<int>(got);
      }
    }
    int64_t r = sock::Receive(socket_, p + got, total - got);
    if (r < 0) {
      FailWithSocketError();
      return static_cast<int>(got);
    }
    if (r == 0) {
      if (socket_type_ == sock::kStream) {
        // The socket is closed here. When INet_Link::Receive then sees -1008 and disconnects,
        // vDisconnect finds no socket and keeps -1008.
        vDisconnect();
        Fail(NET_ERR_CONN_LOST);
      } else {
        // A zero-length datagram ends the call without error.
        Fail(0);
      }
      return static_cast<int>(got);
    }
    got += static_cast<size_t>(r);
    if (socket_type_ == sock::kDatagram) break;  // one datagram per call
  }
  Fail(0);
  return static_cast<int>(got);
}

int Net_LinkTCPIP::vReceiveArrived(void* buf, size_t n) {
  // With nothing asked for, it returns 0 and records no error.
  if (n == 0) return Fail(0);
  // One receive takes all that the socket holds (a datagram: the next one).
  int64_t r;
  do {
    r = sock::Receive(socket_, buf, Limit(n));
  } while (r < 0 && sock::IsInterrupted(sock::LastError()));
  if (r > 0) {
    Fail(0);
    return static_cast<int>(r);
  }
  if (r == 0 && socket_type_ == sock::kStream) {
    vDisconnect();
    Fail(NET_ERR_CONN_LOST);
  } else if (r < 0 && !sock::IsWouldBlock(sock::LastError())) {
    FailWithSocketError();
  } else {
    Fail(0);
  }
  return 0;
}

// Reads and discards 1024 bytes at a time until the non-blocking socket has nothing left. A peer
// close seen while draining closes the socket.
void Net_LinkTCPIP::vClearReceiveBuffer() {
  if (socket_ == sock::kInvalid) return;
  unsigned char scratch[1024];
  int64_t r;
  do {
    r = sock::Receive(socket_, scratch, sizeof(scratch));
  } while (r > 0);
  if (r == 0) vDisconnect();
}

// Set to 65535 at construction; no shown code changes it.
unsigned int Net_LinkTCPIP::vGetMaxPacketSize() const { return max_packet_; }

}  // namespace pos_net
