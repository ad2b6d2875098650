/*
 * Table-driven tests pin down the ex::string helpers: trimming against a character set, prefix and
 * digit checks, ASCII case change, replacement, joining and splitting, hex dumps, padding, amount
 * formatting and copying a TLV view. Each table row gives an input and the exact output expected,
 * with extra rows for empty inputs and empty delimiters. Output vectors and maps start with a
 * stale entry, so the tests also show that the functions clear them before filling.
 */
#include "foundation/ex/string.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/tlv/tlvbuff.h"

namespace {

using ex::string::JUSTIFIED;
using ex::string::trim::WHITESPACE;
typedef std::vector<std::string> Pieces;

// WHITESPACE is a set of single characters; Left, Right and BothSide strip runs of any of them
// from their side.
TEST(StringTrim, WhitespaceSet) {
  struct Case {
    std::string in, left, right, both;
  } const cases[] = {
      {" \tx ", "x ", " \tx", "x"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"\r\nab c\n\r", "ab c\n\r", "\r\nab c", "ab c"},
      {"\vx\f", "\vx\f", "\vx\f", "\vx\f"},  // only blank, LF, CR, TAB count
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.left, ex::string::trim::Left(c.in, WHITESPACE));
    EXPECT_EQ(c.right, ex::string::trim::Right(c.in, WHITESPACE));
    EXPECT_EQ(c.both, ex::string::trim::BothSide(c.in, WHITESPACE));
  }
  // "00120" loses only its last zero on the right but both leading zeros on the left; an empty set
  // strips nothing.
  EXPECT_EQ("0012", ex::string::trim::Right("00120", "0"));
  EXPECT_EQ("120", ex::string::trim::Left("00120", "0"));
  EXPECT_EQ(" x ", ex::string::trim::BothSide(" x ", ""));
}

TEST(StringPredicates, StartWithAndIsNumber) {
  EXPECT_TRUE(ex::string::StartWith("abc", ""));
  EXPECT_TRUE(ex::string::StartWith("abc", "ab"));
  EXPECT_FALSE(ex::string::StartWith("ab", "abc"));
  EXPECT_FALSE(ex::string::StartWith("xabc", "abc"));

  // Only a non-empty run of digits counts: signs and spaces fail, and "1" followed by a NUL fails,
  // so the check covers the full length instead of stopping at the NUL.
  struct Case {
    std::string in;
    bool number;
  } const cases[] = {
      {"", false},   {"-1", false}, {"+1", false}, {" 1", false},
      {"1 ", false}, {"007", true}, {"1a", false}, {std::string("1\0", 2), false},
  };
  for (auto const& c : cases) EXPECT_EQ(c.number, ex::string::IsNumber(c.in)) << c.in;
}

// Only A-Z and a-z change; bytes 0x80 and above come back as they were.
TEST(StringCase, AsciiOnlyAndHighBytesUntouched) {
  const std::string high = "\x80\xC0\xE9\xFF";
  EXPECT_EQ("abc-1z" + high, ex::string::Lower("AbC-1Z" + high));
  EXPECT_EQ("ABC-1Z" + high, ex::string::Upper("AbC-1z" + high));
  EXPECT_EQ("a b", ex::string::Lower("A B"));
}

// Matching goes left to right and resumes after each inserted text: "aa" with a->aa gives "aaaa",
// and "aaa" with aa->b matches at 0, resumes at 2 and gives "ba".
TEST(StringReplace, StringsAndChars) {
  struct Case {
    std::string s, from, to, out;
  } const cases[] = {
      {"aa", "a", "aa", "aaaa"},  // replaced text is not searched again
      {"aaa", "aa", "b", "ba"},   // no overlaps, left to right
      {"x.y.z", ".", "::", "x::y::z"},
      {"abc", "abc", "", ""},
      {"abc", "d", "e", "abc"},
      {"abc", "", "x", "abc"},  // empty pattern: unchanged
      {"", "", "", ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.out, ex::string::Replace(c.s, c.from, c.to)) << c.s << " " << c.from;
  }
  EXPECT_EQ("C:/a/b/", ex::string::Replace(std::string("C:\\a\\b\\"), '\\', '/'));
}

// Implode appends to out and puts the separator before a piece only when out is already non-empty:
// {"", "a", "b"} adds nothing, then "a", then ";b"; with out "x", even the empty piece adds ", ".
TEST(StringImplode, SeparatorOnlyWhenOutputNotEmpty) {
  std::string out;
  ex::string::Implode({"", "a", "b"}, ";", out);
  EXPECT_EQ("a;b", out);
  out = "x";
  ex::string::Implode({"a", "", "b"}, ", ", out);
  EXPECT_EQ("x, a, , b", out);
  out.clear();
  ex::string::Implode({}, ";", out);
  EXPECT_EQ("", out);
}

// FromHEX turns each byte into two uppercase hex digits ('A' is 0x41); RemoveSpaces drops ASCII
// whitespace, \v and \f included, but keeps bytes 0xA0 and 0x85.
TEST(StringHexAndSpaces, BytesAndAscii) {
  EXPECT_EQ("4142", ex::string::FromHEX("AB"));
  EXPECT_EQ("00FF7F80", ex::string::FromHEX(std::string("\x00\xFF\x7F\x80", 4)));
  EXPECT_EQ("", ex::string::FromHEX(""));
  // The literal is split so the \x85 escape does not swallow the c after it.
  EXPECT_EQ(
      "ab\xA0\x85"
      "c",
      ex::string::RemoveSpaces(" a\tb\r\n\v\f\xA0\x85 c "));
}

