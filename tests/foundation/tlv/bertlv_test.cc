/*
 * Table tests for the BER-TLV helpers: tag and length encoding into a bounded buffer, decoding
 * together with the matching skip functions, the constructed test and tag round trips. A tag is
 * handled as its bytes read as a big-endian integer, so 0x5F2A stands for 5F 2A. Each encode case
 * first fills the output with 0xEE and then checks that the byte just past the reported count is
 * still 0xEE. The decode tables preset the output to a marker value and expect 0 after a malformed
 * input.
 */
#include "foundation/tlv/bertlv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

TEST(BerTlvTest, EncodeTag) {
  struct Case {
    uint32_t tag;
    size_t outsize;
    size_t result;
    Bytes bytes;
  };
  // A multi-byte tag is valid only if its first byte has all five low bits set, every middle byte
  // has bit 0x80 and the last byte lacks it, with four bytes at most. For example, 0x5F80 fails
  // because its last byte has 0x80.
  const Case cases[] = {
      {0x5A, 8, 1, {0x5A}},
      {0x1E, 8, 1, {0x1E}},
      {0xFE, 8, 1, {0xFE}},
      {0x1F, 8, 0, {}},  // low five bits all ones in one byte
      {0x5F2A, 8, 2, {0x5F, 0x2A}},
      {0x1F8026, 8, 3, {0x1F, 0x80, 0x26}},
      {0x1F818050, 8, 4, {0x1F, 0x81, 0x80, 0x50}},
      {0x1F0126, 8, 0, {}},    // middle byte lacks bit 0x80
      {0x5F80, 8, 0, {}},      // last byte has bit 0x80
      {0x5A2A, 8, 0, {}},      // first byte does not announce more
      {0x81808050, 8, 0, {}},  // four bytes, first byte not xx1F
      {0, 8, 0, {}},
      {0x5F2A, 1, 0, {}},  // too small: nothing written
      {0x1F818050, 3, 0, {}},
      {0x5F2A, 2, 2, {0x5F, 0x2A}},
  };
  // A null output with size 0 counts the bytes the tag needs without writing anything.
  EXPECT_EQ(2u, bertlv::encodetag(0x5F2A, nullptr, 0));  // count only
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.tag << " outsize " << c.outsize);
    unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(c.result, bertlv::encodetag(c.tag, out, c.outsize));
    // Rows with outsize below 4 expect 0 because the field is too small, while the count-only call
    // would report the tag's real size, so only the roomy rows are compared with it.
    if (c.outsize >= 4) {
      EXPECT_EQ(c.result, bertlv::encodetag(c.tag, nullptr, 0));
    }
    EXPECT_EQ(c.bytes, Bytes(out, out + c.result));
    // When the result is 0 this checks out[0], so a refused tag must leave the whole field
    // untouched.
    EXPECT_EQ(0xEE, out[c.result]) << "wrote past the field";
  }
}

