/*
 * Tests for TlvBuffView, which reads a run of top-level TLV elements, and TlvBuff, which owns and
 * edits one. They also cover tlvtag_t element descriptors, tag_iterator, dumps with card data
 * masked, and CtxBuilder. A view or buffer keeps the bytes only when the whole top level parses.
 * Edits rewrite every enclosing length field and refuse invalid tags and parents that lie outside
 * the buffer. Several tests feed a buffer its own bytes while it reallocates. Capacity grows in
 * steps of 256 and stays above the length.
 */
#include "foundation/tlv/tlvbuff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/recording_log_writer.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Every recorded line as "LABEL|text".
std::vector<std::string> Labelled(test_support::ScopedLogCapture const& log) {
  std::vector<std::string> out;
  for (const test_support::LogLine& line : log.Lines()) out.push_back(line.label + "|" + line.text);
  return out;
}

Bytes Of(TlvBuffView const& v) {
  // An empty view returns null data, so the byte range is built only when the length is nonzero.
  return v.getlength() ? Bytes(v.getdata(), v.getdata() + v.getlength()) : Bytes();
}

Bytes Fill(size_t n, unsigned char b) { return Bytes(n, b); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The top level of a buffer must always re-parse to its whole length.
void ExpectWhole(TlvBuff const& b) {
  // Re-parsing the bytes as a view must keep the full length; a shorter result would mean an edit
  // left a length field wrong.
  EXPECT_EQ(b.getlength(), TlvBuffView(b.getdata(), b.getlength()).getlength());
  if (b.capacity()) {
    EXPECT_EQ(0u, b.capacity() % 256);
    // Capacity must exceed the length, so content of exactly 256 bytes needs 512.
    EXPECT_GT(b.capacity(), b.getlength());
  }
}

TEST(TlvBuffViewTest, KeepsOnlyWholeSequences) {
  struct Case {
    Bytes in;
    size_t length;
  };
  // Any top-level fault rejects the whole input, so a trailing 00 gives length 0 rather than 3. A
  // constructed value such as 3F70 02 FF FF is not parsed at this level and passes.
  const Case cases[] = {
      {{0x5A, 0x01, 0x01, 0x00}, 0},  // trailing 00 does not parse
      {{0x5A, 0x01, 0x01}, 3},
      {{0x5A, 0x05, 0x01}, 0},
      {{0x3F, 0x70, 0x02, 0xFF, 0xFF}, 5},  // only the top level is checked
      {{0x5A, 0x00, 0x1F, 0x01, 0x81, 0x01, 0x41}, 7},
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    Bytes v = c.in;
    const std::string s(c.in.begin(), c.in.end());
    const TlvBuffView views[] = {TlvBuffView(c.in.data(), c.in.size()), TlvBuffView(s),
                                 TlvBuffView(v)};
    for (const TlvBuffView& view : views) {
      EXPECT_EQ(c.length, view.getlength());
      EXPECT_EQ(c.length == 0, view.empty());
      // An empty view always has null data, whichever constructor built it.
      EXPECT_EQ(c.length == 0, view.getdata() == nullptr);
    }
    // An owning buffer keeps or rejects the same bytes as a view does.
    const TlvBuff owned(c.in.data(), c.in.size());
    EXPECT_EQ(c.length, owned.getlength());
  }
}

TEST(TlvBuffViewTest, ViewOfElementValue) {
  const Bytes prim = {0x5A, 0x01, 0x01};
  const Bytes empty = {0x3F, 0x70, 0x00};
  const Bytes nested = {0x3F, 0x70, 0x03, 0x1F, 0x01, 0x00};
  const Bytes broken = {0x3F, 0x70, 0x02, 0xFF, 0xFF};
  // A view built from a descriptor covers the element's value only when the element is constructed
  // and its value parses whole. Primitive, empty and broken elements give an empty view.
  EXPECT_TRUE(TlvBuffView(tlvtag_t::calculate(prim.data(), prim.size())).empty());
  EXPECT_TRUE(TlvBuffView(tlvtag_t::calculate(empty.data(), empty.size())).empty());
  EXPECT_TRUE(TlvBuffView(tlvtag_t::calculate(broken.data(), broken.size())).empty());
  EXPECT_TRUE(TlvBuffView(tagNULL).empty());
  const TlvBuffView v(tlvtag_t::calculate(nested.data(), nested.size()));
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x00}), Of(v));
  // The view points into the caller's bytes just past the 3F 70 03 header; it does not copy them.
  EXPECT_EQ(nested.data() + 3, v.getdata());
  // A TlvBuff built from a descriptor copies that same value into its own storage.
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x00}), Of(TlvBuff(tlvtag_t::calculate(nested.data(), 6))));
  EXPECT_TRUE(TlvBuff(tlvtag_t::calculate(prim.data(), 3)).empty());
}

