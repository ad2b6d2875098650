/*
 * Tests the text-to-number, number-to-text, packed BCD and byte-swap helpers against tables of
 * inputs and expected results. Text is read by the leading-number rule: whitespace, an optional
 * sign, then decimal digits up to the first other character. Results too big for the type are
 * clamped, not wrapped.
 */
#include "foundation/utils/conv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// "- 5" gives 0 because the sign must be followed directly by a digit. "0x1F" gives 0 because
// reading stops at the x after the single zero.
TEST(ConvText, LeadingNumberAsTheRuntimeReadsIt) {
  struct Case {
    std::string in;
    int64_t value;
  } const cases[] = {
      {"", 0},    {"abc", 0},  {"12ab", 12}, {"  -42", -42}, {"\t\n+7x", 7},
      {"- 5", 0}, {"0x1F", 0}, {"007", 7},   {"-0", 0},      {"1 2", 1},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.value, utils::conv::ToInt(c.in)) << c.in;
    EXPECT_EQ(c.value, utils::conv::ToLong(c.in)) << c.in;
    EXPECT_EQ(c.value, utils::conv::ToLongLong(c.in)) << c.in;
  }
}

// ToLong is held to the 32-bit limits, just as ToInt is. Only ToLongLong keeps the full value, and
// it clamps at the 64-bit limits.
TEST(ConvText, ThirtyTwoBitResultsSaturate) {
  struct Case {
    std::string in;
    int32_t i32;
    int64_t i64;
  } const cases[] = {
      {"2147483647", INT32_MAX, 2147483647LL},
      {"2147483648", INT32_MAX, 2147483648LL},
      {"-2147483648", INT32_MIN, -2147483648LL},
      {"-2147483649", INT32_MIN, -2147483649LL},
      {"4294967296", INT32_MAX, 4294967296LL},  // not wrapped to 0
      {"99999999999999999999", INT32_MAX, INT64_MAX},
      {"-99999999999999999999", INT32_MIN, INT64_MIN},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.i32, utils::conv::ToInt(c.in)) << c.in;
    EXPECT_EQ(c.i32, utils::conv::ToLong(c.in)) << c.in;
    EXPECT_EQ(c.i64, utils::conv::ToLongLong(c.in)) << c.in;
  }
}

TEST(ConvToStr, FillWidthAndFifteenCharacterLimit) {
  struct Case {
    int32_t v;
    char fill;
    unsigned width;
    std::string out;
  } const cases[] = {
      {7, '0', 3, "007"},
      {-7, ' ', 4, "  -7"},
      {1234, '0', 3, "1234"},
      {0, '0', 0, "0"},
      {INT32_MIN, '0', 5, "-2147483648"},
  };
  // Width only adds fill on the left, before any sign. A number wider than the width is never cut,
  // so INT32_MIN keeps all eleven characters at width 5.
  for (auto const& c : cases) EXPECT_EQ(c.out, utils::conv::ToStr(c.v, c.fill, c.width));

  struct Wide {
    long long v;
    std::string out;
  } const wide[] = {
      {-123, "-123"},
      {0, "0"},
      {999999999999999LL, "999999999999999"},
      {1234567890123456789LL, "123456789012345"},
      {INT64_MIN, "-92233720368547"},
  };
  // The long long form keeps only the first fifteen characters, sign included: INT64_MIN becomes
  // "-" plus fourteen digits.
  for (auto const& c : wide) EXPECT_EQ(c.out, utils::conv::ToStr(c.v)) << c.v;
}

// The sign is dropped and digits go two per byte from the right, with zero fill on the left. When
// n is too short the high digits are lost, so 123456 in two bytes gives 34 56.
TEST(ConvBcd, RightAlignedUnsignedMagnitude) {
  struct Case {
    long long v;
    size_t n;
    Bytes out;
  } const cases[] = {
      {-1234, 3, {0x00, 0x12, 0x34}},
      {1234, 3, {0x00, 0x12, 0x34}},
      {0, 2, {0x00, 0x00}},
      {123456, 2, {0x34, 0x56}},
      {643, 2, {0x06, 0x43}},
      {123, 6, {0x00, 0x00, 0x00, 0x00, 0x01, 0x23}},
      {9, 1, {0x09}},
      {INT64_MIN, 10, {0x09, 0x22, 0x33, 0x72, 0x03, 0x68, 0x54, 0x77, 0x58, 0x08}},
      {INT64_MAX, 10, {0x09, 0x22, 0x33, 0x72, 0x03, 0x68, 0x54, 0x77, 0x58, 0x07}},
      {INT64_MIN, 3, {0x77, 0x58, 0x08}},
  };
  for (auto const& c : cases) {
    // Pre-filling with 0xEE makes any byte that int_bcd leaves unwritten differ from the expected
    // zero fill.
    Bytes out(c.n, 0xEE);
    out.push_back(0xAA);  // guard: nothing written past n
    utils::conv::int_bcd<long long>(c.v, out.data(), c.n);
    Bytes expect = c.out;
    expect.push_back(0xAA);
    EXPECT_EQ(expect, out) << c.v << " in " << c.n;
  }
}

TEST(ConvHtonl, ReversesTheFourBytes) {
  const unsigned char in[4] = {0x11, 0x22, 0x33, 0x44};
  uint32_t v;
  std::memcpy(&v, in, 4);
  uint32_t r = utils::conv_htonl(v);
  unsigned char out[4];
  std::memcpy(out, &r, 4);
  EXPECT_EQ(Bytes({0x44, 0x33, 0x22, 0x11}), Bytes(out, out + 4));
  EXPECT_EQ(0x12345678u, utils::conv_htonl(utils::conv_htonl(0x12345678u)));
}

}  // namespace