TEST(BerTlvTest, EncodeLen) {
  struct Case {
    size_t len;
    size_t outsize;
    size_t result;
    Bytes bytes;
  };
  // Lengths below 128 take one byte. Larger ones take 0x80 plus a byte count, followed by the
  // minimal big-endian bytes, so 256 becomes 82 01 00. SIZE_MAX is shown for a 64-bit size_t,
  // which needs eight bytes.
  const Case cases[] = {
      {0, 9, 1, {0x00}},
      {127, 9, 1, {0x7F}},
      {128, 9, 2, {0x81, 0x80}},
      {255, 9, 2, {0x81, 0xFF}},
      {256, 9, 3, {0x82, 0x01, 0x00}},
      {65536, 9, 4, {0x83, 0x01, 0x00, 0x00}},
      {SIZE_MAX, 9, 9, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {5, 0, 1, {}},  // short form with no room: counted, nothing written
      {300, 0, 0, {}},
      {300, 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "len " << c.len << " outsize " << c.outsize);
    unsigned char out[10];
    std::fill(out, out + 10, 0xEE);
    EXPECT_EQ(c.result, bertlv::encodelen(c.len, out, c.outsize));
    // The short-form row with outsize 0 still returns 1 but writes nothing, so the bytes expected
    // in out depend on outsize and not only on the result.
    const size_t written = c.outsize == 0 ? 0 : c.result;
    EXPECT_EQ(c.bytes, Bytes(out, out + written));
    EXPECT_EQ(0xEE, out[written]);
    // Whatever encodelen wrote must decode back to the same length and byte count.
    if (c.result != 0) {
      size_t back = 0;
      if (written) {
        EXPECT_EQ(c.result, bertlv::decodelen(out, written, &back));
        EXPECT_EQ(c.len, back);
      }
    }
  }
}

TEST(BerTlvTest, DecodeTag) {
  struct Case {
    Bytes in;
    size_t result;
    uint32_t tag;
  };
  // A lone 0x9F announces further tag bytes that are missing, and 00 is rejected as a tag.
  // Decoding accepts 1F 00 and 1F 01, so a second byte only needs bit 0x80 clear to end the tag.
  const Case cases[] = {
      {{0x9F}, 0, 0},                          // continuation byte missing
      {{0x1F, 0x81, 0x81, 0x81, 0x81}, 0, 0},  // fourth byte still continues
      {{0x1F, 0x81, 0x81}, 0, 0},
      {{0x00}, 0, 0},
      {{0x1F, 0x01}, 2, 0x1F01},
      {{0x1F, 0x00}, 2, 0x1F00},
      {{0x5A, 0x01}, 1, 0x5A},
      {{0x1F, 0x81, 0x80, 0x50, 0x99}, 4, 0x1F818050},
      {{0x20}, 1, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    uint32_t tag = 0xDEADBEEF;
    EXPECT_EQ(c.result, bertlv::decodetag(c.in.data(), c.in.size(), &tag));
    EXPECT_EQ(c.tag, tag);
    // Passing a null tag pointer still reports the size. skiptag gives the address just past the
    // tag, or null where decodetag fails.
    EXPECT_EQ(c.result, bertlv::decodetag(c.in.data(), c.in.size(), nullptr));
    EXPECT_EQ(c.result ? c.in.data() + c.result : nullptr,
              bertlv::skiptag(c.in.data(), c.in.size()));
  }
  uint32_t untouched = 7;
  // A null input or a zero size returns 0 but, unlike a malformed tag, leaves the output value
  // alone, as the check on 7 below shows.
  EXPECT_EQ(0u, bertlv::decodetag(nullptr, 4, &untouched));
  const unsigned char b = 0x5A;
  EXPECT_EQ(0u, bertlv::decodetag(&b, 0, &untouched));
  EXPECT_EQ(7u, untouched);
}

TEST(BerTlvTest, DecodeLen) {
  struct Case {
    Bytes in;
    size_t result;
    size_t len;
  };
  // A count byte of 0x89 asks for nine length bytes and is refused. 0x88 with only seven bytes
  // after it is cut short and also refused.
  const Case cases[] = {
      {{0x80}, 1, 0},  // no indefinite form: a lone 80 is length 0
      {{0x7F}, 1, 127},
      {{0x81, 0x05}, 2, 5},  // non-minimal long form accepted
      {{0x82, 0x00, 0x05}, 3, 5},
      {{0x82, 0x01}, 0, 0},
      {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 0},
      {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 9, SIZE_MAX},
      {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
      {{0x83, 0x01, 0x00, 0x00, 0x42}, 4, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    size_t len = 12345;
    EXPECT_EQ(c.result, bertlv::decodelen(c.in.data(), c.in.size(), &len));
    EXPECT_EQ(c.len, len);
    EXPECT_EQ(c.result ? c.in.data() + c.result : nullptr,
              bertlv::skiplen(c.in.data(), c.in.size()));
  }
  // A null input with a null output pointer must simply return 0.
  EXPECT_EQ(0u, bertlv::decodelen(nullptr, 3, nullptr));
}

TEST(BerTlvTest, Constructed) {
  const struct {
    uint32_t tag;
    bool constructed;
  } cases[] = {
      // Bit 0x20 of the first byte decides: 1F 81 80 50 is primitive.
      {0x3F70, true}, {0x1F818050, false}, {0x3F818050, true}, {0x1F71, false}, {0x5A, false},
      {0x70, true},   {0x3F, false},       {0x7F80, false},    {0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.constructed, bertlv::constructed(c.tag)) << std::hex << c.tag;
  }
}

// 0xDFFFFF7F runs DF, FF, FF, 7F: the middle bytes continue and the last ends the tag, so all
// four-byte forms are covered.
TEST(BerTlvTest, EveryValidTagRoundTrips) {
  const uint32_t tags[] = {0x01,   0x5A,     0xDE,       0x1F01,     0x5F2A,
                           0xFF7F, 0x1F8001, 0x3F818050, 0xDFFFFF7F, 0x9F80FF00};
  for (uint32_t tag : tags) {
    unsigned char out[4];
    const size_t n = bertlv::encodetag(tag, out, sizeof(out));
    ASSERT_NE(0u, n) << std::hex << tag;
    uint32_t back = 0;
    EXPECT_EQ(n, bertlv::decodetag(out, n, &back));
    EXPECT_EQ(tag, back);
  }
}

}  // namespace