TEST(TlvBuffViewTest, Lookups) {
  const Bytes in = {0x5A, 0x01, 0x01, 0x3F, 0x70, 0x03, 0x1F, 0x02,
                    0x00, 0x1F, 0x01, 0x01, 0x07, 0x1F, 0x01, 0x00};
  const TlvBuffView v(in.data(), in.size());
  ASSERT_EQ(in.size(), v.getlength());
  // get returns the first top-level match: 1F01 occurs at offsets 9 and 13, and offset 9 wins.
  const tlvtag_t first = v.get(0x1F01);
  EXPECT_EQ(in.data() + 9, first.raw);
  EXPECT_EQ(first, v.findtag(0x1F01));
  EXPECT_TRUE(v.isset(0x5A));
  EXPECT_FALSE(v.isset(0x1F02));  // only inside 3F70: not top level
  EXPECT_FALSE(v.isset(0u));
  // A tlvtag_t tests false when no element was found.
  EXPECT_FALSE(v.get(0u));
  EXPECT_FALSE(TlvBuffView().isset(0x5A));
  EXPECT_EQ(tagNULL, TlvBuffView().get(0x5A));

  // For a list, isset returns 0 when every tag is at the top level, or else the first missing tag.
  // 1F02 exists only inside 3F70, so it is reported before 9F02.
  EXPECT_EQ(0u, v.isset(DOL().add(0x5A).add(0x1F01)));
  EXPECT_EQ(0x1F02u, v.isset(DOL().add(0x1F01).add(0x1F02).add(0x9F02)));
  EXPECT_EQ(0u, v.isset(DOL()));
}

TEST(TlvBuffTest, SetReplacesInPlaceAppendAddsAnother) {
  TlvBuff b;
  EXPECT_EQ(0u, b.capacity());
  // The first edit allocates 256 bytes, and the returned descriptor points at the new element's
  // first byte in the buffer.
  const tlvtag_t e = b.set(0x1F01, "AB", 2);
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x02, 0x41, 0x42}), Of(b));
  EXPECT_EQ(256u, b.capacity());
  EXPECT_EQ(b.getdata(), e.raw);
  b.set(0x5A, "\x01", 1);
  // set replaces the first match in place. The length field goes from 02 to 03 and 5A shifts right
  // by one byte.
  const tlvtag_t r = b.set(0x1F01, "XYZ", 3);
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x03, 0x58, 0x59, 0x5A, 0x5A, 0x01, 0x01}), Of(b));
  EXPECT_EQ("XYZ", r.value<std::string>(""));
  // append always adds at the end, even when the tag exists, and get still finds the earlier
  // element.
  b.append(0x1F01, "Q", 1);
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x03, 0x58, 0x59, 0x5A, 0x5A, 0x01, 0x01, 0x1F, 0x01, 0x01, 0x51}),
            Of(b));
  EXPECT_EQ("XYZ", b.get(0x1F01).value<std::string>(""));
  // An empty value keeps the element with length 00 rather than removing it, and only the first
  // 1F01 changes.
  b.set(0x1F01, "", 0);
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x00, 0x5A, 0x01, 0x01, 0x1F, 0x01, 0x01, 0x51}), Of(b));
  ExpectWhole(b);
}

