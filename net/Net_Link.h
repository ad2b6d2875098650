// Link abstraction: the state machine and last error shared by every link,
// the link error codes and the tags of the link-settings record.
#ifndef TILLGATE_NET_NET_LINK_H
#define TILLGATE_NET_NET_LINK_H

#include <cstddef>
#include <cstdint>

namespace pos_net {

enum NET_LINK_TYPE : int {
  NET_LINK_TCPIP = 0,
  NET_LINK_SSL = 3,
  NET_LINK_RS232 = 4,
};

// Link status values.
enum : int {
  LINK_UNCONFIGURED = 0,
  LINK_CONNECTED = 1,
  LINK_DISCONNECTED = 2,
  LINK_CONFIGURED = 3,
};

// Link error codes (negative; 0 means no error).
enum : int {
  NET_ERR_IO = -1000,             // input/output failure; Send/Receive on an unconnected link
  NET_ERR_TIMEOUT = -1004,        // the only error after which a link is used on
  NET_ERR_SETTINGS = -1005,       // bad link settings
  NET_ERR_NOT_CONNECTED = -1006,  // wrong status for the operation
  NET_ERR_IN_PROGRESS = -1007,    // already in progress or already connected
  NET_ERR_CONN_LOST = -1008,      // peer closed, aborted or reset
  NET_ERR_MSG_SIZE = -1017,       // message too long
  NET_ERR_SOCKET = -1600,         // any other socket failure
  NET_ERR_NO_SOCKET = -1601,      // no socket could be prepared
  NET_ERR_CONNECT = -1602,        // connect or accept failed
  NET_ERR_REFUSED = -1603,        // connection refused
  NET_ERR_HOST_UNREACH = -1604,   // host unreachable
  NET_ERR_NET_UNREACH = -1605,    // network down or unreachable
  NET_ERR_ADDR_IN_USE = -1630,    // address in use
};

// Link-settings record (a TlvBuff of primitive top-level elements; integers
// little-endian).
constexpr uint32_t LINK_TAG_HOST = 0x1F818050;         // text, dotted IPv4 address
constexpr uint32_t LINK_TAG_PORT = 0x1F818051;         // decimal text
constexpr uint32_t LINK_TAG_TIMEOUT = 0x1F818052;      // decimal text, 10 ms units
constexpr uint32_t LINK_TAG_PROTOCOL = 0x1F818053;     // text, "UDP..." selects datagrams
constexpr uint32_t LINK_TAG_BAUDRATE = 0x1F818054;     // 4-byte integer
constexpr uint32_t LINK_TAG_PARITY = 0x1F818055;       // one byte 'N', 'O' or 'E'
constexpr uint32_t LINK_TAG_DATABITS = 0x1F818056;     // one byte, 7 or 8
constexpr uint32_t LINK_TAG_STOPBITS = 0x1F818057;     // one byte, 1 or 2
constexpr uint32_t LINK_TAG_PORTNUM = 0x1F818058;      // one byte, serial port-name index
constexpr uint32_t LINK_TAG_TIMEOUT_INT = 0x1F818059;  // 4-byte integer, 10 ms units
constexpr uint32_t LINK_TAG_SERVER = 0x1F81805A;       // one byte, '1' = wait for a peer
constexpr uint32_t LINK_TAG_PORTNAME = 0x1F81805C;     // text, serial port name
constexpr uint32_t LINK_TAG_SSL = 0x1F818065;          // 4-byte integer, 1 = wrap in SSL

// Interface configuration records and connection information.
constexpr uint32_t IFACE_TAG_ADDRESS = 0x1F818020;        // text
constexpr uint32_t IFACE_TAG_NETMASK = 0x1F818021;        // text
constexpr uint32_t IFACE_TAG_GATEWAY = 0x1F818022;        // text
constexpr uint32_t IFACE_TAG_DHCP = 0x1F818023;           // text "0"/"1"
constexpr uint32_t IFACE_TAG_WIFI_NAME = 0x1F818026;      // text, network name
constexpr uint32_t IFACE_TAG_WIFI_LEVEL = 0x1F818028;     // one byte
constexpr uint32_t IFACE_TAG_GPRS_APN = 0x1F81802E;       // text
constexpr uint32_t IFACE_TAG_GPRS_MODE = 0x1F818031;      // one byte
constexpr uint32_t IFACE_TAG_GPRS_LEVEL = 0x1F818032;     // one byte
constexpr uint32_t IFACE_TAG_GPRS_OPERATOR = 0x1F818033;  // text
constexpr uint32_t IFACE_TAG_GPRS_BALANCE = 0x1F818035;   // text

// A link. The non-virtual wrappers check the status, call the `v` hook and
// update the status from the hook's outcome; they never throw. Time-outs are
// in units of 10 ms; a negative one selects the link's configured default.
// Send/Receive results count the bytes actually transferred; a short count
// and the last error tell why the operation ended.
class INet_Link {
 public:
  virtual ~INet_Link();

  INet_Link(INet_Link const&) = delete;
  INet_Link& operator=(INet_Link const&) = delete;

  int Connect();
  int Disconnect();
  int Send(const void* data, size_t n, int timeout_10ms);
  int Receive(void* buf, size_t n, int timeout_10ms);
  // Takes up to n bytes that have already come, without waiting: the count
  // (0 when none has) and the last error as for Receive. A link that cannot
  // tell what has come returns kArrivalsUnknown and does nothing.
  int ReceiveArrived(void* buf, size_t n);
  static constexpr int kArrivalsUnknown = -1;
  void ClearReceiveBuffer();
  void ClearSendBuffer();
  unsigned int GetMaxPacketSize() const;

  int GetLastError() const { return last_error_; }
  int GetLinkStatus() const { return status_; }
  // The wait that a negative time-out selects, in 10 ms units.
  int GetDefaultTimeout() const { return default_timeout_10ms_; }
  NET_LINK_TYPE GetLinkType() const { return type_; }
  // True when the last error is neither 0 nor a time-out.
  bool IsFatal() const;

 protected:
  explicit INet_Link(NET_LINK_TYPE type);

  // Hooks report failures by setting the last error before they return.
  virtual int vConnect() = 0;
  virtual int vDisconnect() = 0;
  virtual int vSend(const void* data, size_t n, int timeout_10ms) = 0;
  virtual int vReceive(void* buf, size_t n, int timeout_10ms) = 0;
  virtual void vClearReceiveBuffer() = 0;
  virtual unsigned int vGetMaxPacketSize() const;
  // kArrivalsUnknown here: a link that can tell what has come overrides it.
  virtual int vReceiveArrived(void* buf, size_t n);

  void SetLastError(int error) { last_error_ = error; }
  void SetLinkStatus(int status) { status_ = status; }
  void SetDefaultTimeout(int timeout_10ms) { default_timeout_10ms_ = timeout_10ms; }

 private:
  void DisconnectAfterLoss();

  int last_error_;
  NET_LINK_TYPE type_;
  int status_;
  int default_timeout_10ms_;
};

}  // namespace pos_net

#endif
