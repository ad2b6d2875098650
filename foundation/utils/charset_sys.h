// The system's character-set converters, as the code-page converter drives
// them: the C library's iconv on Linux (charset_sys_posix.cc), tables of our
// own on Windows, which has no iconv (charset_sys_win32.cc). The calls keep
// iconv's contract.
#ifndef TILLGATE_FOUNDATION_UTILS_CHARSET_SYS_H
#define TILLGATE_FOUNDATION_UTILS_CHARSET_SYS_H

#include <cstddef>

namespace utils {
namespace conv {
namespace sys {

// A converter with its shift state; one thread at a time.
typedef void* Converter;

// From the set named from to the set named to; null when the pair is not
// supported. Windows knows the conversions between "UCS-4BE" and "UCS-2BE",
// "CP1251", "ASCII" and "ISO-8859-1" to "ISO-8859-10" (UTF-8 is converted
// by the code-page converter itself).
Converter Open(const char* to, const char* from);

// As iconv: converts from *in (*in_left bytes) to *out (*out_left bytes),
// moving the pointers and counts past what was done. The number of
// characters converted irreversibly, or (size_t)-1 with errno EILSEQ (not a
// character of the set, or none of the target set), EINVAL (the input ends
// inside a character) or E2BIG (no room). A null in resets the state.
size_t Convert(Converter cd, char** in, size_t* in_left, char** out, size_t* out_left);

void Close(Converter cd);

}  // namespace sys
}  // namespace conv
}  // namespace utils

#endif  // TILLGATE_FOUNDATION_UTILS_CHARSET_SYS_H
