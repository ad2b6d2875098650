// SSL plug-in point: links wrapped in an SSL link chosen from a registry of
// creators. With no creator registered the result is a link that never
// connects.
#ifndef TILLGATE_NET_NET_LINKSSL_H
#define TILLGATE_NET_NET_LINKSSL_H

#include <functional>
#include <memory>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Link.h"

namespace utils {

// Process-wide list of creators of Product from Criteria, asked in order of
// registration; built empty on first use.
template <typename Product, typename Criteria>
class Factory {
 public:
  // A creator returns a new Product (owned by the caller) or null.
  using Creator = std::function<Product*(Criteria const&)>;

  static Factory& instance() {
    static Factory factory;
    return factory;
  }

  // Not locked: register before links are made.
  void add(Creator creator) { fct.push_back(std::move(creator)); }

  // The first non-null product of the registered creators, else null.
  Product* create(Criteria const& criteria) const {
    for (auto const& creator : fct)
      if (Product* p = creator(criteria)) return p;
    return nullptr;
  }

 private:
  Factory() = default;
  std::vector<Creator> fct;
};

}  // namespace utils

namespace pos_net {

struct NetLinkSslSelectionCriteria {
  int kind;                         // always 0
  TlvBuff const* settings;          // the link-settings record, valid during the call
  std::shared_ptr<INet_Link> base;  // the link to wrap
};

// An SSL link (type 3). This class itself keeps neither the settings nor the
// base link: its status stays 0, so it never connects.
class Net_LinkSSL : public INet_Link {
 public:
  Net_LinkSSL(TlvBuff const& settings, std::shared_ptr<INet_Link> base);
  ~Net_LinkSSL() override;

  // The first link a registered creator makes from (0, &settings, base);
  // without one a new Net_LinkSSL. The result belongs to the caller.
  static Net_LinkSSL* Create(TlvBuff const& settings, std::shared_ptr<INet_Link> base);

 protected:
  int vConnect() override;
  int vDisconnect() override;
  int vSend(const void* data, size_t n, int timeout_10ms) override;
  int vReceive(void* buf, size_t n, int timeout_10ms) override;
  void vClearReceiveBuffer() override;
  unsigned int vGetMaxPacketSize() const override;
};

using SslLinkFactory = utils::Factory<Net_LinkSSL, NetLinkSslSelectionCriteria>;

}  // namespace pos_net

#endif