TEST(TlvBuffTest, ValueAcrossLengthFormBoundary) {
  // 127 <-> 128 bytes changes the length field from 1 to 2 bytes.
  const struct {
    size_t from, to;
    Bytes lenfield;
  } cases[] = {
      {127, 128, {0x81, 0x80}}, {128, 127, {0x7F}}, {255, 256, {0x82, 0x01, 0x00}},
      {300, 2, {0x02}},         {5, 5, {0x05}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    TlvBuff b;
    b.set(0x5A, "\x01", 1);
    // 1F01 sits between two other elements so that a change in the size of its length field must
    // move 9F02 while keeping 5A in place.
    b.set(0x1F01, Fill(c.from, 0xA1).data(), c.from);
    b.set(0x9F02, "\x02\x03", 2);
    const size_t before = b.getlength();
    const tlvtag_t e = b.set(0x1F01, Fill(c.to, 0xB2).data(), c.to);
    const Bytes expected = Cat({{0x5A, 0x01, 0x01, 0x1F, 0x01},
                                c.lenfield,
                                Fill(c.to, 0xB2),
                                {0x9F, 0x02, 0x02, 0x02, 0x03}});
    EXPECT_EQ(expected, Of(b));
    EXPECT_EQ(before + expected.size() - before, b.getlength());
    // Offset 3 skips 5A 01 01; the descriptor points at the replaced element's new position.
    EXPECT_EQ(b.getdata() + 3, e.raw);
    // length is the value's length; the whole element's size is held in size, which is used
    // further down.
    EXPECT_EQ(c.to, e.length);
    ExpectWhole(b);
  }
}

TEST(TlvBuffTest, TypedSetters) {
  TlvBuff b;
  // An int is written as four little-endian bytes, so -1 gives FF FF FF FF and 1 gives 01 00 00
  // 00.
  b.set<int>(0x1F03, -1);
  EXPECT_EQ((Bytes{0x1F, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}), Of(b));
  b.set<int>(0x1F03, 1);
  EXPECT_EQ((Bytes{0x1F, 0x03, 0x04, 0x01, 0x00, 0x00, 0x00}), Of(b));
  EXPECT_EQ(1, b.get(0x1F03).value<int>(0));
  b.set<int>(0x1F03, 0x12345678);
  EXPECT_EQ(0x12345678, b.get(0x1F03).value<int>(0));
  // An empty std::string stores a value of length 0, keeping the element.
  b.set<std::string>(0x1F03, std::string());
  EXPECT_EQ((Bytes{0x1F, 0x03, 0x00}), Of(b));
  b.set<unsigned char>(0x5A, 0xC3);
  // A std::string is stored without a terminator, so "hi" has length 02.
  b.append<std::string>(0x5A, "hi");
  EXPECT_EQ((Bytes{0x1F, 0x03, 0x00, 0x5A, 0x01, 0xC3, 0x5A, 0x02, 'h', 'i'}), Of(b));

  TlvBuff inner;
  inner.set(0x1F01, "A", 1);
  TlvBuff outer;
  // data_buffer hands over the inner buffer's bytes as a value, which nests 1F01 inside 3F70. The
  // two-argument constructor builds the same single element.
  outer.set(0x3F70, TlvBuff::data_buffer(inner));
  EXPECT_EQ((Bytes{0x3F, 0x70, 0x04, 0x1F, 0x01, 0x01, 0x41}), Of(outer));
  EXPECT_EQ(Of(outer), Of(TlvBuff(0x3F70, TlvBuff::data_buffer(inner))));
}

TEST(TlvBuffTest, InvalidTagsChangeNothing) {
  TlvBuff b;
  // 0 is no tag, 0x1F announces bytes that never follow, and 0x5F80 ends on a byte with 0x80. Each
  // call returns a false descriptor and the bytes stay the same, whether or not a parent is given.
  b.set(0x3F70, nullptr, 0);
  const Bytes before = Of(b);
  const tlvtag_t parent = b.get(0x3F70);
  EXPECT_FALSE(b.set(0u, "A", 1));
  EXPECT_FALSE(b.set(0x1F, "A", 1));
  EXPECT_FALSE(b.append(0x5F80, "A", 1));
  EXPECT_FALSE(b.append(parent, 0x1F, "A", 1));
  EXPECT_FALSE(b.set(parent, 0u, "A", 1));
  EXPECT_FALSE(b.set<int>(0x1F, 4));
  EXPECT_EQ(before, Of(b));
}

TEST(TlvBuffTest, NestedAppendGrowsEveryEnclosingLength) {
  TlvBuff b;
  b.set(0x3F70, nullptr, 0);
  const Bytes value = Fill(128, 0x41);
  // The child is 1F 01 81 80 followed by 128 bytes, 132 in all, so the parent's length becomes 81
  // 84 and the total is 4 + 132 = 136.
  const tlvtag_t child = b.append(b.get(0x3F70), 0x1F01, value.data(), value.size());
  EXPECT_EQ(136u, b.getlength());
  EXPECT_EQ(Cat({{0x3F, 0x70, 0x81, 0x84, 0x1F, 0x01, 0x81, 0x80}, value}), Of(b));
  EXPECT_EQ(132u, b.get(0x3F70).length);
  // The child starts just after the parent's four-byte header.
  EXPECT_EQ(b.getdata() + 4, child.raw);
  EXPECT_EQ(value, child.value<Bytes>(Bytes()));

  // Two levels: 3F70 { 3F71 { 1F02 } } 5A, child appended into 3F71.
  TlvBuff d;
  d.set(0x3F70, nullptr, 0);
  // append returns the new child's descriptor, which can then serve as the parent for the next
  // level.
  const tlvtag_t mid = d.append(d.get(0x3F70), 0x3F71, nullptr, 0);
  d.append(mid, 0x1F02, "\x09", 1);
  d.set(0x5A, "\x05", 1);
  ASSERT_EQ((Bytes{0x3F, 0x70, 0x07, 0x3F, 0x71, 0x04, 0x1F, 0x02, 0x01, 0x09, 0x5A, 0x01, 0x05}),
            Of(d));
  // The nested parent is found by looking inside 3F70 through a view over its value.
  const tlvtag_t deep =
      d.append(TlvBuffView(d.get(0x3F70)).get(0x3F71), 0x1F01, value.data(), value.size());
  // 3F71 now holds 4 + 132 = 136 (81 88), and 3F70 holds 4 + 136 = 140 (81 8C), so both length
  // fields changed from one byte to two.
  EXPECT_EQ(Cat({{0x3F, 0x70, 0x81, 0x8C, 0x3F, 0x71, 0x81, 0x88, 0x1F, 0x02, 0x01, 0x09, 0x1F,
                  0x01, 0x81, 0x80},
                 value,
                 {0x5A, 0x01, 0x05}}),
            Of(d));
  EXPECT_EQ(0x1F01u, deep.tag);
  // 12 = the 3F70 header (4) + the 3F71 header (4) + 1F 02 01 09 (4).
  EXPECT_EQ(d.getdata() + 12, deep.raw);
  ExpectWhole(d);

  // Erasing it again shrinks both length fields back.
  d.erase(deep);
  EXPECT_EQ((Bytes{0x3F, 0x70, 0x07, 0x3F, 0x71, 0x04, 0x1F, 0x02, 0x01, 0x09, 0x5A, 0x01, 0x05}),
            Of(d));
}

TEST(TlvBuffTest, NestedSetReplacesOrAppendsChild) {
  TlvBuff b;
  b.set(0x3F70, nullptr, 0);
  b.append(b.get(0x3F70), 0x1F01, "A", 1);
  b.append(b.get(0x3F70), 0x1F02, "B", 1);
  b.set(0x5A, "Z", 1);
  // set under a parent replaces that parent's first matching child, and 3F70's length grows from
  // 08 to 09.
  const tlvtag_t r = b.set(b.get(0x3F70), 0x1F01, "XY", 2);
  EXPECT_EQ(
      (Bytes{0x3F, 0x70, 0x09, 0x1F, 0x01, 0x02, 'X', 'Y', 0x1F, 0x02, 0x01, 'B', 0x5A, 0x01, 'Z'}),
      Of(b));
  EXPECT_EQ(b.getdata() + 3, r.raw);
  // A child not yet present is appended at the end of the parent's value, ahead of the next
  // top-level element 5A.
  b.set(b.get(0x3F70), 0x1F03, "C", 1);
  EXPECT_EQ((Bytes{0x3F, 0x70, 0x0D, 0x1F, 0x01, 0x02, 'X', 'Y', 0x1F, 0x02, 0x01, 'B', 0x1F, 0x03,
                   0x01, 'C', 0x5A, 0x01, 'Z'}),
            Of(b));

  // Replace a nested value by descriptor, across the 127/128 boundary.
  const tlvtag_t x = TlvBuffView(b.get(0x3F70)).get(0x1F02);
  const Bytes big = Fill(200, 0x33);
  // Setting through a descriptor replaces that element's value wherever it sits. At 200 bytes,
  // 1F02's length field becomes 81 C8.
  const tlvtag_t rx = b.set(x, big.data(), big.size());
  EXPECT_EQ(0x1F02u, rx.tag);
  EXPECT_EQ(big, rx.value<Bytes>(Bytes()));
  // size counts the whole element: 2 tag bytes, 2 length bytes, then children of 5, 204 and 4
  // bytes.
  EXPECT_EQ(2u + 2u + 5u + 204u + 4u, b.get(0x3F70).size);
  EXPECT_EQ("Z", b.get(0x5A).value<std::string>(""));
  ExpectWhole(b);
}

TEST(TlvBuffTest, ForeignOrPrimitiveParentsAreRefused) {
  TlvBuff b;
  b.set(0x3F70, nullptr, 0);
  b.set(0x5A, "A", 1);
  // The copy holds the same bytes at another address, so its descriptors point outside b.
  const TlvBuff other(b);  // same bytes elsewhere
  const Bytes before = Of(b);
  EXPECT_FALSE(b.append(other.get(0x3F70), 0x1F01, "A", 1));
  EXPECT_FALSE(b.set(other.get(0x3F70), 0x1F01, "A", 1));
  EXPECT_FALSE(b.set(other.get(0x5A), "B", 1));
  EXPECT_FALSE(b.append(b.get(0x5A), 0x1F01, "A", 1));
  // A descriptor made from a tag and a length, rather than from bytes inside b, is refused too.
  EXPECT_FALSE(b.set(tlvtag_t::calculate(0x5A, 1), "B", 1));
  // Erasing through a foreign or null descriptor does nothing.
  b.erase(other.get(0x5A));
  b.erase(tagNULL);
  EXPECT_EQ(before, Of(b));
}

TEST(TlvBuffTest, Erase) {
  TlvBuff b;
  b.append(0x1F01, "1", 1);
  b.append(0x5A, "2", 1);
  b.append(0x1F01, "3", 1);
  // Erasing by tag removes only the first match, so the later 1F01 "3" remains.
  b.erase(0x1F01);
  EXPECT_EQ((Bytes{0x5A, 0x01, '2', 0x1F, 0x01, 0x01, '3'}), Of(b));
  b.erase(0x9F01);
  EXPECT_EQ(7u, b.getlength());

  TlvBuff n;
  n.set(0x3F70, nullptr, 0);
  n.append(n.get(0x3F70), 0x1F01, "A", 1);
  n.erase(TlvBuffView(n.get(0x3F70)).get(0x1F01));
  EXPECT_EQ((Bytes{0x3F, 0x70, 0x00}), Of(n));

  TlvBuff l;
  l.append(0x5A, "1", 1);
  l.append(0x1F01, "2", 1);
  l.append(0x5A, "3", 1);
  // Tags in the list that are absent, such as 9F02, are skipped, and the three elements are all
  // gone.
  l.erase(DOL().add(0x5A).add(0x9F02).add(0x5A).add(0x1F01).add(0x1F01));
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(256u, l.capacity());  // erase keeps the storage
}

TEST(TlvBuffTest, CapacityGrowsInStepsOf256) {
  TlvBuff b;
  // 246 is above 127, so the length field takes two bytes.
  b.set(0x1F01, Fill(246, 0).data(), 246);  // 2 + 2 + 246 = 250
  EXPECT_EQ(250u, b.getlength());
  EXPECT_EQ(256u, b.capacity());
  // 260 bytes no longer fit in 256, so the capacity grows by one step to 512.
  b.append(0x1F02, Fill(7, 0).data(), 7);  // 10 bytes
  EXPECT_EQ(260u, b.getlength());
  EXPECT_EQ(512u, b.capacity());
  TlvBuff exact;
  exact.set(0x1F01, Fill(252, 0).data(), 252);  // exactly 256 bytes
  EXPECT_EQ(512u, exact.capacity());
  // clear, unlike erase, frees the storage.
  b.clear();
  EXPECT_EQ(0u, b.capacity());
  EXPECT_EQ(nullptr, b.getdata());
}

TEST(TlvBuffTest, NullSourceReservesValue) {
  TlvBuff b;
  // A null source with a nonzero size reserves a zero-filled value that can be written through the
  // returned descriptor.
  const tlvtag_t e = b.set(0x1F01, nullptr, 3);
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x03, 0, 0, 0}), Of(b));
  std::memcpy(const_cast<unsigned char*>(e.value()), "abc", 3);
  EXPECT_EQ("abc", b.get(0x1F01).value<std::string>(""));
}

