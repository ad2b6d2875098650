#include "legacy/user_auth.h"

#include <cstring>

namespace pos_ecr {
namespace layout {

std::string ReadText(unsigned char const* base, Field f) {
  char const* p = reinterpret_cast<char const*>(base + f.offset);
  return std::string(p, ::strnlen(p, f.width));
}

void WriteText(unsigned char* base, Field f, size_t max_chars, std::string const& value) {
  size_t const n = value.size() < max_chars ? value.size() : max_chars;
  if (n == 0) return;
  std::memcpy(base + f.offset, value.data(), n);
  if (n < f.width) base[f.offset + n] = '\0';
}

}  // namespace layout
}  // namespace pos_ecr
