#include "foundation/tlv/carddata.h"

namespace carddata {

namespace {

// Digits shown at each end of a card number.
constexpr size_t kShownHead = 6;
constexpr size_t kShownTail = 4;

struct Entry {
  uint32_t tag;
  Kind kind;
};

// The card data of the terminal protocol: the EMV elements, and the system's
// own elements for the card number as text and its hashed form.
constexpr Entry kCardData[] = {
    {0x5A, kPackedPan},  // application card number
    {0x1F8034, kPan},    // card number of the result, as text
    {0x1F8059, kPan},    // hashed card number
    {0x56, kSecret},     // track 1
    {0x57, kSecret},     // track 2 equivalent
    {0x9F6B, kSecret},   // track 2
    {0x5F20, kSecret},   // cardholder name
    {0x5F24, kSecret},   // expiry date
};

}  // namespace

Kind KindOf(uint32_t tag) {
  for (const Entry& e : kCardData) {
    if (e.tag == tag) return e.kind;
  }
  return kNone;
}

bool Hidden(size_t i, size_t count) {
  return count > kShownHead + kShownTail && i >= kShownHead && i < count - kShownTail;
}

std::string Mask(Kind kind, std::string const& text) {
  std::string shown = text;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (kind == kSecret || ((kind == kPan || kind == kPackedPan) && Hidden(i, shown.size())))
      shown[i] = '*';
  }
  return shown;
}

std::vector<unsigned char> HiddenNibbles(Kind kind, const unsigned char* value, size_t n) {
  std::vector<unsigned char> hidden(n, 0);
  if (value == nullptr) return hidden;
  switch (kind) {
    case kNone:
      break;
    case kSecret:
      hidden.assign(n, 0x11);
      break;
    case kPan:
      for (size_t i = 0; i < n; ++i) hidden[i] = Hidden(i, n) ? 0x11 : 0;
      break;
    case kPackedPan: {
      // Nibble i is digit i; trailing F nibbles are padding, not digits.
      size_t digits = 2 * n;
      while (digits > 0) {
        const unsigned char b = value[(digits - 1) / 2];
        const unsigned nibble = (digits - 1) % 2 == 0 ? b >> 4 : b & 0x0F;
        if (nibble != 0x0F) break;
        --digits;
      }
      for (size_t i = 0; i < digits; ++i) {
        if (Hidden(i, digits)) hidden[i / 2] |= i % 2 == 0 ? 0x10 : 0x01;
      }
      break;
    }
  }
  return hidden;
}

}  // namespace carddata
