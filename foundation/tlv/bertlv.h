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
size_t decodetag(const unsigned char* p, size_t n, uint32_t* tag);

// Bytes of the length field at p (1 to 9), 0 when none forms within n bytes.
// Non-minimal forms are accepted; a lone 0x80 is length 0. *len is 0 on failure.
size_t decodelen(const unsigned char* p, size_t n, size_t* len);

// Pointer just past the tag / length field at p, null when it does not decode.
const unsigned char* skiptag(const unsigned char* p, size_t n);
const unsigned char* skiplen(const unsigned char* p, size_t n);

// True when the tag is valid and bit 0x20 of its first byte is set.
bool constructed(uint32_t tag);

}  // namespace bertlv

#endif  // TILLGATE_FOUNDATION_TLV_BERTLV_H
