/*
 * Converts decimal text to integers through strtoll and integers back to decimal text; the 32-bit
 * reads clamp the 64-bit result.
 */
#include "foundation/utils/conv.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace utils {
namespace conv {

namespace {

// Leading blanks, sign and digits as the C runtime reads them; saturates.
int64_t ParseInt64(std::string const& s) {
  return static_cast<int64_t>(std::strtoll(s.c_str(), nullptr, 10));
}

int32_t Saturate32(int64_t v) {
  // "3000000000" parses to 3000000000 and clamps to 2147483647.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ToInt(std::string const& s) { return Saturate32(ParseInt64(s)); }

int32_t ToLong(std::string const& s) { return Saturate32(ParseInt64(s)); }

int64_t ToLongLong(std::string const& s) { return ParseInt64(s); }

std::string ToStr(int32_t const& v, char const& fill, unsigned width) {
  // Sixteen bytes hold any int32 text, which is at most eleven characters with the sign.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%" PRId32, v);
  std::string text(buf);
  // 42 with fill '0' and width 5 gives 00042.
  if (text.size() < width) text.insert(0, width - text.size(), fill);
  return text;
}

std::string ToStr(long long const& v) {
  char buf[16];  // at most 15 characters are kept
  std::snprintf(buf, sizeof buf, "%lld", v);
  return std::string(buf);
}

}  // namespace conv

// Swaps the bytes whatever the host's byte order: 0x11223344 becomes 0x44332211.
uint32_t conv_htonl(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace utils
