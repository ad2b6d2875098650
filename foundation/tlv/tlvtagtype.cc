/*
 * Builds and compares descriptors of BER-TLV elements and reads their values. Sizes come from the
 * bertlv encoders or from the field sizes given to the constructor. The typed integer reads accept
 * only an exact width and otherwise return the caller's default.
 */
#include "foundation/tlv/tlvtagtype.h"

#include <cstring>
#include <limits>

#include "foundation/tlv/bertlv.h"
#include "foundation/tracelog/tracelog.h"

// Constant-initialised (constexpr constructor): valid before any dynamic
// initialiser of any translation unit runs.
const tlvtag_t tagNULL;

// size is ts + ls + len, and value points past the tag and length fields only when r is given: ts
// 1, ls 1 and len 3 give size 5 and value r + 2.
tlvtag_t::tlvtag_t(uint32_t t, size_t ts, size_t ls, size_t len, const unsigned char* r)
    : f_{t, ts + ls + len, ts, ls, len, r, r ? r + ts + ls : nullptr},
      tag(f_.tag),
      size(f_.size),
      tagsize(f_.tagsize),
      lensize(f_.lensize),
      length(f_.length),
      raw(f_.raw) {}

tlvtag_t tlvtag_t::calculate(uint32_t t, size_t len) {
  if (t == 0) return tlvtag_t();
  // A zero count from the encoder marks a tag it cannot encode.
  const size_t ts = bertlv::encodetag(t, nullptr, 0);
  if (ts == 0) return tlvtag_t();
  const size_t ls = bertlv::encodelen(len, nullptr, 0);
  // Rejects a length whose total with ts and ls would wrap size_t.
  if (len > std::numeric_limits<size_t>::max() - ts - ls) return tlvtag_t();
  return tlvtag_t(t, ts, ls, len, nullptr);
}

bool tlvtag_t::operator==(tlvtag_t const& other) const {
  if (f_.tag != other.f_.tag || f_.length != other.f_.length) return false;
  // The same pointer, null included, compares equal without reading any bytes; one null and one
  // set pointer are unequal.
  if (f_.value == other.f_.value) return true;
  if (f_.value == nullptr || other.f_.value == nullptr) return false;
  return std::memcmp(f_.value, other.f_.value, f_.length) == 0;
}

namespace {

template <typename T>
T read_le(tlvtag_t const& e, T const& def) {
  if (e.length != sizeof(T)) {
    if (e.tag != 0) {
      tracelog::Fatal("Tag %08X requested len (%d) not equal current (%d)",
                      static_cast<unsigned>(e.tag), static_cast<int>(sizeof(T)),
                      static_cast<int>(e.length));
    }
    return def;
  }
  if (e.value() == nullptr) return def;  // calculated only: no bytes to read
  uint32_t v = 0;
  // Builds from the last byte down, so the first byte is least significant: bytes 34 12 read as
  // unsigned short give 0x1234.
  for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | e.value()[i];
  return static_cast<T>(v);
}

}  // namespace

template <>
unsigned char tlvtag_t::value<unsigned char>(unsigned char const& def) const {
  return read_le(*this, def);
}
template <>
unsigned short tlvtag_t::value<unsigned short>(unsigned short const& def) const {
  return read_le(*this, def);
}
template <>
int tlvtag_t::value<int>(int const& def) const {
  return static_cast<int>(read_le<unsigned int>(*this, static_cast<unsigned int>(def)));
}
template <>
unsigned int tlvtag_t::value<unsigned int>(unsigned int const& def) const {
  return read_le(*this, def);
}

template <>
std::string tlvtag_t::value<std::string>(std::string const& def) const {
  if (f_.tag == 0) return def;
  // A present element with no bytes to read gives an empty string, not def.
  if (f_.length == 0 || f_.value == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(f_.value), f_.length);
}

template <>
std::vector<unsigned char> tlvtag_t::value<std::vector<unsigned char>>(
    std::vector<unsigned char> const& def) const {
  if (f_.tag == 0) return def;
  if (f_.length == 0 || f_.value == nullptr) return std::vector<unsigned char>();
  return std::vector<unsigned char>(f_.value, f_.value + f_.length);
}
