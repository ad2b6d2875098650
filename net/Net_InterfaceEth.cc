/*
 * Ethernet interface whose configure, start and stop do nothing and return 0, and whose status
 * follows the resource's Ethernet readiness. Each link is a new TCP/IP link, wrapped in SSL when
 * the settings select it.
 */
#include "net/Net_InterfaceEth.h"

#include <string>

#include "foundation/ex/resource.h"
#include "net/Net_LinkTCPIP.h"

namespace pos_net {

Net_InterfaceEth::Net_InterfaceEth() : INet_Interface_Eth(NET_IFACE_ETH) {}

int Net_InterfaceEth::vConfigure(TlvBuff const&) { return 0; }
int Net_InterfaceEth::vStart() { return 0; }
int Net_InterfaceEth::vStop() { return 0; }

int Net_InterfaceEth::vStatus() {
  return ex::Resource::GetInstance().IsReadyEth() ? IFACE_UP : IFACE_DOWN;
}

INet_Link* Net_InterfaceEth::vGetLink(TlvBuff const& settings) {
  // The SSL choice is read from the settings before the link is built.
  const bool ssl = SslSelected(settings);
  return WrapSelectedSsl(ssl, settings, new Net_LinkTCPIP(settings));
}

// Demonstration values.
int Net_InterfaceEth::vGetConnectionInfo(TlvBuff& out) {
  // Fixed values, written regardless of the real network setup.
  out.set<std::string>(IFACE_TAG_DHCP, "0");
  out.set<std::string>(IFACE_TAG_ADDRESS, "10.0.0.198");
  out.set<std::string>(IFACE_TAG_NETMASK, "255.255.0.0");
  out.set<std::string>(IFACE_TAG_GATEWAY, "10.0.0.1");
  return 0;
}

}  // namespace pos_net
