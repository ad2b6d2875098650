/*
 * Converts between bytes and hex text for tests: Hex packs each pair of hex digits into one byte,
 * and ToHex writes each byte as two capital digits.
 */
#ifndef TILLGATE_TESTS_SUPPORT_HEX_H
#define TILLGATE_TESTS_SUPPORT_HEX_H

#include <string>

namespace test_support {

// "82 31 00" -> the bytes 82 31 00; anything but hex digits is skipped.
inline std::string Hex(const char* text) {
  std::string out;
  unsigned v = 0;
  int digits = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0) continue;
    v = v << 4 | static_cast<unsigned>(d);
    // Digits pair up across separators, and a lone last digit is dropped: "8 2 3" gives the single
    // byte 0x82, and the final 3 is never pushed.
    if (++digits == 2) {
      out.push_back(static_cast<char>(v));
      v = 0;
      digits = 0;
    }
  }
  return out;
}

// Bytes -> capital hex digits, no separators.
inline std::string ToHex(std::string const& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_HEX_H
