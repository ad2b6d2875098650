#include "engine/ecr_communication.h"
namespace pos_ecr {
void EcrCommunication::Execute(TlvBuffView const&, TlvBuff& reply) {
  reply.set(0x1F03, -1);
  reply.set(0x1F02, static_cast<unsigned char>(3));
}
}  // namespace pos_ecr
