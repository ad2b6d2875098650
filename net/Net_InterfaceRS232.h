#ifndef TILLGATE_NET_NET_INTERFACERS232_H
#define TILLGATE_NET_NET_INTERFACERS232_H

#include "net/Net_Interface.h"

namespace pos_net {

// Serial port: always up; hands out serial links (Net_LinkRS232).
class Net_InterfaceRS232 : public INet_Interface {
 public:
  Net_InterfaceRS232();

 protected:
  int vConfigure(TlvBuff const& cfg) override;
  int vStart() override;
  int vStop() override;
  int vStatus() override;
  INet_Link* vGetLink(TlvBuff const& settings) override;
};

}  // namespace pos_net

#endif
