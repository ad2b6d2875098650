// Little-endian integers of the widths the context protocol uses, beside the
// 1- and 4-byte typed setters of TlvBuff.
#ifndef TILLGATE_ENGINE_CONTEXT_VALUES_H
#define TILLGATE_ENGINE_CONTEXT_VALUES_H

#include <cstddef>
#include <cstdint>

#include "foundation/tlv/tlvbuff.h"

namespace tillgate {

// Sets tag to the low width bytes of value, least significant first (width <= 8).
inline tlvtag_t SetLE(TlvBuff& ctx, uint32_t tag, uint64_t value, size_t width) {
  unsigned char b[8];
  for (size_t i = 0; i < width; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
  return ctx.set(tag, b, width);
}

inline tlvtag_t SetByte(TlvBuff& ctx, uint32_t tag, unsigned value) {
  return ctx.set(tag, static_cast<unsigned char>(value));
}

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_CONTEXT_VALUES_H
