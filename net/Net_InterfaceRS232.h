#ifndef TILLGATE_NET_NET_INTERFACERS232_H
#define TILLGATE_NET_NET_INTERFACERS232_H

#include "net/Net_Interface.h"

namespace pos_net {

// Maker of serial links from a link-settings record; the link belongs to the
// caller. The serial link installs it; until then the interface gives no link.
using SerialLinkMaker = INet_Link* (*)(TlvBuff const& settings);

// Installs the maker (null removes it) and returns the one installed before.
// Install before links are asked for.
SerialLinkMaker SetSerialLinkMaker(SerialLinkMaker maker);
SerialLinkMaker GetSerialLinkMaker();

// Serial port: always up; links come from the installed serial link maker.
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

} // namespace pos_net

#endif
