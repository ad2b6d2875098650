#include "engine/ecr_proxy_link.h"

namespace pos_ecr {

EcrProxyLink::EcrProxyLink() {}

EcrProxyLink::~EcrProxyLink() {}

}  // namespace pos_ecr
