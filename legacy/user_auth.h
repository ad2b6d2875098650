// Byte access to the caller's legacy structures. They are fixed layouts
// (offsets from the start, little-endian integers, single-byte texts) and are
// only ever read and written through these helpers, never as C++ objects.
#ifndef TILLGATE_LEGACY_USER_AUTH_H
#define TILLGATE_LEGACY_USER_AUTH_H

#include <cstddef>
#include <string>

// The caller's structures; incomplete on purpose.
struct UserAuthInt;
struct UserAuthIntFull;

namespace pos_ecr {
namespace layout {

// A text field: its offset and its width in bytes.
struct Field {
  size_t offset;
  size_t width;
};

// The result fields that both structures hold at the same offsets.
constexpr Field kResponseCode{258, 4};
constexpr Field kReceivedTextMessage{506, 80};
constexpr Field kTextMessage{586, 80};

// The text of the field up to its first NUL, all of its bytes when it has none.
std::string ReadText(unsigned char const* base, Field f);
// Copies at most max_chars characters of value into the field. A value shorter
// than the field gets a NUL after it; an empty value leaves the field as it was.
// REQUIRES: max_chars <= f.width.
void WriteText(unsigned char* base, Field f, size_t max_chars, std::string const& value);

}  // namespace layout
}  // namespace pos_ecr

#endif  // TILLGATE_LEGACY_USER_AUTH_H
