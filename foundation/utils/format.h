// printf-style formatting into a std::string, for the libraries above.
#ifndef TILLGATE_FOUNDATION_UTILS_FORMAT_H
#define TILLGATE_FOUNDATION_UTILS_FORMAT_H

#include <cstdarg>
#include <string>

namespace utils {

// Measures, then formats into a buffer of the exact size; args is left for the
// caller to va_end. A formatting error gives ""; std::bad_alloc propagates.
std::string VFormat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace utils

#endif  // TILLGATE_FOUNDATION_UTILS_FORMAT_H
