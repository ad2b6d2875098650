/*
 * Tests for DOL, a list of tag and length pairs. They cover parsing from bytes with or without
 * length fields, writing the list back with raw(), and adding, removing and querying entries.
 * Parsing is all or nothing: a malformed entry anywhere leaves the list empty.
 */
#include "foundation/tlv/dol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::vector<std::pair<uint32_t, size_t>> List;

// Flattens the list to tag and length pairs so that whole lists compare with one EXPECT_EQ.
List Elements(DOL const& d) {
  List out;
  for (const DOL::element& e : d) out.push_back({e.tag, e.length});
  return out;
}

TEST(DolTest, Parse) {
  struct Case {
    Bytes in;
    bool withlen;
    List expected;
  };
  // Without lengths every byte group is read as a tag, so the length bytes 02 and 0A become
  // single-byte tags with length 0.
  const Case cases[] = {
      {{0x5F, 0x2A, 0x02, 0x5A, 0x0A}, true, {{0x5F2A, 2}, {0x5A, 10}}},
      {{0x5F, 0x2A, 0x02, 0x5A, 0x0A}, false, {{0x5F2A, 0}, {0x02, 0}, {0x5A, 0}, {0x0A, 0}}},
      {{0x5F, 0x2A}, true, {}},   // length field missing
      {{0x5A, 0x00}, false, {}},  // 00 is no tag
      {{0x9F, 0x02, 0x81, 0xC8}, true, {{0x9F02, 200}}},
      {{0x9F, 0x02, 0x82, 0x01}, true, {}},  // length runs past the end
      {{0x9F}, false, {}},
      {{}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + (c.withlen ? " with lengths" : ""));
    const DOL d(c.in.data(), c.in.size(), c.withlen);
    EXPECT_EQ(c.expected, Elements(d));
    EXPECT_EQ(c.expected.size(), d.size());
    EXPECT_EQ(c.expected.empty(), d.empty());
  }
  // A null pointer with a nonzero size parses to an empty list.
  EXPECT_TRUE(DOL(nullptr, 4, true).empty());
}

TEST(DolTest, Raw) {
  struct Case {
    List in;
    Bytes expected;
  };
  // A length of 255 is written as 00 rather than 81 FF, while 200 gives 81 C8 and 300 gives 82 01
  // 2C. A tag that cannot be encoded, such as 0x1F, makes raw() empty.
  const Case cases[] = {
      {{{0x5F2A, 2}}, {0x5F, 0x2A, 0x02}},
      {{{0x5A, 255}}, {0x5A, 0x00}},
      {{{0x5A, 200}}, {0x5A, 0x81, 0xC8}},
      {{{0x5A, 300}}, {0x5A, 0x82, 0x01, 0x2C}},
      {{{0x5A, 0}, {0x1F8026, 128}}, {0x5A, 0x00, 0x1F, 0x80, 0x26, 0x81, 0x80}},
      {{{0x5A, 1}, {0x1F, 1}}, {}},  // an invalid tag spoils the whole list
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    DOL d;
    for (const auto& e : c.in) d.add(DOL::element{e.first, e.second});
    EXPECT_EQ(c.expected, d.raw());
  }
  // Parsing what raw() wrote gives the list back (a length of 255 excepted).
  DOL d;
  // add returns the list itself, so calls chain; the three entries cover a one-byte length, a
  // second one and a two-byte length.
  d.add(DOL::element{0x9F02, 6}).add(DOL::element{0x5F2A, 2}).add(DOL::element{0x1F818050, 300});
  const Bytes raw = d.raw();
  EXPECT_EQ(Elements(d), Elements(DOL(raw.data(), raw.size(), true)));
}

TEST(DolTest, EditAndQuery) {
  DOL d;
  // add(tag) enters length 0, and duplicates are kept as separate entries.
  d.add(0x5A).add(0x9F02).add(DOL::get_element(DOL::element{0x5A, 7}));
  EXPECT_TRUE(d.isset(0x9F02));
  EXPECT_FALSE(d.isset(0x9F03));
  d.remove(0x5A);  // the first only
  EXPECT_EQ((List{{0x9F02, 0}, {0x5A, 7}}), Elements(d));
  // Removing a tag that is not in the list changes nothing.
  d.remove(0x1234);
  EXPECT_EQ(2u, d.size());
  EXPECT_EQ(0x9F01u, DOL::get_element(0x9F01).tag);
  EXPECT_EQ(0u, DOL::get_element(0x9F01).length);
  d.clear();
  EXPECT_TRUE(d.empty());
}

}  // namespace
