// Card data in the log: which element values are card data and how they are
// shown. The result log and every TLV dump mask through these, so a card
// number, an expiry date, a cardholder name or track data is never logged in
// the clear, however it is encoded or nested.
#ifndef TILLGATE_FOUNDATION_TLV_CARDDATA_H
#define TILLGATE_FOUNDATION_TLV_CARDDATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace carddata {

enum Kind {
  kNone,       // not card data
  kPan,        // a card number as text: its first 6 and last 4 characters shown
  kPackedPan,  // a card number in packed digits: its first 6 and last 4 digits shown
  kSecret,     // expiry date, cardholder name, track data: nothing shown
};

// The kind of the value of an element with this tag, at any depth.
Kind KindOf(uint32_t tag);

// True when digit i of a card number of count digits is hidden: every digit
// but the first 6 and the last 4 (none of a number of 10 digits or fewer).
bool Hidden(size_t i, size_t count);

// text as it may be logged: each hidden character replaced by "*". A packed
// card number given as its digits is masked like one given as text.
std::string Mask(Kind kind, std::string const& text);

// For a hex dump of an element's value: one entry per byte, 0x10 when its
// high nibble is hidden and 0x01 when its low nibble is. Packed digits are
// masked nibble by nibble; the F nibbles that pad them stay visible.
std::vector<unsigned char> HiddenNibbles(Kind kind, const unsigned char* value, size_t n);

}  // namespace carddata

#endif  // TILLGATE_FOUNDATION_TLV_CARDDATA_H
