// The proxy-link service: answers the terminal's proxy-link requests from the
// `proxy_data` script. One per engine, as long-lived as the engine.
#ifndef TILLGATE_ENGINE_ECR_PROXY_LINK_H
#define TILLGATE_ENGINE_ECR_PROXY_LINK_H

#include <string>

#include "foundation/tlv/tlvbuff.h"

namespace pos_ecr {

class EcrProxyLink {
 public:
  EcrProxyLink();
  virtual ~EcrProxyLink();

  void Set(std::string const&) {}
  void Step(TlvBuff& reply) {
    reply.set(0x1F02, static_cast<unsigned char>(3));
    reply.set(0x1F03, -1);
  }

  EcrProxyLink(EcrProxyLink const&) = delete;
  EcrProxyLink& operator=(EcrProxyLink const&) = delete;
};

}  // namespace pos_ecr

#endif  // TILLGATE_ENGINE_ECR_PROXY_LINK_H
