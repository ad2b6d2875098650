#ifndef TILLGATE_NET_NET_FACTORY_H
#define TILLGATE_NET_NET_FACTORY_H

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Interface.h"

namespace pos_net {

// Makes network interfaces, configured with cfg. The caller owns the result;
// a configuration error stays in the interface's last error. Kinds without an
// interface give null.
class Net_Factory {
 public:
  INet_Interface* getInterfaceEth(TlvBuff const& cfg);
  INet_Interface* getInterfaceGPRS(TlvBuff const& cfg);
  INet_Interface* getInterfaceWifi(TlvBuff const& cfg);
  INet_Interface* getInterfaceRS232(TlvBuff const& cfg);
  INet_Interface* getInterfaceUSB(TlvBuff const& cfg);  // a serial interface
  INet_Interface* getInterfaceGSM(TlvBuff const& cfg);
  INet_Interface* getInterfaceDialUP(TlvBuff const& cfg);
};

}  // namespace pos_net

#endif
