// Card data masking of bytes that are not all elements: digit runs as text
// and as packed digits, elements found in them, elements inside element
// values, and the rows a masked dump writes.
#include "foundation/tlv/carddata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/recording_log_writer.h"

namespace {

using test_support::Hex;

// The bytes as hex, each hidden nibble shown as "*".
std::string Shown(carddata::Kind kind, std::string const& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::vector<unsigned char> hidden = carddata::HiddenNibbles(kind, p, bytes.size());
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += hidden[i] & 0x10 ? '*' : kHex[p[i] >> 4];
    out += hidden[i] & 0x01 ? '*' : kHex[p[i] & 0x0F];
  }
  return out;
}

TEST(CardData, BytesFromOutside) {
  const struct {
    const char* name;
    carddata::Kind kind;
    std::string bytes;
    std::string shown;
  } cases[] = {
      // 16 digits as text: as text its first 6 and last 4 shown; its bytes
      // also read as 32 packed digits, of which the first 6 and last 4 show.
      {"card number as text", carddata::kHostData,
       "\xFF"
       "4111111111111111"
       "\xFF",
       "FF 34 31 31 ** ** ** ** ** ** ** ** ** ** ** 31 31 FF"},
      {"card number packed", carddata::kHostData, Hex("FF 41 11 11 22 33 44 55 66 FF"),
       "FF 41 11 11 ** ** ** 55 66 FF"},
      {"track 2 equivalent packed", carddata::kHostData,
       Hex("AA 41 11 11 11 11 11 11 11 D2 51 21 01 12 34 56 78 9F"),
       "AA 41 11 11 ** ** ** 11 11 D2 51 21 0* ** ** *6 78 9F"},
      {"10 packed digits stay", carddata::kHostData, Hex("FF 12 34 56 78 90 FF"),
       "FF 12 34 56 78 90 FF"},
      {"an element cut off at the end", carddata::kBroken, Hex("5F 20 05 41 42"), "5F 20 05 ** **"},
      {"an outer length that runs past the end", carddata::kBroken,
       Hex("3F 70 82 FF FF 5F 20 02 41 42 1F 01 01 07"),
       "3F 70 82 FF FF 5F 20 02 ** ** 1F 01 01 07"},
      {"host data inside a context", carddata::kNone,
       Hex("1F 01 01 07 1F 32 0A AB 41 11 11 22 33 44 55 66 AB"),
       "1F 01 01 07 1F 32 0A AB 41 11 11 ** ** ** 55 66 AB"},
      {"a card number inside a primitive value", carddata::kNone,
       Hex("1F 01 01 07 DF 01 0A 5A 08 41 11 11 22 33 44 55 66"),
       "1F 01 01 07 DF 01 0A 5A 08 41 11 11 ** ** ** 55 66"},
      {"a value that is no sequence stays", carddata::kNone, Hex("DF 01 03 5A 08 41"),
       "DF 01 03 5A 08 41"},
      {"new tags", carddata::kNone, Hex("9F 0B 01 41 9F 1F 01 42 9F 20 01 43"),
       "9F 0B 01 ** 9F 1F 01 ** 9F 20 01 **"},
      // A length before a message of elements: no whole sequence, its card
      // elements found where they start.
      {"a cardholder name behind a length", carddata::kHostData,
       Hex("00 09 5F 20 02 41 42 9F 0B 01 43 03"), "00 09 5F 20 02 ** ** 9F 0B 01 ** 03"},
      {"a card number as text inside a text value", carddata::kNone,
       Hex("DF 01 05 41 42 43 44 45 1F 53 10") + "4000123456789010",
       "DF 01 05 41 42 43 44 45 1F 53 10 34 30 30 30 31 32 ** ** ** ** ** ** 39 30 31 30"},
      // The space and the packed digits after it: 19 digits, a control byte
      // among them.
      {"packed digits inside a text", carddata::kText,
       "PAN " + Hex("40 00 00 12 34 56 78 99") + ".", "50 41 4E 20 40 00 ** ** ** ** *8 99 2E"},
      {"a text value of elements, masked element by element", carddata::kText,
       Hex("5A 08 41 11 11 22 33 44 55 66"), "5A 08 41 11 11 ** ** ** 55 66"},
      {"an amount", carddata::kAmount, Hex("00 00 00 01 00 00"), "00 00 00 01 00 00"},
      {"an amount of another length", carddata::kAmount, Hex("00 00 00 01 23 45 67"),
       "00 00 00 ** ** 45 67"},
      {"an amount inside a context", carddata::kNone, Hex("1F 80 26 06 00 00 00 01 00 00"),
       "1F 80 26 06 00 00 00 01 00 00"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shown, Shown(c.kind, c.bytes));
  }
  // Text lines: each character with a hidden nibble becomes "*".
  EXPECT_EQ("PAN 41*************1.", carddata::Mask(carddata::kHostData, "PAN 4111111111111111."));
}