TEST(TlvBuffTest, SourceInsideTheSameBuffer) {
  // Each edit copies from the buffer itself while it grows past its capacity.
  TlvBuff b;
  b.set(0x1F01, Fill(200, 0x11).data(), 200);
  b.set(0x5A, Fill(40, 0x22).data(), 40);
  // 1F01 takes 204 bytes and 5A takes 42, 246 in all, so any copy of 1F01 passes 256 and forces a
  // reallocation while the source still points into the old storage.
  ASSERT_EQ(256u, b.capacity());

  TlvBuff grow(b);
  // Appending a descriptor copies the whole element to the end of this buffer.
  grow.append(grow.get(0x1F01));
  // next() moves to the following element and returns false past the last one, and -> gives the
  // current element.
  tag_iterator it = grow.iterator();
  std::vector<uint32_t> tags;
  while (it.next()) {
    tags.push_back(it->tag);
    if (it->tag == 0x1F01) {
      EXPECT_EQ(Fill(200, 0x11), it->value<Bytes>({}));
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{0x1F01, 0x5A, 0x1F01}), tags);

  TlvBuff self(b);
  const tlvtag_t big = self.get(0x1F01);
  // The source lies inside the same buffer, and the growth to 204 + 204 bytes reallocates it.
  self.set(0x5A, big.value(), big.length);  // 5A grows from 40 to 200 bytes
  EXPECT_EQ(Fill(200, 0x11), self.get(0x5A).value<Bytes>({}));

  TlvBuff twice(b);
  // Appending the buffer to itself must copy the original contents once, giving them twice.
  twice.appendto(twice);
  EXPECT_EQ(Cat({Of(b), Of(b)}), Of(twice));

  TlvBuff again(b);
  // Assigning a view of the buffer's own bytes, and setdata on its own pointer, must leave the
  // content unchanged.
  again = TlvBuffView(again.getdata(), again.getlength());
  EXPECT_EQ(Of(b), Of(again));
  again.setdata(again.getdata(), again.getlength());
  EXPECT_EQ(Of(b), Of(again));

  TlvBuff nested;
  nested.set(0x3F70, nullptr, 0);
  nested.set(0x1F05, Fill(130, 0x44).data(), 130);
  // The insertion point inside 3F70 lies before 1F05, so the source bytes shift while they are
  // being copied into the parent.
  nested.append(nested.get(0x3F70), nested.get(0x1F05));
  EXPECT_EQ(Fill(130, 0x44), TlvBuffView(nested.get(0x3F70)).get(0x1F05).value<Bytes>({}));

  TlvBuff copyself(b);
  copyself.append(0x1F01, "new", 3);
  copyself.copyto(copyself);  // last 1F01 wins over the first
  EXPECT_EQ("new", copyself.get(0x1F01).value<std::string>(""));
  ExpectWhole(copyself);
}

