// The network factory: which interface each method makes and how it is set up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Factory.h"
#include "net/Net_InterfaceGPRS.h"
#include "net/Net_InterfaceWifi.h"

using namespace pos_net;

namespace {

// Each factory method is called through a member-function pointer with the same DHCP
// configuration. The table records what each should give. GSM and DialUP give no interface. USB
// gives one that reports the RS232 type and name. Wifi gives an interface but no link.
TEST(FactoryTest, MakesConfiguredInterfaces) {
  using Method = INet_Interface* (Net_Factory::*)(TlvBuff const&);
  const struct {
    const char* name;
    Method make;
    bool exists;
    NET_IFACE_TYPE type;
    const char* type_name;
    bool gives_link;
    NET_LINK_TYPE link_type;
  } cases[] = {
      {"Eth", &Net_Factory::getInterfaceEth, true, NET_IFACE_ETH, "ETH", true, NET_LINK_TCPIP},
      {"GPRS", &Net_Factory::getInterfaceGPRS, true, NET_IFACE_GPRS, "GPRS", true, NET_LINK_TCPIP},
      {"Wifi", &Net_Factory::getInterfaceWifi, true, NET_IFACE_WIFI, "WIFI", false, NET_LINK_TCPIP},
      {"RS232", &Net_Factory::getInterfaceRS232, true, NET_IFACE_RS232, "RS232", true,
       NET_LINK_RS232},
      {"USB", &Net_Factory::getInterfaceUSB, true, NET_IFACE_RS232, "RS232", true, NET_LINK_RS232},
      {"GSM", &Net_Factory::getInterfaceGSM, false, NET_IFACE_GSM, "", false, NET_LINK_TCPIP},
      {"DialUP", &Net_Factory::getInterfaceDialUP, false, NET_IFACE_DIALUP, "", false,
       NET_LINK_TCPIP},
  };
  // A single DHCP element serves as the configuration for every method, so any difference between
  // rows comes from the method alone.
  TlvBuff cfg;
  cfg.set<std::string>(IFACE_TAG_DHCP, "1");
  // Loopback host and port 1 give the links enough to be built, and nothing in the test connects
  // them.
  TlvBuff rec;
  rec.set<std::string>(LINK_TAG_HOST, "127.0.0.1");
  rec.set<std::string>(LINK_TAG_PORT, "1");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Net_Factory factory;
    // The unique_ptr owns whatever the method returns, so each interface made for a row is freed
    // before the next row runs.
    std::unique_ptr<INet_Interface> iface((factory.*c.make)(cfg));
    ASSERT_EQ(c.exists, iface != nullptr);
    if (!iface) continue;
    EXPECT_EQ(c.type, iface->GetInterfaceType());
    EXPECT_STREQ(c.type_name, iface->GetInterfaceTypeName());
    // The test expects a freshly made interface to hold no stored error after the factory's setup.
    EXPECT_EQ(0, iface->GetLastError());
    // The link is requested from an interface that has not been started, so the test expects
    // GetLink not to depend on the interface being up.
    std::unique_ptr<INet_Link> link(iface->GetLink(rec));
    EXPECT_EQ(c.gives_link, link != nullptr);
    if (link) {
      EXPECT_EQ(c.link_type, link->GetLinkType());
    }
  }
}

// The Wifi name element given to the factory is what GetNetworkName reports later, and an empty
// configuration gives an empty name.
TEST(FactoryTest, ConfigurationReachesTheInterface) {
  Net_Factory factory;
  TlvBuff cfg;
  cfg.set<std::string>(IFACE_TAG_WIFI_NAME, "till-net");
  std::unique_ptr<INet_Interface> wifi(factory.getInterfaceWifi(cfg));
  // The static_cast relies on getInterfaceWifi returning a Net_InterfaceWifi object.
  EXPECT_EQ("till-net", static_cast<Net_InterfaceWifi*>(wifi.get())->GetNetworkName());
  std::unique_ptr<INet_Interface> bare(factory.getInterfaceWifi(TlvBuff()));
  EXPECT_EQ("", static_cast<Net_InterfaceWifi*>(bare.get())->GetNetworkName());
}

}  // namespace
