// Number conversions between text, integers and packed BCD. 32-bit results
// behave as on a platform whose long is 32 bits.
#ifndef TILLGATE_FOUNDATION_UTILS_CONV_H
#define TILLGATE_FOUNDATION_UTILS_CONV_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace utils {
namespace conv {

// Optional leading white space and sign, then leading digits; 0 when there are
// none, everything from the first non-digit on is ignored. Out-of-range values
// saturate at the limits of the result type.
int32_t ToInt(std::string const& s);
int32_t ToLong(std::string const& s);
int64_t ToLongLong(std::string const& s);

// Decimal text of v with fill characters in front up to width; a longer text
// is kept whole.
std::string ToStr(int32_t const& v, char const& fill, unsigned width);
// Decimal text of v, at most its first 15 characters.
std::string ToStr(long long const& v);

// Writes n bytes of packed BCD of |v| at out: two digits a byte, the more
// significant in the high nibble, right-aligned with zero bytes in front.
// The sign is not stored; digits that do not fit are dropped from the left.
template <typename T>
void int_bcd(T v, void* out, size_t n) {
  static_assert(std::is_integral<T>::value, "int_bcd needs an integer");
  typedef typename std::make_unsigned<T>::type U;
  if (out == nullptr || n == 0) return;
  unsigned char* p = static_cast<unsigned char*>(out);
  std::memset(p, 0, n);
  U m = static_cast<U>(v);
  if (v < 0) m = static_cast<U>(U(0) - m);  // unsigned magnitude, safe for the minimum
  for (size_t i = n; i > 0 && m != 0; --i) {
    unsigned d = static_cast<unsigned>(m % 100u);
    p[i - 1] = static_cast<unsigned char>(((d / 10u) << 4) | (d % 10u));
    m = static_cast<U>(m / 100u);
  }
}

}  // namespace conv

// v with its four bytes in reverse order.
uint32_t conv_htonl(uint32_t v);

}  // namespace utils

#endif  // TILLGATE_FOUNDATION_UTILS_CONV_H
