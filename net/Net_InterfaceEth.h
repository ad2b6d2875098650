#ifndef TILLGATE_NET_NET_INTERFACEETH_H
#define TILLGATE_NET_NET_INTERFACEETH_H

#include "net/Net_Interface.h"

namespace pos_net {

// Ethernet: TCP/IP links; up when the resource setting says Ethernet is ready.
class Net_InterfaceEth : public INet_Interface_Eth {
 public:
  Net_InterfaceEth();

 protected:
  int vConfigure(TlvBuff const& cfg) override;
  int vStart() override;
  int vStop() override;
  int vStatus() override;
  INet_Link* vGetLink(TlvBuff const& settings) override;
  int vGetConnectionInfo(TlvBuff& out) override;
};

}  // namespace pos_net

#endif
