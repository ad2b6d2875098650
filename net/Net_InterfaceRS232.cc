#include "net/Net_InterfaceRS232.h"

#include <atomic>

namespace pos_net {

namespace {
std::atomic<SerialLinkMaker> serial_link_maker{nullptr};
} // namespace

SerialLinkMaker SetSerialLinkMaker(SerialLinkMaker maker) { return serial_link_maker.exchange(maker); }

SerialLinkMaker GetSerialLinkMaker() { return serial_link_maker.load(); }

Net_InterfaceRS232::Net_InterfaceRS232() : INet_Interface(NET_IFACE_RS232) {}

int Net_InterfaceRS232::vConfigure(TlvBuff const&) { return 0; }
int Net_InterfaceRS232::vStart() { return 0; }
int Net_InterfaceRS232::vStop() { return 0; }
int Net_InterfaceRS232::vStatus() { return IFACE_UP; }

INet_Link* Net_InterfaceRS232::vGetLink(TlvBuff const& settings)
{
    SerialLinkMaker make = GetSerialLinkMaker();
    return WrapSelectedSsl(settings, make ? make(settings) : nullptr);
}

} // namespace pos_net
