/*
 * Create asks the registered creators first and falls back to a plain Net_LinkSSL only when none
 * returns a link. That fallback ignores both the settings and the base link.
 */
#include "net/Net_LinkSSL.h"

namespace pos_net {

Net_LinkSSL::Net_LinkSSL(TlvBuff const&, std::shared_ptr<INet_Link>) : INet_Link(NET_LINK_SSL) {}

Net_LinkSSL::~Net_LinkSSL() = default;

Net_LinkSSL* Net_LinkSSL::Create(TlvBuff const& settings, std::shared_ptr<INet_Link> base) {
  // The settings pointer is valid only during create; a creator that keeps it must copy the
  // record.
  NetLinkSslSelectionCriteria criteria{0, &settings, base};
  if (Net_LinkSSL* link = SslLinkFactory::instance().create(criteria)) return link;
  return new Net_LinkSSL(settings, base);
}

// The status stays 0, so the wrappers refuse before these hooks run.
int Net_LinkSSL::vConnect() { return -1; }
int Net_LinkSSL::vDisconnect() { return -1; }
int Net_LinkSSL::vSend(const void*, size_t, int) { return -1; }
int Net_LinkSSL::vReceive(void*, size_t, int) { return -1; }
void Net_LinkSSL::vClearReceiveBuffer() {}
unsigned int Net_LinkSSL::vGetMaxPacketSize() const { return ~0u; }

}  // namespace pos_net
