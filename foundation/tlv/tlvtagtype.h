// tlvtag_t: a descriptor of one BER-TLV element inside bytes that somebody else
// owns. It never owns bytes and is valid only while those bytes are alive and
// unchanged. tagNULL is the null descriptor (tag 0), returned for every absent
// element.
#ifndef TILLGATE_FOUNDATION_TLV_TLVTAGTYPE_H
#define TILLGATE_FOUNDATION_TLV_TLVTAGTYPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tlv/bertlv.h"

class tlvtag_t {
 private:
  struct fields {
    uint32_t tag;
    size_t size;
    size_t tagsize;
    size_t lensize;
    size_t length;
    const unsigned char* raw;
    const unsigned char* value;
  };
  fields f_;

 public:
  // Read-only views of this object's own storage (value() below). A copy binds
  // them to its own storage, never to the source's.
  const uint32_t& tag;              // tag number; 0 for the null descriptor
  const size_t& size;               // tagsize + lensize + length
  const size_t& tagsize;            // bytes of the tag field (1..4)
  const size_t& lensize;            // bytes of the length field (1..9)
  const size_t& length;             // bytes of the value
  const unsigned char* const& raw;  // first byte of the element; null when only calculated

  // First value byte: raw + tagsize + lensize, null when raw is null. A function,
  // since the typed reads value<T>() share the name.
  const unsigned char* value() const { return f_.value; }

  // Constant-initialised, so the null descriptor is usable during any static
  // initialisation.
  constexpr tlvtag_t()
      : f_{0, 0, 0, 0, 0, nullptr, nullptr},
        tag(f_.tag),
        size(f_.size),
        tagsize(f_.tagsize),
        lensize(f_.lensize),
        length(f_.length),
        raw(f_.raw) {}
  tlvtag_t(tlvtag_t const& other)
      : f_(other.f_),
        tag(f_.tag),
        size(f_.size),
        tagsize(f_.tagsize),
        lensize(f_.lensize),
        length(f_.length),
        raw(f_.raw) {}
  tlvtag_t(uint32_t tag, size_t tagsize, size_t lensize, size_t length, const unsigned char* raw);
  tlvtag_t& operator=(tlvtag_t const& other) {
    f_ = other.f_;
    return *this;
  }

  // Resets every field to zero / null.
  tlvtag_t& initialize() {
    f_ = fields{0, 0, 0, 0, 0, nullptr, nullptr};
    return *this;
  }

  // Sizes of an element with this tag and value length (raw and value null);
  // the null descriptor for tag 0, an invalid tag or a length too large to encode.
  static tlvtag_t calculate(uint32_t tag, size_t length);
  // The element starting at p, parsed within n bytes; null descriptor when it
  // does not parse or its value does not fit.
  static tlvtag_t calculate(const unsigned char* p, size_t n) {
    tlvtag_t e;
    e.parse(p, n);
    return e;
  }

  explicit operator bool() const { return f_.tag != 0; }
  // Equal tag, length and value bytes (or the same value pointer). Sizes and raw
  // are not compared.
  bool operator==(tlvtag_t const& other) const;
  bool operator!=(tlvtag_t const& other) const { return !(*this == other); }

  // Typed reads. Integers (unsigned char, unsigned short, int, unsigned int) are
  // little-endian at exactly their width; otherwise def, with a FATAL trace line
  // for a present element. std::string and std::vector<unsigned char> give the
  // value bytes of a valid descriptor, def for the null descriptor.
  template <typename T>
  T value(T const& def) const;

 private:
  friend class tag_iterator;
  friend class TlvBuffView;

  // Becomes the element starting at p, parsed within n bytes, in place; the
  // null descriptor when it does not parse. Walks reuse one descriptor this way.
  bool parse(const unsigned char* p, size_t n) {
    bertlv::header h;
    const size_t s = bertlv::decodeheader(p, n, &h);
    if (s == 0) {
      initialize();
      return false;
    }
    f_ = fields{h.tag, s, h.tagsize, h.lensize, h.length, p, p + h.tagsize + h.lensize};
    return true;
  }
};

template <>
unsigned char tlvtag_t::value<unsigned char>(unsigned char const& def) const;
template <>
unsigned short tlvtag_t::value<unsigned short>(unsigned short const& def) const;
template <>
int tlvtag_t::value<int>(int const& def) const;
template <>
unsigned int tlvtag_t::value<unsigned int>(unsigned int const& def) const;
template <>
std::string tlvtag_t::value<std::string>(std::string const& def) const;
template <>
std::vector<unsigned char> tlvtag_t::value<std::vector<unsigned char>>(
    std::vector<unsigned char> const& def) const;

// The null descriptor: all fields zero. Never changes.
extern const tlvtag_t tagNULL;

#endif  // TILLGATE_FOUNDATION_TLV_TLVTAGTYPE_H
