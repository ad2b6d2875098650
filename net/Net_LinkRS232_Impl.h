// Private to Net_LinkRS232: the port and its settings.
#ifndef TILLGATE_NET_NET_LINKRS232_IMPL_H
#define TILLGATE_NET_NET_LINKRS232_IMPL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/Net_LinkRS232.h"
#include "net/serial.h"

namespace pos_net {

class Net_LinkRS232::Net_LinkRS232_Impl {
 public:
  // Reads the record and sets the owner's last error and status.
  Net_LinkRS232_Impl(Net_LinkRS232& owner, TlvBuff const& settings);
  virtual ~Net_LinkRS232_Impl();

  Net_LinkRS232_Impl(Net_LinkRS232_Impl const&) = delete;
  Net_LinkRS232_Impl& operator=(Net_LinkRS232_Impl const&) = delete;

  int vConnect();
  int vDisconnect();
  int vSend(const void* data, size_t n, int timeout_10ms);
  int vReceive(void* buf, size_t n, int timeout_10ms);
  void vClearReceiveBuffer();
  unsigned int vGetMaxPacketSize() const { return queue_size_; }

 private:
  // Reads (or writes) n bytes within the budget; see vSend/vReceive.
  int Transfer(bool reading, unsigned char* p, size_t n, int timeout_10ms);
  void ClosePort();

  std::string port_name_;  // passed to the system as it stands
  uint32_t baud_;
  uint32_t parity_;      // serial::Parity
  uint32_t timeout_ms_;  // default budget
  uint32_t queue_size_;  // also the largest packet
  uint8_t data_bits_;
  uint8_t stop_bits_;    // serial::StopBits
  serial::Handle port_;  // open port or serial::kInvalid
  Net_LinkRS232& owner_;
};

}  // namespace pos_net

#endif
