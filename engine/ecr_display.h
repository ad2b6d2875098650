#ifndef TILLGATE_ENGINE_ECR_DISPLAY_H
#define TILLGATE_ENGINE_ECR_DISPLAY_H
#include "engine/widget.h"
#include "foundation/tlv/tlvbuff.h"
namespace pos_ecr {
class EcrDisplay {
 public:
  static void MakeStatus(pos_ui::StatusProp const& prop, TlvBuff& ctx);
};
}  // namespace pos_ecr
#endif  // TILLGATE_ENGINE_ECR_DISPLAY_H