TEST(TlvBuffTest, CopyAndAppendBetweenBuffers) {
  TlvBuff src;
  src.append(0x5A, "a", 1);
  src.append(0x1F01, "b", 1);
  src.append(0x1F02, "c", 1);

  TlvBuff dst;
  dst.append(0x1F02, "x", 1);
  dst.append(0x9F01, "y", 1);
  // Tags already in dst are replaced in place, so 1F02 keeps the first position; new tags are
  // appended in src order.
  src.copyto(dst);
  EXPECT_EQ(
      (Bytes{0x1F, 0x02, 0x01, 'c', 0x9F, 0x01, 0x01, 'y', 0x5A, 0x01, 'a', 0x1F, 0x01, 0x01, 'b'}),
      Of(dst));

  TlvBuff one;
  // The returned descriptor points into dst, and a tag missing from src gives a false result.
  EXPECT_EQ("b", src.copyto(0x1F01, one).value<std::string>(""));
  EXPECT_FALSE(src.copyto(0x9F09, one));
  // The three-argument form stores 5A's value under 1F01, replacing "b"; a target tag of 0 is
  // refused.
  EXPECT_EQ("a", src.copyto(0x5A, 0x1F01, one).value<std::string>(""));
  EXPECT_FALSE(src.copyto(0x5A, 0u, one));
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x01, 'a'}), Of(one));
  EXPECT_EQ("a", src.appendto(0x5A, one).value<std::string>(""));
  // Appending always adds another element, so one ends with 1F01 twice.
  EXPECT_EQ("c", src.appendto(0x1F02, 0x1F01, one).value<std::string>(""));
  EXPECT_FALSE(src.appendto(0x1F02, 0u, one));
  EXPECT_FALSE(src.appendto(0x9F09, one));
  EXPECT_EQ((Bytes{0x1F, 0x01, 0x01, 'a', 0x5A, 0x01, 'a', 0x1F, 0x01, 0x01, 'c'}), Of(one));

  TlvBuff listed;
  listed.append(0x1F02, "z", 1);
  const DOL list = DOL().add(0x1F02).add(0x9F09).add(0x5A);
  // Only listed tags are copied: 9F09 is skipped as absent, and 1F02 is replaced in place.
  src.copyto(list, listed);
  EXPECT_EQ((Bytes{0x1F, 0x02, 0x01, 'c', 0x5A, 0x01, 'a'}), Of(listed));
  src.appendto(list, listed);
  EXPECT_EQ((Bytes{0x1F, 0x02, 0x01, 'c', 0x5A, 0x01, 'a', 0x1F, 0x02, 0x01, 'c', 0x5A, 0x01, 'a'}),
            Of(listed));

  TlvBuff whole;
  whole.append(0x5A, "q", 1);
  src.appendto(whole);
  EXPECT_EQ(Cat({{0x5A, 0x01, 'q'}, Of(src)}), Of(whole));
  // An empty view appends nothing, leaving the 3 + 11 bytes.
  TlvBuffView().appendto(whole);
  EXPECT_EQ(14u, whole.getlength());
}

