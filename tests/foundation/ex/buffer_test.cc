/*
 * Checks ex::Buffer, a byte store whose realloc only ever grows the storage and whose read
 * position, begin(), can lie past the storage start, raw(). insert copies at an offset only when
 * every byte fits, raw_insert records bytes already written into raw(), and pop_front copies out
 * from begin() and lowers the size. The cases follow a frame: payload after room for its header,
 * the header put in front, a received body read off.
 */
#include "foundation/ex/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Keeps only the count pop_front returned, so an empty result means nothing was taken.
Bytes Pop(ex::Buffer& b, size_t n) {
  Bytes out(n);
  out.resize(b.pop_front(out.data(), n));
  return out;
}

TEST(Buffer, EmptyBufferRefusesEverything) {
  ex::Buffer b;
  const unsigned char src[] = {1, 2};
  unsigned char dst[2];
  EXPECT_EQ(0u, b.capacity());
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(nullptr, b.raw());
  EXPECT_EQ(0u, b.insert(0, src, 2));
  EXPECT_EQ(0u, b.pop_front(dst, 2));
  b.resize(1);
  EXPECT_EQ(0u, b.size());
}

TEST(Buffer, ReallocOnlyGrowsAndDropsContents) {
  ex::Buffer b;
  b.realloc(8);
  unsigned char* storage = b.raw();
  const unsigned char src[] = {1, 2, 3};
  ASSERT_EQ(3u, b.insert(0, src, 3));
  // Below the capacity 8, realloc keeps the storage and the 3 bytes; 16 gives an empty buffer with
  // begin and end at raw.
  for (size_t n : {size_t(0), size_t(4), size_t(8)}) {
    b.realloc(n);
    EXPECT_EQ(storage, b.raw());
    EXPECT_EQ(8u, b.capacity());
    EXPECT_EQ(3u, b.size());
  }
  b.realloc(16);
  EXPECT_EQ(16u, b.capacity());
  EXPECT_EQ(0u, b.size());
  EXPECT_EQ(b.raw(), b.begin());
  EXPECT_EQ(b.raw(), b.end());
}

// Capacity 10: 4 + 7 = 11 copies nothing, 3 + 7 = 10 fits and size becomes 10, counting the bytes
// before the offset; SIZE_MAX + 2 wraps to 1 yet is refused.
TEST(Buffer, InsertBounds) {
  struct Case {
    size_t off, n, result, size;
  } const cases[] = {
      {4, 7, 0, 0},  {3, 7, 7, 10}, {0, 10, 10, 10},
      {10, 1, 0, 0}, {0, 0, 0, 0},  {SIZE_MAX, 2, 0, 0},  // off + n wraps around
  };
  const unsigned char src[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (auto const& c : cases) {
    ex::Buffer b;
    b.realloc(10);
    EXPECT_EQ(c.result, b.insert(c.off, src, c.n)) << c.off << "+" << c.n;
    EXPECT_EQ(c.size, b.size()) << c.off << "+" << c.n;
  }
  ex::Buffer b;
  b.realloc(10);
  EXPECT_EQ(0u, b.insert(0, nullptr, 3));
}

TEST(Buffer, FrameAssemblyHeaderInFrontOfPayload) {
  ex::Buffer b;
  b.realloc(16);
  const unsigned char payload[] = {0xA1, 0xA2, 0xA3};
  const unsigned char header[6] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  b.clear();
  ASSERT_EQ(3u, b.insert(6, payload, 3));
  EXPECT_EQ(b.raw() + 6, b.begin());
  EXPECT_EQ(9u, b.size());
  b.end()[0] = 0xC1;
  b.end()[1] = 0xC2;
  b.resize(b.size() + 2);
  // The header at 0 moves begin back to raw, and size stays 11 since 0 + 6 lies inside it.
  ASSERT_EQ(6u, b.insert(0, header, 6));
  EXPECT_EQ(b.raw(), b.begin());
  EXPECT_EQ(11u, b.size());
  EXPECT_EQ(Bytes({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xA1, 0xA2, 0xA3, 0xC1, 0xC2}),
            Bytes(b.raw(), b.raw() + b.size()));
}

TEST(Buffer, ReceiveThenPopFront) {
  ex::Buffer b;
  b.realloc(8);
  const unsigned char body[] = {1, 2, 3, 4, 5, 0xEE, 0xEF};
  std::memcpy(b.raw(), body, sizeof body);
  EXPECT_EQ(7u, b.raw_insert(0, sizeof body));
  b.resize(b.size() - 2);  // checked CRC dropped
  EXPECT_EQ(Bytes({1, 2}), Pop(b, 2));
  EXPECT_EQ(3u, b.size());
  EXPECT_EQ(3u, b.pop_front(nullptr, 3)) << "null destination skips";
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(0u, b.pop_front(nullptr, 1));
  EXPECT_EQ(0u, b.pop_front(nullptr, 0));

  std::memcpy(b.raw(), body, sizeof body);
  b.raw_insert(0, 4);
  EXPECT_EQ(Bytes({1, 2, 3, 4}), Pop(b, 100)) << "n larger than size returns size";
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(0u, Pop(b, 1).size());
}

TEST(Buffer, RawInsertCutsSizeAtCapacity) {
  ex::Buffer b;
  b.realloc(64);
  // 6 + 100 = 106 is cut to the capacity 64, yet the return is the 100 asked for.
  EXPECT_EQ(100u, b.raw_insert(6, 100));
  EXPECT_EQ(64u, b.size());
  EXPECT_EQ(b.raw() + 6, b.begin());
  EXPECT_EQ(b.raw() + 64, b.end());
  EXPECT_EQ(5u, b.raw_insert(70, 5));
  EXPECT_EQ(64u, b.size());
  EXPECT_EQ(b.raw() + 6, b.begin()) << "an offset past the capacity keeps the read position";
}

TEST(Buffer, PopFrontNeverReadsPastEnd) {
  // After insert at an offset, size counts from the storage start; reading
  // from begin must still stop at end (and inside the storage).
  ex::Buffer b;
  b.realloc(10);
  const unsigned char src[4] = {7, 8, 9, 10};
  ASSERT_EQ(4u, b.insert(6, src, 4));
  EXPECT_EQ(10u, b.size());
  // Size 6 + 4 = 10 counts from raw, yet Pop of 10 yields only the 4 bytes from begin.
  EXPECT_EQ(Bytes({7, 8, 9, 10}), Pop(b, 10));
  EXPECT_TRUE(b.empty());

  b.raw_insert(6, 4);
  b.resize(2);  // end now lies before the read position
  EXPECT_EQ(0u, Pop(b, 2).size());
}

}  // namespace
