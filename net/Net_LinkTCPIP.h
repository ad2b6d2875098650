// TCP/IP link: a client to a dotted IPv4 address and port, or (server flag)
// the single connection accepted on that address and port. Every socket is
// non-blocking and every wait is bounded.
#ifndef TILLGATE_NET_NET_LINKTCPIP_H
#define TILLGATE_NET_NET_LINKTCPIP_H

#include <cstddef>
#include <cstdint>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Link.h"
#include "net/socket.h"

namespace pos_net {

namespace Net_LinkTCPIP_Ext {
// Switches the socket to non-blocking mode: 0, or -1 on failure.
int set_fcntl(sock::Handle socket);
}  // namespace Net_LinkTCPIP_Ext

class Net_LinkTCPIP : public INet_Link {
 public:
  using Wait = sock::Wait;

  // Reads the link-settings record and prepares a socket. Bad address or
  // port: status 0, last error -1005. No socket: status 3, last error -1601.
  explicit Net_LinkTCPIP(TlvBuff const& settings);
  ~Net_LinkTCPIP() override;

  // A time-out in 10 ms units as a wait; a negative remainder counts as 0.
  static Wait ToWait(int timeout_10ms);

  Wait GetConnectTimeout() const { return connect_timeout_; }
  Wait GetIoTimeout() const { return io_timeout_; }
  int GetSocketType() const { return socket_type_; }  // 1 stream, 2 datagram

 protected:
  int vConnect() override;
  int vDisconnect() override;
  int vSend(const void* data, size_t n, int timeout_10ms) override;
  int vReceive(void* buf, size_t n, int timeout_10ms) override;
  void vClearReceiveBuffer() override;
  unsigned int vGetMaxPacketSize() const override;
  int vReceiveArrived(void* buf, size_t n) override;

 private:
  int ConnectServer();
  int ConnectClient();
  // Reads the buffer sizes of socket_ (logged) and sets the send chunk; 0 or -1.
  int QueryBuffers(bool accepted);
  int Fail(int error);
  int FailWithSocketError();
  void CloseSocket(sock::Handle& s);

  uint32_t address_;            // network byte order
  uint32_t port_;               // host byte order
  sock::Handle socket_;         // connected or accepted socket
  sock::Handle listen_socket_;  // the server's listening socket while it waits
  int socket_type_;             // 1 stream, 2 datagram
  int server_;                  // 1: wait for one incoming connection
  size_t send_chunk_;           // most bytes handed to one send call
  Wait io_timeout_;             // vSend/vReceive wait for a negative time-out
  Wait connect_timeout_;        // connect and accept wait
  uint32_t max_packet_;
  sock::Handle prepared_;  // socket made by the constructor, taken by vConnect
  bool sockets_started_;   // this link holds the system's socket service
};

}  // namespace pos_net

#endif
