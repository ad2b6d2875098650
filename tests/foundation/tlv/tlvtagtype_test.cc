/*
 * Tests tlvtag_t descriptors, parsed in place from bytes or computed from a tag and a length,
 * along with the all-zero tagNULL, copying, equality and typed value reads, and then tag_iterator
 * walking consecutive elements. A parsed descriptor points at its element's first byte and reports
 * tag, length-field and value sizes, with size as their sum. Input that does not parse gives a
 * descriptor equal to tagNULL. Value reads need an exact width match, and the iterator stops at
 * padding or overrun and starts over on the next step.
 */
#include "foundation/tlv/tlvtagtype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tlv/tagiterator.h"
#include "support/recording_log_writer.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Read by this file's own static initialisation, which runs before the
// library's: the null descriptor must be usable whatever the order.
const bool kNullUsableBeforeMain =
    !tagNULL && tagNULL.size == 0 && tagNULL.length == 0 && tagNULL.raw == nullptr;

// For {0x1F, 0x01, 0x81, 0x01, 0x41} the tag takes two bytes and 0x81 announces one more length
// byte holding 1, so size is 2 + 2 + 1 = 5. In the 0x88 rows, eight length bytes follow, so the
// header is ten bytes. Ten plus 0xFFFFFFFFFFFFFFF6 wraps to exactly zero in 64 bits, yet that row
// must still be rejected.
TEST(TlvTagTest, CalculateFromBytes) {
  struct Case {
    Bytes in;
    uint32_t tag;  // 0: null descriptor expected
    size_t tagsize, lensize, length;
  };
  const Case cases[] = {
      {{0x5A, 0x05, 0x11, 0x22}, 0, 0, 0, 0},  // value does not fit
      {{0x5A, 0x02, 0x11, 0x22}, 0x5A, 1, 1, 2},
      {{0x5A, 0x01, 0x11, 0x22}, 0x5A, 1, 1, 1},  // trailing bytes are not its business
      {{0x1F, 0x01, 0x80}, 0x1F01, 2, 1, 0},
      {{0x1F, 0x01, 0x81, 0x01, 0x41}, 0x1F01, 2, 2, 1},
      {{0x5A, 0x88, 0, 0, 0, 0, 0, 0, 0, 1, 0x41}, 0x5A, 1, 9, 1},
      // Huge lengths must not wrap around when checked against what remains.
      {{0x5A, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x41}, 0, 0, 0, 0},
      {{0x5A, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF6, 0x41}, 0, 0, 0, 0},
      {{0x00, 0x01, 0x41}, 0, 0, 0, 0},  // padding is no tag
      {{0x5A}, 0, 0, 0, 0},
      {{}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    // Nothing is copied: raw is the input's own data pointer, and value() points just past the tag
    // and length bytes.
    const tlvtag_t e = tlvtag_t::calculate(c.in.data(), c.in.size());
    EXPECT_EQ(c.tag, e.tag);
    if (c.tag == 0) {
      EXPECT_FALSE(e);
      EXPECT_EQ(e, tagNULL);
      EXPECT_EQ(nullptr, e.raw);
      continue;
    }
    EXPECT_EQ(c.tagsize, e.tagsize);
    EXPECT_EQ(c.lensize, e.lensize);
    EXPECT_EQ(c.length, e.length);
    EXPECT_EQ(c.tagsize + c.lensize + c.length, e.size);
    EXPECT_EQ(c.in.data(), e.raw);
    EXPECT_EQ(c.in.data() + c.tagsize + c.lensize, e.value());
  }
}

// Without bytes, the widths come from the numbers alone: 0x1F01 takes two tag bytes and 200 gets a
// two-byte length field, giving 2 + 2 + 200 = 204, while raw and value() stay null.
TEST(TlvTagTest, CalculateFromTagAndLength) {
  const tlvtag_t e = tlvtag_t::calculate(0x1F01, 200);
  EXPECT_EQ(0x1F01u, e.tag);
  EXPECT_EQ(2u, e.tagsize);
  EXPECT_EQ(2u, e.lensize);
  EXPECT_EQ(204u, e.size);
  EXPECT_EQ(nullptr, e.raw);
  EXPECT_EQ(nullptr, e.value());
  // Tag 0x1F alone is refused, since in parsed input a leading 0x1F starts a two-byte tag. Tag 0
  // is refused like the 0x00 padding byte, and SIZE_MAX - 1 fails because adding the header would
  // overflow.
  EXPECT_FALSE(tlvtag_t::calculate(0x1F, 1));
  EXPECT_FALSE(tlvtag_t::calculate(0u, 1));
  EXPECT_FALSE(tlvtag_t::calculate(0x5A, SIZE_MAX - 1));  // size would not fit
}

tlvtag_t MakeOnStack(const unsigned char* p, size_t n) {
  tlvtag_t local = tlvtag_t::calculate(p, n);
  return local;  // the copy must not refer to this frame
}

// Copies and assignees keep their own fields, so re-pointing src at b leaves both at tag 0x5A and
// size 4. Their value() still points at a + 2, so the value bytes stay borrowed from the caller's
// buffer.
TEST(TlvTagTest, CopiesOwnTheirValues) {
  const unsigned char a[] = {0x5A, 0x02, 0x11, 0x22};
  const unsigned char b[] = {0x1F, 0x01, 0x01, 0x33};
  tlvtag_t src = tlvtag_t::calculate(a, sizeof(a));
  const tlvtag_t copy(src);
  tlvtag_t assigned;
  assigned = src;
  EXPECT_NE(&copy.tag, &src.tag);
  src = tlvtag_t::calculate(b, sizeof(b));
  for (const tlvtag_t* e : std::vector<const tlvtag_t*>{&copy, &assigned}) {
    EXPECT_EQ(0x5Au, e->tag);
    EXPECT_EQ(4u, e->size);
    EXPECT_EQ(a + 2, e->value());
  }
  const tlvtag_t returned = MakeOnStack(b, sizeof(b));
  EXPECT_EQ(0x1F01u, returned.tag);
  EXPECT_EQ(1u, returned.length);
  src.initialize();
  EXPECT_EQ(src, tagNULL);
  EXPECT_EQ(0u, src.size);
  EXPECT_EQ(nullptr, src.raw);
}

TEST(TlvTagTest, NullDescriptorIsAllZero) {
  EXPECT_TRUE(kNullUsableBeforeMain);
  EXPECT_FALSE(tagNULL);
  EXPECT_EQ(0u, tagNULL.tag + tagNULL.size + tagNULL.tagsize + tagNULL.lensize + tagNULL.length);
  EXPECT_EQ(nullptr, tagNULL.raw);
  EXPECT_EQ(nullptr, tagNULL.value());
}

// Equality ignores where an element sits and how its length was encoded: x's first element has a
// one-byte length field and y's a three-byte one, yet they compare equal. A different length, or a
// descriptor computed without bytes, compares unequal.
TEST(TlvTagTest, Equality) {
  const unsigned char x[] = {0x5A, 0x02, 0x11, 0x22, 0x5A, 0x03, 0x11, 0x22, 0x33};
  const unsigned char y[] = {0x5A, 0x82, 0x00, 0x02, 0x11, 0x22};  // other place, other lensize
  const tlvtag_t two = tlvtag_t::calculate(x, 4);
  const tlvtag_t three = tlvtag_t::calculate(x + 4, 5);
  const tlvtag_t same = tlvtag_t::calculate(y, sizeof(y));
  EXPECT_TRUE(two == same);
  EXPECT_FALSE(two != same);
  EXPECT_NE(two, three);
  const tlvtag_t calculated = tlvtag_t::calculate(0x5A, 2);  // no bytes: pointer null
  EXPECT_NE(two, calculated);
  EXPECT_EQ(tlvtag_t(), tagNULL);
}

// value<T>(default) decodes little-endian only when the length equals sizeof(T). e2 holds two
// bytes, so value<int> returns -7 and logs "requested len (4) not equal current (2)" at FATAL.
// tagNULL returns its default without logging.
TEST(TlvTagTest, IntegerReadsAreLittleEndianAtExactWidth) {
  test_support::ScopedLogCapture log(tracelog::LEVEL_FATAL);
  const unsigned char four[] = {0x1F, 0x03, 0x04, 0x01, 0x00, 0x00, 0x00};
  const unsigned char neg[] = {0x1F, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char two[] = {0x1F, 0x03, 0x02, 0x34, 0x12};
  const unsigned char one[] = {0x5A, 0x01, 0xAB};
  const tlvtag_t e4 = tlvtag_t::calculate(four, sizeof(four));
  const tlvtag_t en = tlvtag_t::calculate(neg, sizeof(neg));
  const tlvtag_t e2 = tlvtag_t::calculate(two, sizeof(two));
  const tlvtag_t e1 = tlvtag_t::calculate(one, sizeof(one));

  EXPECT_EQ(1, e4.value<int>(-7));
  EXPECT_EQ(1u, e4.value<unsigned int>(7u));
  EXPECT_EQ(-1, en.value<int>(0));
  EXPECT_EQ(0xFFFFFFFFu, en.value<unsigned int>(0));
  EXPECT_EQ(0x1234, e2.value<unsigned short>(0));
  EXPECT_EQ(0xAB, e1.value<unsigned char>(0));
  EXPECT_TRUE(log.Lines().empty());

  EXPECT_EQ(-7, e2.value<int>(-7));
  EXPECT_EQ(9, e4.value<unsigned char>(9));
  EXPECT_EQ(-7, tagNULL.value<int>(-7));  // silent
  const std::vector<std::string> expected = {
      "Tag 00001F03 requested len (4) not equal current (2)",
      "Tag 00001F03 requested len (1) not equal current (4)",
  };
  EXPECT_EQ(expected, log.Texts());
  for (const test_support::LogLine& line : log.Lines()) EXPECT_EQ("FATAL", line.label);
}

// String and byte-vector reads take the whole value, embedded zeros included, with no width check.
// An empty value gives an empty result; only tagNULL yields the default.
TEST(TlvTagTest, ByteReads) {
  const unsigned char empty[] = {0x1F, 0x01, 0x00};
  const unsigned char nul[] = {0x1F, 0x01, 0x03, 'a', 0x00, 'b'};
  const tlvtag_t e0 = tlvtag_t::calculate(empty, sizeof(empty));
  const tlvtag_t e3 = tlvtag_t::calculate(nul, sizeof(nul));
  EXPECT_EQ("", e0.value<std::string>("def"));
  EXPECT_EQ(std::string("a\0b", 3), e3.value<std::string>("def"));
  EXPECT_EQ("def", tagNULL.value<std::string>("def"));
  EXPECT_EQ(Bytes(), e0.value<Bytes>(Bytes{1}));
  EXPECT_EQ((Bytes{'a', 0, 'b'}), e3.value<Bytes>(Bytes{1}));
  EXPECT_EQ(Bytes{1}, tagNULL.value<Bytes>(Bytes{1}));
}

std::vector<uint32_t> Walk(tag_iterator it) {
  std::vector<uint32_t> tags;
  while (it.next()) tags.push_back(it->tag);
  return tags;
}

// A 0x00 where a tag should start, or a value longer than what remains, ends the walk but keeps
// the elements already seen. Zero-length values such as 0x1F01 and the last 0x5A still count.
TEST(TagIteratorTest, Walks) {
  struct Case {
    Bytes in;
    std::vector<uint32_t> tags;
  };
  const Case cases[] = {
      {{0x5A, 0x01, 0x01, 0x00, 0x00}, {0x5A}},  // stops at the padding
      {{0x5A, 0x01, 0x01, 0x1F, 0x01, 0x00, 0x5A, 0x00}, {0x5A, 0x1F01, 0x5A}},
      {{0x5A, 0x01, 0x01, 0x1F, 0x01, 0x05, 0x00}, {0x5A}},  // value runs past the end
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    tag_iterator it(c.in.data(), c.in.size());
    std::vector<uint32_t> tags;
    while (it.next()) tags.push_back(it->tag);
    EXPECT_EQ(c.tags, tags);
    // Whether it stopped at the end or at bytes that do not parse, a further
    // step starts the walk over.
    EXPECT_EQ(!c.tags.empty(), it.next());
    EXPECT_EQ(c.tags.empty() ? 0u : c.tags.front(), it->tag);
  }
}

// 0x3F70 is constructed, and its five value bytes hold one element, 0x1F01, which child() walks
// without moving it. The next element, 0x5A, is primitive, so its child() is empty.
TEST(TagIteratorTest, RestartsAfterEndAndDescends) {
  const Bytes in = {0x3F, 0x70, 0x05, 0x1F, 0x01, 0x02, 0x41, 0x42, 0x5A, 0x01, 0x01};
  tag_iterator it(in.data(), in.size());
  EXPECT_FALSE(it.empty());
  ASSERT_TRUE(it.next());
  EXPECT_TRUE(it.constructed());
  const tag_iterator child = it.child();
  EXPECT_EQ(std::vector<uint32_t>{0x1F01}, Walk(child));
  ASSERT_TRUE(it.next());
  EXPECT_EQ(0x5Au, (*it).tag);
  EXPECT_FALSE(it.constructed());
  EXPECT_TRUE(it.child().empty());
  tag_iterator leaf = it.child();
  EXPECT_FALSE(leaf.next());
  // After the walk ends, the current element reads as the null descriptor, and the following
  // next() starts again at 0x3F70.
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it->tag);
  ASSERT_TRUE(it.next());  // starts over
  EXPECT_EQ(0x3F70u, it->tag);

  // A default iterator is empty and never advances. Assignment copies the position, and the copy
  // then advances on its own.
  tag_iterator copy;
  EXPECT_TRUE(copy.empty());
  EXPECT_FALSE(copy.next());
  copy = it;
  copy = copy;
  ASSERT_TRUE(copy.next());
  EXPECT_EQ(0x5Au, copy->tag);
  EXPECT_EQ(0x3F70u, it->tag);
}

}  // namespace
