// Byte access to the caller's legacy structures. They are fixed layouts
// (offsets from the start, little-endian integers, single-byte texts) and are
// only ever read and written through these helpers, never as C++ objects.
#ifndef TILLGATE_LEGACY_USER_AUTH_H
#define TILLGATE_LEGACY_USER_AUTH_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <tillgate.h>

namespace pos_ecr {
namespace layout {

// A field: its offset and its width in bytes.
struct Field {
  size_t offset;
  size_t width;
};

// The result fields that both structures hold at the same offsets.
constexpr Field kResponseCode{TILLGATE_UAI_RESPONSE_CODE, TILLGATE_UAI_RESPONSE_CODE_LEN};
constexpr Field kReceivedTextMessage{TILLGATE_UAI_RECEIVED_TEXT_MESSAGE,
                                     TILLGATE_UAI_RECEIVED_TEXT_MESSAGE_LEN};
constexpr Field kTextMessage{TILLGATE_UAI_TEXT_MESSAGE, TILLGATE_UAI_TEXT_MESSAGE_LEN};

// The text of the field up to its first NUL, all of its bytes when it has none.
std::string ReadText(unsigned char const* base, Field f);
// Copies at most max_chars characters of value into the field. A value shorter
// than the field gets a NUL after it; an empty value leaves the field as it was.
// REQUIRES: max_chars <= f.width.
void WriteText(unsigned char* base, Field f, size_t max_chars, std::string const& value);

// Little-endian integers at offset.
int32_t ReadI32(unsigned char const* base, size_t offset);
uint16_t ReadU16(unsigned char const* base, size_t offset);
void WriteU16(unsigned char* base, size_t offset, uint16_t v);

}  // namespace layout
}  // namespace pos_ecr

#endif  // TILLGATE_LEGACY_USER_AUTH_H
