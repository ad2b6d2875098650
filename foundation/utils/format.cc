/*
 * Formats printf-style arguments into a std::string: vsnprintf first measures the output, then
 * prints into a buffer of exactly that size.
 */
#include "foundation/utils/format.h"

#include <cstdio>
#include <vector>

namespace utils {

std::string VFormat(const char* fmt, va_list args) {
  va_list measure;
  // Each vsnprintf pass uses up a va_list, so both passes work on copies and args itself is never
  // read.
  va_copy(measure, args);
  const int len = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (len <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(len) + 1, '\0');
  va_list print;
  va_copy(print, args);
  std::vsnprintf(buf.data(), buf.size(), fmt, print);
  va_end(print);
  return std::string(buf.data());
}

}  // namespace utils
