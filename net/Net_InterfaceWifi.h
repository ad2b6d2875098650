#ifndef TILLGATE_NET_NET_INTERFACEWIFI_H
#define TILLGATE_NET_NET_INTERFACEWIFI_H

#include <string>
#include <vector>

#include "net/Net_Interface.h"

namespace pos_net {

// Wi-Fi: gives no link; up when the resource setting says Wi-Fi is ready. Its
// connection information, quality and scan are demonstration values.
class Net_InterfaceWifi : public INet_Interface_Wifi {
 public:
  Net_InterfaceWifi();

  std::string const& GetNetworkName() const { return network_name_; }

 protected:
  int vConfigure(TlvBuff const& cfg) override;
  int vStart() override;  // takes 2 s
  int vStop() override;
  int vStatus() override;
  INet_Link* vGetLink(TlvBuff const& settings) override;
  int vGetConnectionInfo(TlvBuff& out) override;
  std::vector<WifiScanResult> vScanNetwork() override;
  int vDisconnectAP() override;
  unsigned char vGetQuality() override;

 private:
  std::string network_name_;
};

}  // namespace pos_net

#endif
