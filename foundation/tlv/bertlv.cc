/*
 * Checks and encodes BER-TLV tag numbers and lengths, and steps over encoded fields using the
 * header's inline decoders. encodetag and constructed share validtag, which both checks the byte
 * layout and yields the field size, so an invalid tag encodes to nothing and is never treated as
 * constructed.
 */
#include "foundation/tlv/bertlv.h"

namespace bertlv {

namespace {

// Significant bytes of a tag number (1 to 4); 0 for tag 0.
size_t tagbytes(uint32_t tag) {
  size_t n = 0;
  for (uint32_t t = tag; t != 0; t >>= 8) ++n;
  return n;
}

// A one-byte tag must not have all five low bits set, and a longer tag must; its middle bytes need
// bit 0x80 and its last byte must clear it. For example, 0x5F2A has first byte 0x5F (low bits
// 0x1F) and last byte 0x2A, so it is valid with a count of 2.
bool validtag(uint32_t tag, size_t* count) {
  const size_t n = tagbytes(tag);
  if (n == 0) return false;
  const unsigned first = (tag >> (8 * (n - 1))) & 0xFF;
  if (n == 1) {
    if ((first & 0x1F) == 0x1F) return false;
  } else {
    if ((first & 0x1F) != 0x1F) return false;
    if (tag & 0x80) return false;  // last byte must end the tag
    for (size_t i = 1; i + 1 < n; ++i) {
      if (((tag >> (8 * i)) & 0x80) == 0) return false;
    }
  }
  *count = n;
  return true;
}

}  // namespace

size_t encodetag(uint32_t tag, void* out, size_t outsize) {
  size_t n = 0;
  if (!validtag(tag, &n)) return 0;
  if (out == nullptr) return n;
  if (outsize < n) return 0;
  unsigned char* o = static_cast<unsigned char*>(out);
  for (size_t i = 0; i < n; ++i) o[i] = static_cast<unsigned char>(tag >> (8 * (n - 1 - i)));
  return n;
}

size_t encodelen(size_t len, void* out, size_t outsize) {
  unsigned char* o = static_cast<unsigned char*>(out);
  if (len <= 127) {
    if (o != nullptr && outsize >= 1) o[0] = static_cast<unsigned char>(len);
    return 1;
  }
  // k is the number of significant bytes of len; for example, 300 (0x12C) gives k = 2 and is
  // encoded as 82 01 2C.
  size_t k = 0;
  for (size_t l = len; l != 0; l >>= 8) ++k;
  if (o == nullptr) return 1 + k;
  if (1 + k > outsize) return 0;
  o[0] = static_cast<unsigned char>(0x80 + k);
  for (size_t i = 0; i < k; ++i) o[1 + i] = static_cast<unsigned char>(len >> (8 * (k - 1 - i)));
  return 1 + k;
}

const unsigned char* skiptag(const unsigned char* p, size_t n) {
  const size_t t = decodetag(p, n, nullptr);
  return t ? p + t : nullptr;
}

const unsigned char* skiplen(const unsigned char* p, size_t n) {
  const size_t l = decodelen(p, n, nullptr);
  return l ? p + l : nullptr;
}

bool constructed(uint32_t tag) {
  size_t n = 0;
  if (!validtag(tag, &n)) return false;
  return ((tag >> (8 * (n - 1))) & 0x20) != 0;
}

}  // namespace bertlv
