#include "engine/ecr_display.h"
namespace pos_ecr {
void EcrDisplay::MakeStatus(pos_ui::StatusProp const& prop, TlvBuff& ctx) {
  ctx.set(0x1F50, std::string("\x01", 1));
  ctx.set(0x1F51, prop.title);
  ctx.set(0x1F61, prop.text);
}
}  // namespace pos_ecr
