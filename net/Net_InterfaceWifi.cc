#include "net/Net_InterfaceWifi.h"

#include <atomic>
#include <ctime>
#include <random>

#include "foundation/ex/resource.h"
#include "foundation/pl/pl.h"

namespace pos_net {

namespace {

// A generator of its own: the process's C random generator is left alone.
unsigned Draw(unsigned bound) {
  // Reseeded with whole seconds on each call, so draws within the same second repeat.
  std::minstd_rand gen(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
  return static_cast<unsigned>(gen() % bound);
}

std::atomic<unsigned> scan_calls{0};

}  // namespace

Net_InterfaceWifi::Net_InterfaceWifi() : INet_Interface_Wifi(NET_IFACE_WIFI) {}

int Net_InterfaceWifi::vConfigure(TlvBuff const& cfg) {
  // A cfg without the name tag clears the stored name.
  network_name_ = cfg.get(IFACE_TAG_WIFI_NAME).value<std::string>(std::string());
  return 0;
}

int Net_InterfaceWifi::vStart() {
  pl::Sleep(2000);
  return 0;
}

int Net_InterfaceWifi::vStop() { return 0; }

int Net_InterfaceWifi::vStatus() {
  return ex::Resource::GetInstance().IsReadyWifi() ? IFACE_UP : IFACE_DOWN;
}

// Always null, so GetLink on Wi-Fi gives no link whatever the settings hold.
INet_Link* Net_InterfaceWifi::vGetLink(TlvBuff const&) { return nullptr; }

int Net_InterfaceWifi::vGetConnectionInfo(TlvBuff& out) {
  out.set<std::string>(IFACE_TAG_WIFI_NAME, network_name_);
  out.set<unsigned char>(IFACE_TAG_WIFI_LEVEL, static_cast<unsigned char>(Draw(5)));
  out.set<std::string>(IFACE_TAG_DHCP, "0");
  out.set<std::string>(IFACE_TAG_ADDRESS, "10.0.0.199");
  out.set<std::string>(IFACE_TAG_NETMASK, "255.255.0.0");
  out.set<std::string>(IFACE_TAG_GATEWAY, "10.0.0.1");
  return 0;
}

std::vector<WifiScanResult> Net_InterfaceWifi::vScanNetwork() {
  std::vector<WifiScanResult> found;
  // scan_calls is shared by every Wi-Fi instance. Odd calls list networks 2, 3 and 4, even calls
  // list 0, 1 and 4, and "guest" always comes last.
  unsigned first = (++scan_calls % 2 == 0) ? 0 : 2;
  for (unsigned i : {first, first + 1, 4u})
    found.push_back(WifiScanResult{"network " + std::to_string(i), static_cast<unsigned char>(i),
                                   std::string()});
  found.push_back(WifiScanResult{"guest", 5, std::string()});
  return found;
}

int Net_InterfaceWifi::vDisconnectAP() {
  // Only the name is cleared here; DisconnectAP sets the status to down when this returns 0.
  network_name_.clear();
  return 0;
}

unsigned char Net_InterfaceWifi::vGetQuality() { return static_cast<unsigned char>(Draw(5)); }

}  // namespace pos_net
