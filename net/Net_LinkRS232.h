// Serial link (type 4): a port opened exclusively with the line settings of
// the link-settings record. Every read and write runs under a time budget in
// milliseconds, so a silent line ends with a time-out instead of blocking.
#ifndef TILLGATE_NET_NET_LINKRS232_H
#define TILLGATE_NET_NET_LINKRS232_H

#include <cstddef>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Link.h"

namespace pos_net {

// Port names by port number (0x1F818058) when the record names no port.
constexpr int kComPortCount = 16;
extern const char* const comports[kComPortCount];

class Net_LinkRS232 : public INet_Link {
 public:
  // Reads the record. Parity other than 'N', 'O', 'E', data bits other than
  // 7 or 8, stop bits other than 1 or 2, or (without a port name) a port
  // number of 16 or more: status 0, last error -1005. Otherwise status 3.
  explicit Net_LinkRS232(TlvBuff const& settings);
  // Closes an open port.
  ~Net_LinkRS232() override;

  class Net_LinkRS232_Impl;

 protected:
  int vConnect() override;
  int vDisconnect() override;
  // A timeout_10ms of 0 or less selects the configured budget.
  int vSend(const void* data, size_t n, int timeout_10ms) override;
  int vReceive(void* buf, size_t n, int timeout_10ms) override;
  void vClearReceiveBuffer() override;
  // 2048, the port's queue size.
  unsigned int vGetMaxPacketSize() const override;

 private:
  Net_LinkRS232_Impl* impl_;  // owned
};

}  // namespace pos_net

#endif
