/*
 * Reads and writes text and little-endian integer fields at fixed byte offsets in caller-supplied
 * buffers, independent of host byte order.
 */
#include "legacy/user_auth.h"

#include <cstring>

namespace pos_ecr {
namespace layout {

std::string ReadText(unsigned char const* base, Field f) {
  char const* p = reinterpret_cast<char const*>(base + f.offset);
  // strnlen stops at the field width, so a field with no NUL yields exactly width bytes and never
  // reads past the field.
  return std::string(p, ::strnlen(p, f.width));
}

void WriteText(unsigned char* base, Field f, size_t max_chars, std::string const& value) {
  size_t const n = value.size() < max_chars ? value.size() : max_chars;
  if (n == 0) return;
  std::memcpy(base + f.offset, value.data(), n);
  // A value that fills the field gets no NUL: with width 4, "ABCD" writes four bytes, and ReadText
  // returns all four.
  if (n < f.width) base[f.offset + n] = '\0';
}

int32_t ReadI32(unsigned char const* base, size_t offset) {
  unsigned char const* p = base + offset;
  // The bytes are assembled by hand: 01 00 00 80 gives 0x80000001, which becomes -2147483647 as
  // int32_t.
  uint32_t const v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

uint16_t ReadU16(unsigned char const* base, size_t offset) {
  return static_cast<uint16_t>(base[offset] | base[offset + 1] << 8);
}

void WriteU16(unsigned char* base, size_t offset, uint16_t v) {
  base[offset] = static_cast<unsigned char>(v & 0xFF);
  base[offset + 1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace layout
}  // namespace pos_ecr
