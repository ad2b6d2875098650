// Code-page conversion through Unicode, one character at a time.
#ifndef TILLGATE_FOUNDATION_UTILS_RECODE_H
#define TILLGATE_FOUNDATION_UTILS_RECODE_H

#include <string>

namespace utils {
namespace conv {

// Character sets; the numeric values are fixed. The underlying type is fixed
// too, so any int value can be passed (and is refused when it names no set).
enum charset : int {
  utf8 = 0,
  ucs2be = 1,   // UCS-2, big-endian, 2 bytes per character
  cp1251 = 2,   // Windows-1251
  ascii = 3,    // 7-bit
  x_vemic = 4,  // Cyrillic set of a character display
  iso8859_1 = 5,
  iso8859_2 = 6,
  iso8859_3 = 7,
  iso8859_4 = 8,
  iso8859_5 = 9,
  iso8859_6 = 10,
  iso8859_7 = 11,
  iso8859_8 = 12,
  iso8859_9 = 13,
  iso8859_10 = 14,
};

// s converted from one set to the other. Conversion stops silently at the
// first invalid or incomplete input sequence, and at the first character that
// the target can hold neither as itself nor as U+FFFD; what was converted
// before is returned. Tag characters U+E0000..U+E007F that the target cannot
// hold are dropped. "" when either set is not a value of the enumeration.
// Safe on any thread; throws only when memory runs out.
std::string recode(std::string const& s, charset from, charset to);

}  // namespace conv
}  // namespace utils

#endif  // TILLGATE_FOUNDATION_UTILS_RECODE_H
