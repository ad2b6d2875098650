#ifndef TILLGATE_ENGINE_ECR_COMMUNICATION_H
#define TILLGATE_ENGINE_ECR_COMMUNICATION_H
#include "foundation/tlv/tlvbuff.h"
namespace pos_ecr {
class EcrCommunication {
 public:
  EcrCommunication() {}
  void Execute(TlvBuffView const& request, TlvBuff& reply);
};
}  // namespace pos_ecr
#endif  // TILLGATE_ENGINE_ECR_COMMUNICATION_H