TEST(TlvBuffTest, CopiesAreIndependentAndMoveSwaps) {
  TlvBuff a;
  a.set(0x5A, "1", 1);
  TlvBuff b(a);
  TlvBuff c;
  c = a;
  a.set(0x5A, "2", 1);
  EXPECT_EQ("1", b.get(0x5A).value<std::string>(""));
  EXPECT_EQ("1", c.get(0x5A).value<std::string>(""));
  // A copy has its own storage, so changing a leaves b and c as they were.
  EXPECT_NE(a.getdata(), b.getdata());
  // Self-assignment must keep the content.
  c = c;
  EXPECT_EQ("1", c.get(0x5A).value<std::string>(""));

  TlvBuff d;
  d.set(0x1F01, "dd", 2);
  // move swaps contents: a takes d's element and d takes a's.
  a.move(d);
  EXPECT_EQ("dd", a.get(0x1F01).value<std::string>(""));
  EXPECT_EQ("2", d.get(0x5A).value<std::string>(""));
  EXPECT_FALSE(a.isset(0x5A));

  TlvBuff bad;
  bad.set(0x5A, "x", 1);
  // A source that is not a whole sequence empties the buffer and releases its storage.
  bad.setdata("\x5A\x05", 2);  // not a whole sequence: wiped and empty
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(0u, bad.capacity());
  bad.setdata(std::string("\x5A\x01\x07", 3));
  EXPECT_EQ(7, bad.get(0x5A).value<unsigned char>(0));
  // setdata from a descriptor takes the element's value as a sequence, which a primitive does not
  // provide.
  bad.setdata(bad.get(0x5A));  // primitive: cleared
  EXPECT_TRUE(bad.empty());
}

