#ifndef TILLGATE_NET_NET_INTERFACEGPRS_H
#define TILLGATE_NET_NET_INTERFACEGPRS_H

#include <string>

#include "net/Net_Interface.h"

namespace pos_net {

// GPRS: TCP/IP links; up when the resource setting says GPRS is ready. Its
// connection information and balance answer are demonstration values.
class Net_InterfaceGPRS : public INet_Interface_GPRS {
 public:
  Net_InterfaceGPRS();

  // The balance answer for a draw r (0..99999): "Balance: %d.%d RUB" with
  // r / 100 and r % 100 (the hundredths not zero-padded).
  static std::string FormatBalance(int r);

 protected:
  int vConfigure(TlvBuff const& cfg) override;
  int vStart() override;
  int vStop() override;
  int vStatus() override;
  INet_Link* vGetLink(TlvBuff const& settings) override;
  int vGetConnectionInfo(TlvBuff& out) override;
  void vGetDefaultParameters(TlvBuff& out) override;
  void vUssdRequest(std::string const& request, std::string& response) override;

 private:
  std::string balance_;
};

}  // namespace pos_net

#endif
