// BER-TLV tag and length fields.
//
// A tag is named by a 32-bit number equal to the big-endian value of its 1 to 4
// encoded bytes (5F 2A is 0x5F2A); 0 means "no tag". Lengths use the definite
// forms only (1 byte up to 127, else 0x80+k and k big-endian bytes, k 1..8).
// Every function reports failure with a result of 0 (or null) and never throws.
#ifndef TILLGATE_FOUNDATION_TLV_BERTLV_H
#define TILLGATE_FOUNDATION_TLV_BERTLV_H

#include <cstddef>
#include <cstdint>

namespace bertlv {

// Bytes of the tag field. With out null only the count; 0 when the tag is not
// valid or outsize is smaller than the count.
size_t encodetag(uint32_t tag, void* out, size_t outsize);

// Bytes of the length field. With out null only the count; 0 when the long form
// does not fit in outsize. A short form (len <= 127) returns 1 even when outsize
// is 0, writing nothing then.
size_t encodelen(size_t len, void* out, size_t outsize);

// Bytes of the tag field at p (at most 4), 0 when none forms within n bytes.
// *tag (when given) is 0 on failure.
inline size_t decodetag(const unsigned char* p, size_t n, uint32_t* tag);

// Bytes of the length field at p (1 to 9), 0 when none forms within n bytes.
// Non-minimal forms are accepted; a lone 0x80 is length 0. *len is 0 on failure.
inline size_t decodelen(const unsigned char* p, size_t n, size_t* len);

// Tag number, field sizes and value length of one element.
struct header {
  uint32_t tag;
  size_t tagsize;
  size_t lensize;
  size_t length;
};

// Size of the element at p (header and value), parsed within n bytes; 0 when
// its tag or length does not decode or its value does not fit. *h is filled
// only on success.
inline size_t decodeheader(const unsigned char* p, size_t n, header* h);

// Pointer just past the tag / length field at p, null when it does not decode.
const unsigned char* skiptag(const unsigned char* p, size_t n);
const unsigned char* skiplen(const unsigned char* p, size_t n);

// True when the tag is valid and bit 0x20 of its first byte is set.
bool constructed(uint32_t tag);

// Decoding is inline: walks and lookups decode every element they pass.

inline size_t decodetag(const unsigned char* p, size_t n, uint32_t* tag) {
  if (p == nullptr || n == 0) return 0;
  if (tag != nullptr) *tag = 0;
  const unsigned char b = p[0];
  if ((b & 0x1F) != 0x1F) {
    if (b == 0) return 0;
    if (tag != nullptr) *tag = b;
    return 1;
  }
  uint32_t number = b;
  const size_t last = n < 4 ? n : 4;
  for (size_t count = 2; count <= last; ++count) {
    const unsigned char next = p[count - 1];
    number = (number << 8) | next;
    if ((next & 0x80) == 0) {
      if (tag != nullptr) *tag = number;
      return count;
    }
  }
  return 0;  // input ends first, or a fourth byte that still continues
}

inline size_t decodelen(const unsigned char* p, size_t n, size_t* len) {
  if (p == nullptr || n == 0) return 0;
  if (len != nullptr) *len = 0;
  const unsigned char b = p[0];
  if (b < 0x80) {
    if (len != nullptr) *len = b;
    return 1;
  }
  const size_t k = b & 0x7F;
  if (k > 8 || k > n - 1) return 0;
  size_t value = 0;
  for (size_t i = 0; i < k; ++i) value = (value << 8) | p[1 + i];
  if (len != nullptr) *len = value;
  return 1 + k;
}

inline size_t decodeheader(const unsigned char* p, size_t n, header* h) {
  uint32_t tag = 0;
  const size_t ts = decodetag(p, n, &tag);
  if (ts == 0) return 0;
  size_t len = 0;
  const size_t ls = decodelen(p + ts, n - ts, &len);
  // ts + ls <= n here; compare the length with what remains, never add to it.
  if (ls == 0 || len > n - ts - ls) return 0;
  h->tag = tag;
  h->tagsize = ts;
  h->lensize = ls;
  h->length = len;
  return ts + ls + len;
}

}  // namespace bertlv

#endif  // TILLGATE_FOUNDATION_TLV_BERTLV_H
