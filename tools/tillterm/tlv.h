// The terminal's own BER-TLV codec: an ordered list of top-level elements,
// encoded and parsed here without the library's TLV buffers, so that a fault
// shared by both sides cannot hide.
#ifndef TILLGATE_TOOLS_TILLTERM_TLV_H
#define TILLGATE_TOOLS_TILLTERM_TLV_H

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tillterm {

// A tag number is the big-endian value of the tag bytes (1F 85 81 29 is
// 0x1F858129); integers inside values are little-endian.
struct Element {
  uint32_t tag;
  std::string value;
};

// What the integer readers give for a missing element or one whose length is
// not 1, 2, 4 or 8 bytes.
constexpr long long kAbsent = LLONG_MIN;

class Tlv {
 public:
  Tlv() = default;
  Tlv(std::initializer_list<Element> elements) : elements_(elements) {}

  // The top-level elements of bytes; false (out untouched) unless bytes are
  // one whole sequence of elements.
  static bool Parse(std::string const& bytes, Tlv* out);
  std::string Encode() const;

  // Appends; an element with the same tag stays (repeats are kept in order).
  Tlv& Add(uint32_t tag, std::string const& value);
  Tlv& AddU8(uint32_t tag, unsigned v) { return Add(tag, Le(v, 1)); }
  Tlv& AddU16(uint32_t tag, unsigned v) { return Add(tag, Le(v, 2)); }
  Tlv& AddI32(uint32_t tag, long long v) { return Add(tag, Le(static_cast<uint64_t>(v), 4)); }
  Tlv& AddI64(uint32_t tag, long long v) { return Add(tag, Le(static_cast<uint64_t>(v), 8)); }
  // Replaces the value of the first element with this tag, else appends.
  Tlv& Set(uint32_t tag, std::string const& value);
  void Remove(uint32_t tag);  // every element with this tag

  bool Has(uint32_t tag) const { return Find(tag) != nullptr; }
  // The first element with this tag, or null.
  const Element* Find(uint32_t tag) const;
  // Its value's bytes; "" when absent.
  std::string Get(uint32_t tag) const;
  // Its value as a little-endian integer of 1, 2, 4 or 8 bytes; kAbsent otherwise.
  long long Unsigned(uint32_t tag) const;
  long long Signed(uint32_t tag) const;
  // Its value parsed as a sequence; empty when absent or not a whole sequence.
  Tlv Nested(uint32_t tag) const;

  std::vector<Element> const& elements() const& { return elements_; }
  // A temporary's elements are moved out, so a loop over Nested(...).elements() is safe.
  std::vector<Element> elements() && { return std::move(elements_); }
  bool empty() const { return elements_.empty(); }
  size_t size() const { return elements_.size(); }

  // "1F01=00 1F02=AA ..." for traces and failure messages.
  std::string Describe() const;

  static std::string Le(uint64_t v, size_t width);

 private:
  std::vector<Element> elements_;
};

// The bytes of a tag number: 0x3F70 is 3F 70.
std::string EncodeTag(uint32_t tag);

// Packed decimal digits, two a byte, right-aligned and zero-filled into width
// bytes: "643" in 2 bytes is 06 43.
std::string PackedDigits(std::string const& digits, size_t width);
// The digits of packed bytes, leading zeros removed ("" for all zeros).
std::string UnpackDigits(std::string const& packed);

std::string ToHex(std::string const& bytes);

}  // namespace tillterm

#endif  // TILLGATE_TOOLS_TILLTERM_TLV_H
