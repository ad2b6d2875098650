/*
 * Encodes and parses flat BER-TLV element lists, and reads little-endian integers, packed decimal
 * digits and hex out of element values. Parse walks the input with ReadElement, building a fresh
 * list that replaces the caller's only once every byte has been consumed. Encode joins EncodeTag,
 * EncodeLength and the value for each element in stored order. The lookup methods all go through
 * Find, so with repeated tags they see the first match only. Integer readers pass the found value
 * to ReadLe, which accepts only 1, 2, 4 or 8 bytes.
 */
#include "tools/tillterm/tlv.h"

#include <cstdio>

namespace tillterm {
namespace {

// Values under 0x80 use the one-byte short form; longer ones use 0x80 plus the count of big-endian
// length bytes that follow. For example, 300 encodes as 82 01 2C.
std::string EncodeLength(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string digits;
  for (size_t v = n; v != 0; v >>= 8) digits.insert(digits.begin(), static_cast<char>(v & 0xFF));
  return static_cast<char>(0x80 + digits.size()) + digits;
}

// Reads one element at pos; false when it does not fit in bytes.
bool ReadElement(std::string const& bytes, size_t& pos, Element* out) {
  const size_t n = bytes.size();
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (pos >= n) return false;
  uint32_t tag = at(pos++);
  // When the low five bits are all set, more tag bytes follow while bit 7 is set. At most three
  // are taken, so the tag fits in 32 bits: 1F 85 81 29 becomes 0x1F858129.
  if ((tag & 0x1F) == 0x1F) {
    int more = 0;
    for (;;) {
      if (pos >= n || ++more > 3) return false;
      unsigned char b = at(pos++);
      tag = tag << 8 | b;
      if (!(b & 0x80)) break;
    }
  }
  if (pos >= n) return false;
  size_t length = at(pos++);
  if (length & 0x80) {
    size_t k = length & 0x7F;
    // More than 8 length bytes would overflow size_t. The check n - pos < k keeps the loop from
    // reading past the end.
    if (k > 8 || n - pos < k) return false;
    length = 0;
    for (size_t i = 0; i < k; ++i) length = length << 8 | at(pos++);
  }
  // Comparing against n - pos, rather than pos + length, lets a huge declared length fail here
  // instead of wrapping around.
  if (length > n - pos) return false;
  out->tag = tag;
  out->value = bytes.substr(pos, length);
  pos += length;
  return true;
}

long long ReadLe(std::string const& v, bool is_signed) {
  const size_t w = v.size();
  if (w != 1 && w != 2 && w != 4 && w != 8) return kAbsent;
  uint64_t u = 0;
  // Bytes are taken from last to first, so v[0] ends up as the lowest byte.
  for (size_t i = w; i-- > 0;) u = u << 8 | static_cast<unsigned char>(v[i]);
  // This sign-extends: the 2-byte value FE FF reads as 0xFFFE, bit 15 is set, and the upper bits
  // are filled to give -2.
  if (is_signed && w < 8 && (u >> (8 * w - 1)) & 1) u |= ~uint64_t(0) << (8 * w);
  return static_cast<long long>(u);
}

}  // namespace

bool Tlv::Parse(std::string const& bytes, Tlv* out) {
  Tlv parsed;
  size_t pos = 0;
  while (pos < bytes.size()) {
    Element e;
    if (!ReadElement(bytes, pos, &e)) return false;
    parsed.elements_.push_back(std::move(e));
  }
  *out = std::move(parsed);
  return true;
}

std::string Tlv::Encode() const {
  std::string out;
  for (const Element& e : elements_)
    out += EncodeTag(e.tag) + EncodeLength(e.value.size()) + e.value;
  return out;
}

Tlv& Tlv::Add(uint32_t tag, std::string const& value) {
  elements_.push_back(Element{tag, value});
  return *this;
}

Tlv& Tlv::Set(uint32_t tag, std::string const& value) {
  for (Element& e : elements_)
    if (e.tag == tag) {
      e.value = value;
      return *this;
    }
  return Add(tag, value);
}

void Tlv::Remove(uint32_t tag) {
  std::vector<Element> kept;
  for (Element& e : elements_)
    if (e.tag != tag) kept.push_back(std::move(e));
  elements_.swap(kept);
}

const Element* Tlv::Find(uint32_t tag) const {
  for (const Element& e : elements_)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::string Tlv::Get(uint32_t tag) const {
  const Element* e = Find(tag);
  return e ? e->value : std::string();
}

long long Tlv::Unsigned(uint32_t tag) const {
  const Element* e = Find(tag);
  return e ? ReadLe(e->value, false) : kAbsent;
}

long long Tlv::Signed(uint32_t tag) const {
  const Element* e = Find(tag);
  return e ? ReadLe(e->value, true) : kAbsent;
}

Tlv Tlv::Nested(uint32_t tag) const {
  Tlv inner;
  // If Parse fails, inner stays empty.
  if (const Element* e = Find(tag)) Parse(e->value, &inner);
  return inner;
}

std::string Tlv::Describe() const {
  std::string out;
  char tag[16];
  for (const Element& e : elements_) {
    std::snprintf(tag, sizeof tag, "%X", static_cast<unsigned>(e.tag));
    if (!out.empty()) out += ' ';
    out += tag;
    out += '=';
    out += ToHex(e.value);
  }
  return out;
}

std::string Tlv::Le(uint64_t v, size_t width) {
  std::string out(width, '\0');
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

std::string EncodeTag(uint32_t tag) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char b = static_cast<unsigned char>(tag >> shift);
    // Leading zero bytes are skipped, but shift 0 always emits a byte, so tag 0 encodes as a
    // single 00.
    if (out.empty() && b == 0 && shift > 0) continue;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string PackedDigits(std::string const& digits, size_t width) {
  std::string kept;
  for (char c : digits)
    if (c >= '0' && c <= '9') kept += c;
  // Only the rightmost 2*width digits are kept: "12345" in width 2 becomes "2345", giving 23 45.
  if (kept.size() > 2 * width) kept.erase(0, kept.size() - 2 * width);
  kept.insert(0, 2 * width - kept.size(), '0');
  std::string out(width, '\0');
  for (size_t i = 0; i < width; ++i)
    out[i] = static_cast<char>((kept[2 * i] - '0') << 4 | (kept[2 * i + 1] - '0'));
  return out;
}

std::string UnpackDigits(std::string const& packed) {
  std::string out;
  for (unsigned char b : packed)
    for (unsigned nibble : {unsigned(b >> 4), unsigned(b & 15)})
      if (nibble < 10 && !(out.empty() && nibble == 0)) out += static_cast<char>('0' + nibble);
  return out;
}

std::string ToHex(std::string const& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace tillterm
