/*
 * Wraps every link hook in status checks. Connect runs only from status 2 or 3, and it moves to
 * connected only when the hook returns 0 and leaves no error. Send, Receive and ReceiveArrived run
 * only on a connected link. When a hook leaves -1008, the wrapper disconnects the link but keeps
 * that error. Hooks report only through the shared last error, which the wrappers then return or
 * read.
 */
#include "net/Net_Link.h"

namespace pos_net {

INet_Link::INet_Link(NET_LINK_TYPE type)
    : last_error_(0), type_(type), status_(LINK_UNCONFIGURED), default_timeout_10ms_(1500) {}

INet_Link::~INet_Link() = default;

int INet_Link::Connect() {
  if (status_ == LINK_CONNECTED) {
    last_error_ = 0;
    return 0;
  }
  // Status 0 (for example after a rejected settings record) is refused with -1006, and the hook is
  // never called.
  if (status_ != LINK_DISCONNECTED && status_ != LINK_CONFIGURED) {
    last_error_ = NET_ERR_NOT_CONNECTED;
    return last_error_;
  }
  // On success the hook must clear the last error itself: a stale error left from before keeps the
  // status unchanged even when the hook returns 0.
  int rc = vConnect();
  // A hook that fails without naming an error still fails.
  if (rc != 0 && last_error_ == 0) last_error_ = rc < 0 ? rc : NET_ERR_IO;
  if (rc == 0 && last_error_ == 0) status_ = LINK_CONNECTED;
  return last_error_;
}

int INet_Link::Disconnect() {
  if (status_ != LINK_CONNECTED) {
    last_error_ = NET_ERR_NOT_CONNECTED;
    return last_error_;
  }
  // The status becomes disconnected whatever the hook does. The result is the last error the hook
  // leaves, which for a hook that sets none is the one from before.
  vDisconnect();
  status_ = LINK_DISCONNECTED;
  return last_error_;
}

int INet_Link::Send(const void* data, size_t n, int timeout_10ms) {
  if (status_ != LINK_CONNECTED) {
    last_error_ = NET_ERR_NOT_CONNECTED;
    return NET_ERR_IO;
  }
  int sent = vSend(data, n, timeout_10ms);
  if (last_error_ == NET_ERR_CONN_LOST) DisconnectAfterLoss();
  return sent;
}

int INet_Link::Receive(void* buf, size_t n, int timeout_10ms) {
  if (status_ != LINK_CONNECTED) {
    last_error_ = NET_ERR_NOT_CONNECTED;
    return NET_ERR_IO;
  }
  int received = vReceive(buf, n, timeout_10ms);
  if (last_error_ == NET_ERR_CONN_LOST) DisconnectAfterLoss();
  return received;
}

int INet_Link::ReceiveArrived(void* buf, size_t n) {
  if (status_ != LINK_CONNECTED) {
    last_error_ = NET_ERR_NOT_CONNECTED;
    return NET_ERR_IO;
  }
  int received = vReceiveArrived(buf, n);
  // The base hook returns kArrivalsUnknown without touching the last error, so an older -1008
  // still recorded must not set off a second disconnect.
  if (received != kArrivalsUnknown && last_error_ == NET_ERR_CONN_LOST) DisconnectAfterLoss();
  return received;
}

void INet_Link::DisconnectAfterLoss() {
  // The loss is why the operation ended: a clean close of what is left
  // must not hide it.
  Disconnect();
  last_error_ = NET_ERR_CONN_LOST;
}

void INet_Link::ClearReceiveBuffer() { vClearReceiveBuffer(); }

void INet_Link::ClearSendBuffer() {}

unsigned int INet_Link::GetMaxPacketSize() const { return vGetMaxPacketSize(); }

bool INet_Link::IsFatal() const { return last_error_ != 0 && last_error_ != NET_ERR_TIMEOUT; }

unsigned int INet_Link::vGetMaxPacketSize() const { return 65535; }

int INet_Link::vReceiveArrived(void*, size_t) { return kArrivalsUnknown; }

}  // namespace pos_net