TEST(TlvBuffTest, DumpAtTraceLevel) {
  const std::string rule(77, '=');
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_DEBUG);
    // The dump writes only at TRACE level; a capture at DEBUG records no lines.
    TlvBuffView().dump();
    EXPECT_TRUE(log.Lines().empty());
  }
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
    TlvBuffView().dump();
    const std::vector<std::string> expected = {"TRACE|" + rule,
                                               "TRACE|Context dump (length: 0): ", "TRACE|" + rule};
    EXPECT_EQ(expected, Labelled(log));
  }
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
    const Bytes in = {0x3F, 0x70, 0x05, 0x1F, 0x01, 0x02, 0x41, 0x42, 0x5A, 0x00};
    TlvBuffView(in.data(), in.size()).dump();
    char row[128];
    // The value row is indented 8, four more than its tag line. The hex is padded to 70 columns
    // before the characters.
    std::snprintf(row, sizeof(row), "%-70s%s", "        41 42 ", "AB");
    const std::vector<std::string> expected = {
        "TRACE|" + rule,       "TRACE|Context dump (length: 10): ", "TRACE|3F70 (5):",
        "TRACE|    1F01 (2):", std::string("TRACE|") + row,         "TRACE|5A (0):",
        "TRACE|" + rule,
    };
    EXPECT_EQ(expected, Labelled(log));
  }
}

// A hex row as tracelog::Dump writes it: indent, "XX " per byte, characters.
std::string Row(unsigned indent, std::string const& hex, std::string const& chars) {
  // Builds the expected TRACE line for one value row at the given indent.
  char row[256];
  std::snprintf(row, sizeof(row), "%-70s%s", (std::string(indent, ' ') + hex).c_str(),
                chars.c_str());
  return std::string("TRACE|") + row;
}

