// The parameter table: every parameter's name and key, how its value goes
// into the first command and how the terminal's result gives it back; and the
// packing of digit strings.
#ifndef TILLGATE_ENGINE_PARAMETERS_H
#define TILLGATE_ENGINE_PARAMETERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tlv/tlvtagtype.h"

namespace tillgate {

// How a parameter's value becomes the element of its key in the first command.
enum class Encoding : uint8_t {
  kNone,     // never sent
  kText,     // the value's bytes
  kPacked2,  // utils::conv::int_bcd of utils::conv::ToLongLong, 2 bytes
  kPacked6,  // the same in 6 bytes
  kDigits,   // ASCII_BCD
  kByte,     // the low byte of its base-10 strtoul value
  kU32,      // its base-10 strtoul value, 4 bytes little-endian
  kI32,      // its utils::conv::ToLong value, 4 bytes little-endian
};

// How a result element becomes the parameter's value.
enum class Decoding : uint8_t {
  kNone,      // never read
  kText,      // the element's bytes
  kDigits,    // BCD_ASCII
  kAmount,    // BCD_ASCII without its leading "0"s
  kU8,        // 1-byte unsigned integer as decimal text, 0 for another length
  kU16,       // the same for 2 bytes
  kU32,       // the same for 4 bytes
  kCode,      // 4-byte signed as decimal text, -1 for another length; read
              // only when the result holds tag::ResponseCode
  kAuthCode,  // text; when it holds a blank and the `auth_code` setting is
              // "1", the part after the first blank goes to auth_code_source
};

// One parameter. Its value is stored under key: the tag number of its
// element, or for a value without an element of its own a pseudo-key, -13 to
// -1 as an unsigned 32-bit value.
struct Parameter {
  const char* name;
  uint32_t key;
  // Set into the first command when present and min <= length <= max, as
  // the element of key; order: its place among the elements set (1 first),
  // 0 for a parameter that is never sent. A packed encoding (kPacked2,
  // kPacked6, kDigits) takes decimal digits only: a value that is not empty
  // and not min to max digits is left out with an ERROR line.
  struct Sent {
    uint8_t order;
    Encoding encoding;
    size_t min;
    size_t max;
  } sent;
  // Read from the result's element when that is present; order: its place
  // among the elements read (1 first), 0 for a parameter never read.
  struct Received {
    uint8_t order;
    uint32_t element;
    Decoding decoding;
  } received;
};

// The table, built once before its first use and never changed.
class ParameterTable {
 public:
  ParameterTable();

  // The rows in the byte order of their names.
  std::vector<Parameter>::const_iterator begin() const { return rows_.begin(); }
  std::vector<Parameter>::const_iterator end() const { return rows_.end(); }
  size_t size() const { return rows_.size(); }
  // The row of name, compared exactly; null when there is none.
  const Parameter* Find(std::string const& name) const;
  // The key of name; 0 when there is no such row (no row has key 0).
  uint32_t Key(std::string const& name) const;
  // The rows sent in the first command, in the order they are set.
  std::vector<const Parameter*> const& Sent() const { return sent_; }
  // The rows read from the terminal's result, in the order they are read.
  std::vector<const Parameter*> const& Received() const { return received_; }

 private:
  std::vector<Parameter> rows_;
  std::vector<const Parameter*> sent_;
  std::vector<const Parameter*> received_;
};

// The parameter table. Safe to call from several threads at once.
ParameterTable const& TagName();

// Two characters a byte: a pair starting with a digit d1 gives d1 * 16 plus
// the low four bits of the second character, any other pair 0x00; a last
// single character gives d * 16 + 0x0F for a digit d, else 0x0F.
// (length + 1) / 2 bytes: "12345" -> 12 34 5F.
std::string ASCII_BCD(std::string const& digits);

// The value's nibbles, high first, as digits; nibbles 10 to 15 give nothing:
// 12 34 5F -> "12345".
std::string BCD_ASCII(tlvtag_t const& element);

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_PARAMETERS_H
