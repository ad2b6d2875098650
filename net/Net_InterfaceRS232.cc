/*
 * Serial interface whose hooks all succeed and whose status is always up, so Start finds it up and
 * never calls vStart. It hands out serial links, wrapped in SSL when selected.
 */
#include "net/Net_InterfaceRS232.h"

#include "net/Net_LinkRS232.h"

namespace pos_net {

Net_InterfaceRS232::Net_InterfaceRS232() : INet_Interface(NET_IFACE_RS232) {}

int Net_InterfaceRS232::vConfigure(TlvBuff const&) { return 0; }
int Net_InterfaceRS232::vStart() { return 0; }
int Net_InterfaceRS232::vStop() { return 0; }
int Net_InterfaceRS232::vStatus() { return IFACE_UP; }

INet_Link* Net_InterfaceRS232::vGetLink(TlvBuff const& settings) {
  const bool ssl = SslSelected(settings);
  return WrapSelectedSsl(ssl, settings, new Net_LinkRS232(settings));
}

}  // namespace pos_net
