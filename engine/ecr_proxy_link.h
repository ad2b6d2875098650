// The proxy-link service: answers the terminal's proxy-link requests from the
// `proxy_data` script. One per engine, as long-lived as the engine.
#ifndef TILLGATE_ENGINE_ECR_PROXY_LINK_H
#define TILLGATE_ENGINE_ECR_PROXY_LINK_H

namespace pos_ecr {

class EcrProxyLink {
 public:
  EcrProxyLink();
  virtual ~EcrProxyLink();

  EcrProxyLink(EcrProxyLink const&) = delete;
  EcrProxyLink& operator=(EcrProxyLink const&) = delete;
};

}  // namespace pos_ecr

#endif  // TILLGATE_ENGINE_ECR_PROXY_LINK_H