// side 1 pads on the left, while 0, 5 and -1 all pad on the right; width is a minimum, so "1234"
// stays whole at width 3.
TEST(StringPadding, SideAndWidth) {
  struct Case {
    std::string s;
    char fill;
    size_t width;
    int side;
    std::string out;
  } const cases[] = {
      {"7", '0', 3, 1, "007"},  {"7", '0', 3, 0, "700"},     {"7", '*', 3, 5, "7**"},
      {"7", '*', 3, -1, "7**"}, {"1234", '0', 3, 1, "1234"}, {"123", '0', 3, 1, "123"},
      {"", ' ', 2, 1, "  "},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.out,
              ex::string::AddPadding(c.s, c.fill, c.width, static_cast<JUSTIFIED::type>(c.side)))
        << c.s << " side " << c.side;
  }
}

// A leading delimiter gives an empty first piece but a trailing one adds none; a delimiter of
// several characters matches whole, so "h//p////x" gives h, p, "", x.
TEST(StringExplode, TrailingDelimiterAddsNoPiece) {
  struct Case {
    std::string s, delimiter;
    Pieces out;
  } const cases[] = {
      {";a;", ";", {"", "a"}},
      {"a;;b", ";", {"a", "", "b"}},
      {"a;", ";", {"a"}},
      {"", ";", {}},
      {";", ";", {""}},
      {"abc", ";", {"abc"}},
      {"tcp:host:5000:", ":", {"tcp", "host", "5000"}},
      {"h//p////x", "//", {"h", "p", "", "x"}},
      {"abc", "", {"abc"}},  // empty delimiter: one piece
      {"", "", {}},
  };
  for (auto const& c : cases) {
    Pieces out = {"stale"};
    ex::string::Explode(c.s, c.delimiter, out);
    EXPECT_EQ(c.out, out) << "[" << c.s << "] by [" << c.delimiter << "]";
  }
}

// A trailing delimiter adds an empty piece, pieces lose trailing but not leading whitespace, and
// only the delimiter's first character splits, so "a//b" gives "a" and "/b".
TEST(StringSplit, TrailingDelimiterAddsEmptyPieceAndPiecesAreRightTrimmed) {
  struct Case {
    std::string s, delimiter;
    Pieces out;
  } const cases[] = {
      {"a ;b;", ";", {"a", "b", ""}},
      {"", ";", {}},
      {" a\t; b ", ";", {" a", " b"}},
      {"a;;b", ";", {"a", "", "b"}},
      {"a//b", "//", {"a", "/b"}},  // only the first character separates
      {"x ", "", {"x"}},            // empty delimiter: one piece
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.out, ex::string::SplitString(c.s, c.delimiter))
        << "[" << c.s << "] by [" << c.delimiter << "]";
  }
}

// Each piece splits at its first key-value delimiter, so "a=b=c" maps a to "b=c"; pieces without
// one ("x", "c") are dropped, and a repeated key keeps its last value.
TEST(StringMakeMap, PairsKeysAndReplacement) {
  typedef std::map<std::string, std::string> Map;
  struct Case {
    std::string s, pair, kv;
    Map out;
  } const cases[] = {
      {"x;a=1", ";", "=", {{"a", "1"}}},
      {"a=1;b=2;a=3", ";", "=", {{"a", "3"}, {"b", "2"}}},
      {"a=1;", ";", "=", {{"a", "1"}}},
      {"a=;=2;c", ";", "=", {{"a", ""}, {"", "2"}}},
      {"a=b=c;d", ";", "=", {{"a", "b=c"}}},
      {"k:v&&m:n", "&&", ":", {{"k", "v"}, {"m", "n"}}},
      {"a;b=1", ";", "=", {{"b", "1"}}},       // '=' of a later pair does not pair a
      {"a=1;b=2", "", "=", {{"a", "1;b=2"}}},  // empty pair delimiter: one pair
      {"", ";", "=", {}},
  };
  for (auto const& c : cases) {
    Map out = {{"stale", "1"}};
    ex::string::MakeMap(c.s, c.pair, c.kv, out);
    EXPECT_EQ(c.out, out) << c.s;
  }
}

// The digits are minor units: the point goes that many places from the end, with zeros added in
// front so one digit precedes it ("7" with 3 decimals gives "0.007"). Grouping puts a space every
// three integer digits. Forty nines with 2 decimals format to 41 characters, of which the first
// 31, all nines, are kept.
TEST(StringFormatAmount, DecimalsAndGrouping) {
  struct Case {
    std::string s;
    int decimals;
    bool group;
    std::string out;
  } const cases[] = {
      {"12345", 2, true, "123.45"},
      {"1234567", 2, true, "12 345.67"},
      {"123456789", 2, true, "1 234 567.89"},
      {"7", 3, false, "0.007"},
      {"5", 2, false, "0.05"},
      {"", 2, false, "0.00"},
      {"1234567", 0, true, "1234567"},  // no "." -> no grouping
      {"1234567", 0, false, "1234567"},
      {"1234", -2, false, "1234"},  // negative decimals taken as 0
      {"123456", 2, false, "1234.56"},
      {std::string(40, '9'), 2, false, std::string(31, '9')},  // cut to 31
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.out, ex::string::FormatAmount(c.s, c.decimals, c.group))
        << c.s << " d=" << c.decimals << " g=" << c.group;
  }
}

// All seven bytes, the final zero included, come back in one string; an empty view gives "".
TEST(StringFromContext, ViewBytes) {
  const unsigned char ctx[] = {0x1F, 0x01, 0x01, 0x41, 0x9F, 0x02, 0x00};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctx), sizeof ctx),
            ex::string::FromContext(TlvBuffView(ctx, sizeof ctx)));
  EXPECT_EQ("", ex::string::FromContext(TlvBuffView()));
}

}  // namespace
