#include "foundation/utils/recode.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/hex.h"

namespace {

using test_support::Hex;
using test_support::ToHex;
using namespace utils::conv;

struct Case {
  const char* in;  // hex
  charset from;
  charset to;
  const char* out;  // hex
};

void CheckCases(std::vector<Case> const& cases) {
  for (Case const& c : cases) {
    EXPECT_EQ(ToHex(Hex(c.out)), ToHex(recode(Hex(c.in), c.from, c.to)))
        << c.in << " from " << c.from << " to " << c.to;
  }
}

TEST(Recode, ConvertsCharacterByCharacter) {
  CheckCases({
      {"D0 9F D1 80 D0 B8", utf8, cp1251, "CF F0 E8"},
      {"48 65 6C 6C 6F 2C 20 31 32 33", utf8, cp1251, "48 65 6C 6C 6F 2C 20 31 32 33"},
      {"C0 FF", cp1251, utf8, "D0 90 D1 8F"},
      {"EF BB BF 41", utf8, ucs2be, "FE FF 00 41"},  // a BOM is a character like any other
      {"04 10 00 41", ucs2be, utf8, "D0 90 41"},
      {"41 7F", ascii, utf8, "41 7F"},
      {"D0 90", utf8, iso8859_5, "B0"},
      // One to four bytes each way, the last of each length.
      {"7F DF BF EF BF BF F4 8F BF BF", utf8, utf8, "7F DF BF EF BF BF F4 8F BF BF"},
      {"00 7F 07 FF FF FF", ucs2be, utf8, "7F DF BF EF BF BF"},
      {"", utf8, cp1251, ""},
  });
}

TEST(Recode, EachIsoSetHasItsOwnTable) {
  CheckCases({
      {"E9", iso8859_1, utf8, "C3 A9"},   // U+00E9
      {"A2", iso8859_2, utf8, "CB 98"},   // U+02D8
      {"A1", iso8859_3, utf8, "C4 A6"},   // U+0126
      {"A2", iso8859_4, utf8, "C4 B8"},   // U+0138
      {"B0", iso8859_5, utf8, "D0 90"},   // U+0410
      {"C7", iso8859_6, utf8, "D8 A7"},   // U+0627
      {"C1", iso8859_7, utf8, "CE 91"},   // U+0391
      {"E0", iso8859_8, utf8, "D7 90"},   // U+05D0
      {"D0", iso8859_9, utf8, "C4 9E"},   // U+011E
      {"A2", iso8859_10, utf8, "C4 92"},  // U+0112
  });
}

TEST(Recode, StopsAtBadInputAndKeepsWhatCameBefore) {
  CheckCases({
      {"41 FF 42", utf8, utf8, "41"},
      {"41 C3 41 42", utf8, cp1251, "41"},
      {"41 E2 9C", utf8, cp1251, "41"},            // ends inside a character
      {"41 F4 90 80 80 42", utf8, utf8, "41"},     // U+110000, beyond Unicode
      {"41 F8 88 80 80 80 42", utf8, utf8, "41"},  // five-byte form
      {"41 ED A0 80 42", utf8, utf8, "41"},        // surrogate
      {"41 C0 80", utf8, utf8, "41"},              // overlong
      {"41 E0 9F BF 42", utf8, utf8, "41"},        // overlong, three bytes
      {"41 F0 8F BF BF 42", utf8, utf8, "41"},     // overlong, four bytes
      {"41 80 42", utf8, utf8, "41"},              // a continuation byte first
      {"41 F5 80 80 80 42", utf8, utf8, "41"},
      {"41 C2", utf8, utf8, "41"},
      {"41 F0 9F 98", utf8, ucs2be, "00 41"},
      {"41 80 42", ascii, utf8, "41"},
      {"41 98 42", cp1251, utf8, "41"},  // no character at 98
      {"00 41 00", ucs2be, utf8, "41"},  // odd length
      {"00 41 D8 00 00 42", ucs2be, utf8, "41"},
  });
}

TEST(Recode, UnencodableCharacterIsReplacedOrStopsTheConversion) {
  CheckCases({
      // U+2713 has no Windows-1251 byte and neither has U+FFFD.
      {"41 E2 9C 93 42", utf8, cp1251, "41"},
      {"41 E2 9C 93 42", utf8, ascii, "41"},
      {"41 E2 9C 93 42", utf8, iso8859_1, "41"},
      {"41 F0 9F 98 80 42", utf8, ucs2be, "00 41 FF FD 00 42"},
      // Tag characters are dropped where they cannot be held.
      {"41 F3 A0 81 81 42", utf8, cp1251, "41 42"},
      {"41 F3 A0 81 81 42", utf8, ucs2be, "00 41 00 42"},
      {"41 F3 A0 81 81 42", utf8, x_vemic, "41 42"},
      {"41 F3 A0 81 81 42", utf8, utf8, "41 F3 A0 81 81 42"},
  });
}

TEST(Recode, DisplaySet) {
  CheckCases({
      {"D0 90", utf8, x_vemic, "41"},  // U+0410 as the Latin look-alike
      {"D0 91", utf8, x_vemic, "A0"},
      {"D0 AC D1 8C", utf8, x_vemic, "C4 C4"},  // U+042C and U+044C share a byte
      {"D0 81 D1 91", utf8, x_vemic, "A2 B5"},
      {"C2 9F", utf8, x_vemic, "9F"},
      {"41 E2 82 AC 42", utf8, x_vemic, "41"},  // U+20AC: stop
      {"90", x_vemic, utf8, "00"},
      {"A2", x_vemic, utf8, "D0 81"},
      {"41 C8 FF", x_vemic, utf8, "41 00 00"},
  });
  // Every listed byte comes back as itself.
  std::string listed;
  for (int b = 0xA0; b <= 0xC7; ++b) listed.push_back(static_cast<char>(b));
  for (int b = 0xE0; b <= 0xE6; ++b) listed.push_back(static_cast<char>(b));
  EXPECT_EQ(ToHex(listed), ToHex(recode(recode(listed, x_vemic, utf8), utf8, x_vemic)));
}

TEST(Recode, TextsLongerThanOneChunk) {
  std::string cyrillic_utf8;
  std::string cyrillic_1251;
  for (int i = 0; i < 100; ++i) {
    cyrillic_utf8 += Hex("D0 AF");  // U+042F
    cyrillic_1251 += Hex("DF");
  }
  EXPECT_EQ(cyrillic_1251, recode(cyrillic_utf8, utf8, cp1251));
  EXPECT_EQ(cyrillic_utf8, recode(cyrillic_1251, cp1251, utf8));

  std::string euro3;  // three-byte characters across the chunk borders
  for (int i = 0; i < 50; ++i) euro3 += Hex("E2 82 AC");
  EXPECT_EQ(ToHex(euro3), ToHex(recode(euro3, utf8, utf8)));

  // The replacement lands on, just before and just after a chunk border.
  for (size_t n = 60; n <= 66; n += 1) {
    std::string in = std::string(n, 'A') + Hex("F0 9F 98 80") + "B";
    std::string want;
    for (size_t i = 0; i < n; ++i) want += Hex("00 41");
    want += Hex("FF FD 00 42");
    EXPECT_EQ(ToHex(want), ToHex(recode(in, utf8, ucs2be))) << n;
  }
}

TEST(Recode, UnknownSetGivesEmpty) {
  EXPECT_EQ("", recode("abc", static_cast<charset>(15), utf8));
  EXPECT_EQ("", recode("abc", utf8, static_cast<charset>(-1)));
  EXPECT_EQ("abc", recode("abc", iso8859_10, utf8));
}

TEST(Recode, ConcurrentCallsKeepTheirOwnState) {
  const std::string in = Hex("D0 9F D1 80 D0 B8 20 E2 9C 93");
  const std::string want = Hex("CF F0 E8 20");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i)
        if (recode(in, utf8, cp1251) != want) ++wrong[t];
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(0, wrong[t]);
}

}  // namespace
