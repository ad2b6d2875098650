/*
 * Passes each call straight to the C library's iconv. iconv_open's failure value (iconv_t)-1
 * becomes null, the value callers test, and Close skips null.
 */
#include <iconv.h>

#include "foundation/utils/charset_sys.h"

namespace utils {
namespace conv {
namespace sys {

Converter Open(const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

size_t Convert(Converter cd, char** in, size_t* in_left, char** out, size_t* out_left) {
  return ::iconv(static_cast<iconv_t>(cd), in, in_left, out, out_left);
}

void Close(Converter cd) {
  if (cd != nullptr) ::iconv_close(static_cast<iconv_t>(cd));
}

}  // namespace sys
}  // namespace conv
}  // namespace utils
