// Packing of digit strings for the parameters that travel as packed digits.
#ifndef TILLGATE_ENGINE_TAG_MAPPING_H
#define TILLGATE_ENGINE_TAG_MAPPING_H

#include <string>

#include "foundation/tlv/tlvtagtype.h"

namespace tillgate {

// Two characters a byte: a pair starting with a digit d1 gives d1 * 16 plus
// the low four bits of the second character, any other pair 0x00; a last
// single character gives d * 16 + 0x0F for a digit d, else 0x0F.
// (length + 1) / 2 bytes: "12345" -> 12 34 5F.
std::string ASCII_BCD(std::string const& digits);

// The value's nibbles, high first, as digits; nibbles 10 to 15 give nothing:
// 12 34 5F -> "12345".
std::string BCD_ASCII(tlvtag_t const& element);

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_TAG_MAPPING_H