TEST(TlvBuffTest, DumpMasksCardDataAtAnyDepth) {
  const struct {
    const char* name;
    Bytes element;
    std::string hex;  // the value's row
    std::string chars;
  } cases[] = {
      {"packed card number",
       {0x5A, 0x08, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56},
       "12 34 56 ** ** ** 34 56 ",
       ".4V***4V"},
      {"packed, 15 digits and an F pad",
       {0x5A, 0x08, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x5F},
       "12 34 56 ** ** *2 34 5F ",
       ".4V***4_"},
      {"packed, 10 digits hide nothing",
       {0x5A, 0x05, 0x12, 0x34, 0x56, 0x78, 0x90},
       "12 34 56 78 90 ",
       ".4Vx."},
      {"card number as text",
       Cat({{0x1F, 0x80, 0x34, 0x10},
            Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6'}}),
       "31 32 33 34 35 36 ** ** ** ** ** ** 33 34 35 36 ", "123456******3456"},
      {"hashed card number",
       Cat({{0x1F, 0x80, 0x59, 0x0B},
            Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}}),
       "41 42 43 44 45 46 ** 48 49 4A 4B ", "ABCDEF*HIJK"},
      {"expiry date", {0x5F, 0x24, 0x03, 0x25, 0x12, 0x31}, "** ** ** ", "***"},
      {"cardholder", {0x5F, 0x20, 0x04, 'I', 'V', 'A', 'N'}, "** ** ** ** ", "****"},
      {"track 1", {0x56, 0x03, 'B', '4', '1'}, "** ** ** ", "***"},
      {"track 2 equivalent", {0x57, 0x03, 0x41, 0x11, 0xD2}, "** ** ** ", "***"},
      {"track 2", {0x9F, 0x6B, 0x02, 0x41, 0x11}, "** ** ", "**"},
      {"other data stays", {0x1F, 0x01, 0x02, 0x41, 0x42}, "41 42 ", "AB"},
      {"a card number inside a dialog title",
       Cat({{0x1F, 0x53, 0x10},
            Bytes{'4', '0', '0', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '0'}}),
       "34 30 30 30 31 32 ** ** ** ** ** ** 39 30 31 30 ", "400012******9010"},
      {"a word of packed digits stays",
       Cat({{0x1F, 0x53, 0x08}, Bytes{'P', 'U', 'R', 'C', 'H', 'A', 'S', 'E'}}),
       "50 55 52 43 48 41 53 45 ", "PURCHASE"},
      {"packed card number in another element",
       {0xDF, 0x01, 0x08, 0x40, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x99},
       "40 00 00 ** ** ** 78 99 ",
       "@..***x."},
      {"an amount stays",
       {0x1F, 0x80, 0x26, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00},
       "00 00 00 01 00 00 ",
       "......"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nested two levels deep: 3F70 { 3F71 { element } }.
    const Bytes inner =
        Cat({{0x3F, 0x71, static_cast<unsigned char>(c.element.size())}, c.element});
    // Lengths fit in one byte here, so the dump has seven lines: rule, header, 3F70, 3F71, the
    // element's tag line, its value row and rule.
    const Bytes in = Cat({{0x3F, 0x70, static_cast<unsigned char>(inner.size())}, inner});
    test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
    TlvBuffView(in.data(), in.size()).dump();
    const std::vector<std::string> lines = Labelled(log);
    ASSERT_EQ(7u, lines.size());
    // At the third level the value row is indented 12.
    EXPECT_EQ(Row(12, c.hex, c.chars), lines[5]);
  }
}

TEST(TlvBuffTest, DumpOfBytesUnderAHeader) {
  const Bytes context = {0x3F, 0x70, 0x05, 0x5F, 0x20, 0x02, 'I', 'V'};
  // Runs past its end: not elements, yet the name in it is hidden.
  const Bytes raw = {0x5F, 0x20, 0x05, 'I', 'V'};
  test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
  // With a header, the header line comes first. The bytes of RAW do not parse as a sequence, so
  // they appear as one raw row at indent 4 with the cardholder name still hidden.
  TlvBuffView::dump("RECV <-", context.data(), context.size());
  TlvBuffView::dump("RAW", raw.data(), raw.size());
  const std::string rule = "TRACE|" + std::string(77, '=');
  const std::vector<std::string> expected = {
      "TRACE|RECV <-",
      rule,
      "TRACE|Context dump (length: 8): ",
      "TRACE|3F70 (5):",
      "TRACE|    5F20 (2):",
      Row(8, "** ** ", "**"),
      rule,
      "TRACE|RAW",
      Row(4, "5F 20 05 ** ** ", "_ .**"),
  };
  EXPECT_EQ(expected, Labelled(log));

  // At DEBUG even the header line is suppressed.
  test_support::ScopedLogCapture quiet(tracelog::LEVEL_DEBUG);
  TlvBuffView::dump("RECV <-", context.data(), context.size());
  EXPECT_TRUE(quiet.Lines().empty());
}

TEST(TlvBuffTest, DumpOfDeepNestingDoesNotRecurse) {
  // 100000 nested constructed elements, each "20 84" and a 4-byte length.
  const size_t depth = 100000;
  Bytes in(depth * 6);
  for (size_t i = 0; i < depth; ++i) {
    // Each level's length covers every deeper header, so the first is 99999 * 6 = 599994.
    const size_t len = (depth - 1 - i) * 6;
    const unsigned char head[6] = {0x20,
                                   0x84,
                                   static_cast<unsigned char>(len >> 24),
                                   static_cast<unsigned char>(len >> 16),
                                   static_cast<unsigned char>(len >> 8),
                                   static_cast<unsigned char>(len)};
    std::copy(head, head + 6, in.begin() + i * 6);
  }
  test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
  TlvBuffView(in.data(), in.size()).dump();
  // Lines of 512 characters or more (deep indents) are dropped by the log.
  const std::vector<std::string> lines = Labelled(log);
  // Only the shallow levels' lines are short enough to be kept, which gives between 100 and 200
  // lines. The closing rule must still appear, proving that the walk reached its end.
  ASSERT_LT(100u, lines.size());
  EXPECT_GT(200u, lines.size());
  EXPECT_EQ("TRACE|20 (599994):", lines[2]);
  EXPECT_EQ("TRACE|    20 (599988):", lines[3]);
  EXPECT_EQ("TRACE|" + std::string(77, '='), lines.back());
}

TEST(CtxBuilderTest, BuildsNestedContext) {
  // The builder starts with a 3F70 element, and child adds elements inside the element under the
  // cursor.
  CtxBuilder cb(0x3F70);
  cb.child(0x1F01, "A", 1).child(0x1F02, TlvBuff::data_buffer(std::string("B")));
  const TlvBuff& ctx = cb;
  EXPECT_EQ((Bytes{0x3F, 0x70, 0x08, 0x1F, 0x01, 0x01, 0x41, 0x1F, 0x02, 0x01, 0x42}), Of(ctx));
  // After child, the cursor stays on the parent, at the start of the buffer.
  EXPECT_EQ(0x3F70u, cb.getcursor().tag);
  EXPECT_EQ(ctx.getdata(), cb.getcursor().raw);

  cb.add(0x5A, "Z", 1).child(0x1F03, "C", 1);  // cursor on a primitive: nothing
  EXPECT_FALSE(cb.getcursor());
  cb.child(0x1F04);
  // No child was added, so the length stays at the 11 bytes of 3F70 plus the 3 bytes of 5A.
  EXPECT_EQ(14u, cb.get().getlength());
  // add appends the top-level 3F71 at offset 14. child with a tag alone adds an empty 1F05, and a
  // descriptor copies the 5A element at offset 11 into 3F71.
  cb.add(0x3F71).child(0x1F05).child(tlvtag_t::calculate(ctx.getdata() + 11, 3));
  EXPECT_EQ((Bytes{0x3F, 0x71, 0x06, 0x1F, 0x05, 0x00, 0x5A, 0x01, 'Z'}),
            Of(TlvBuff(TlvBuffView(ctx.getdata() + 14, ctx.getlength() - 14))));
  EXPECT_EQ(0x3F71u, cb.getcursor().tag);
}

}  // namespace
