// Card data in the log: which element values are card data and how they are
// shown. The result log, every dump and every log line that carries text
// from outside mask through these, so a card number, an expiry date, a
// cardholder name or track data is never logged in the clear, however it is
// encoded or nested, and texts and bytes that cannot be shown as elements
// (receipt lines, dialog texts, host messages, broken messages) never show a
// card number.
#ifndef TILLGATE_FOUNDATION_TLV_CARDDATA_H
#define TILLGATE_FOUNDATION_TLV_CARDDATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tracelog/tracelog.h"

namespace carddata {

enum Kind {
  kNone,       // not card data; elements inside it (a whole sequence) masked as theirs
  kPan,        // a card number as text: its first 6 and last 4 characters shown
  kPackedPan,  // a card number in packed digits: its first 6 and last 4 digits shown
  kSecret,     // expiry date, cardholder name, track data: nothing shown
  kHostData,   // host messages: every run of kDigitRun or more digits, as text or
               // packed, masked like a card number; elements when they are one
               // whole sequence
  kBroken,     // a message meant to be elements that is not one whole sequence:
               // digit runs as kHostData, and its elements as far as they
               // decode, the last one cut off where the bytes end
  kText,       // text from outside with no known meaning (a receipt line, a
               // dialog text, a value of an element not in the table): every
               // run of kDigitRun or more digits masked like a card number, as
               // text and as packed digits, but packed digits only where a
               // byte of them is no character (not printable, not part of a
               // UTF-8 character), so that words stay; a value that is one
               // whole sequence of elements is masked element by element
               // instead of by packed runs
  kAmount,     // an amount, 6 bytes of packed digits: shown as it is; a value
               // of another length as kText
};

// Shortest run of digits taken for a card number in host data.
constexpr size_t kDigitRun = 12;

// The kind of the value of an element with this tag, at any depth.
Kind KindOf(uint32_t tag);

// The kind of the value of a primitive element with this tag in a dump: its
// KindOf, and kText where that is kNone.
Kind ValueKind(uint32_t tag);

// True when digit i of a card number of count digits is hidden: every digit
// but the first 6 and the last 4 (none of a number of 10 digits or fewer).
bool Hidden(size_t i, size_t count);

// text as it may be logged: each hidden character replaced by "*". A packed
// card number given as its digits is masked like one given as text.
std::string Mask(Kind kind, std::string const& text);

// One message as tracelog::Write writes it, masked as kText: for log lines
// whose arguments carry text from outside. Nothing is formatted when level
// is not written.
void Write(tracelog::LEVEL level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// For a hex dump of n bytes of this kind: one entry per byte, 0x10 when its
// high nibble is hidden and 0x01 when its low nibble is. Packed digits are
// masked nibble by nibble; the F nibbles that pad them stay visible.
std::vector<unsigned char> HiddenNibbles(Kind kind, const unsigned char* value, size_t n);

// n bytes of this kind as the rows of tracelog::Dump (20 bytes a row, the
// given indent), each hidden nibble and the character of its byte shown as
// "*". Nothing is worked out when level is not written.
void Dump(tracelog::LEVEL level, Kind kind, const void* p, size_t n, unsigned indent);

}  // namespace carddata

#endif  // TILLGATE_FOUNDATION_TLV_CARDDATA_H