// Texts from outside: card numbers as text, as printed and in track 1; the
// digits and words of ordinary texts stay.
TEST(CardData, TextsFromOutside) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"a card number", "CARD 4000123456789010", "CARD 400012******9010"},
      {"as printed, in groups", "CARD 4000 1234 5678 9010", "CARD 4000 12** **** 9010"},
      {"in groups with hyphens", "4000-1234-5678-9010", "4000-12**-****-9010"},
      {"19 digits", "6700001234567890123", "670000*********0123"},
      {"any 12 digits", "RRN 123456789012", "RRN 123456**9012"},
      {"11 digits stay", "TEL 89001234567", "TEL 89001234567"},
      {"two blanks end a run", "123456  789012", "123456  789012"},
      {"dates and times stay", "12.05.2024 12:30:45 TOTAL 1 000 000.00",
       "12.05.2024 12:30:45 TOTAL 1 000 000.00"},
      // P, U, R, C, H, A and S are bytes of two digits each.
      {"words stay", "PURCHASE VISA PAYPASS", "PURCHASE VISA PAYPASS"},
      {"UTF-8 words stay", "\xD0\x9E\xD0\x9F\xD0\x9B\xD0\x90\xD0\xA2\xD0\x90 VISA PAYPASS",
       "\xD0\x9E\xD0\x9F\xD0\x9B\xD0\x90\xD0\xA2\xD0\x90 VISA PAYPASS"},
      {"track 1", "%B4000001234567899^IVANOV/PETR^49121011234567890000?",
       "%B400000******7899^***********^491210**********0000?"},
      {"no second ^: no track 1 name", "4000001234567899^IVANOV", "400000******7899^IVANOV"},
      // 20 20: an element of 32 bytes, the rest, its digits read as the
      // headers of elements nested too deep to look into, hidden whole.
      {"a text that reads as elements", "  4000 1234 5678 9010   VISA      ",
       "  4000 12** **********************"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shown, carddata::Mask(carddata::kText, c.text));
  }
}

// A log line carrying text from outside: masked, at its own level only.
TEST(CardData, WriteMasksTheMessage) {
  test_support::ScopedLogCapture log(tracelog::LEVEL_INFO);
  carddata::Write(tracelog::LEVEL_INFO, "Print: %s [%d]", "CARD 4000123456789010", 7);
  carddata::Write(tracelog::LEVEL_DEBUG, "Print: %s", "CARD 4000123456789010");
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_EQ("INFO ", log.Lines()[0].label);
  EXPECT_EQ("Print: CARD 400012******9010 [7]", log.Lines()[0].text);
}

// Elements nested in values deeper than the masking looks are hidden whole.
TEST(CardData, DeepNestingInsideValuesIsHidden) {
  std::string v = Hex("1F 01 01 07");
  for (int i = 0; i < 12; ++i) v = Hex("DF 01") + static_cast<char>(v.size()) + v;
  const std::string shown = Shown(carddata::kNone, v);
  EXPECT_EQ(std::string::npos, shown.find("1F 01 01 07"));
  EXPECT_EQ("DF 01 ", shown.substr(0, 6));
}

// 02 and the 16 digits read as 35 packed digits up to the "=": all but the
// first 6 and last 4 of them hidden.
TEST(CardData, DumpWritesMaskedRowsAtItsLevel) {
  const std::string host =
      "\x02"
      "4111111111111111=2512101"
      "\x03";
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_DEBUG);
    carddata::Dump(tracelog::LEVEL_DEBUG, carddata::kHostData, host.data(), host.size(), 2);
    carddata::Dump(tracelog::LEVEL_TRACE, carddata::kHostData, host.data(), host.size(), 2);
    ASSERT_EQ(2u, log.Lines().size());
    char row[160];
    std::snprintf(row, sizeof row, "%-70s%s",
                  "  02 34 31 ** ** ** ** ** ** ** ** ** ** ** ** *1 31 3D 32 35 ",
                  ".41*************1=25");
    EXPECT_EQ("DEBUG", log.Lines()[0].label);
    EXPECT_EQ(row, log.Lines()[0].text);
  }
  // Nothing hidden: the rows of tracelog::Dump.
  test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
  carddata::Dump(tracelog::LEVEL_TRACE, carddata::kHostData, "AB", 2, 0);
  tracelog::Dump(tracelog::LEVEL_TRACE, "AB", 2, 0, nullptr);
  ASSERT_EQ(2u, log.Texts().size());
  EXPECT_EQ(log.Texts()[1], log.Texts()[0]);
}

}  // namespace
