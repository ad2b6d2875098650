/*
 * Tests CRC16 and CRC32 against known check values and their first table entries. CRC16 is also
 * compared with a slow bit-at-a-time reference over many lengths and start offsets, so any
 * multi-byte stepping inside CRC16 is exercised at its edges.
 */
#include "foundation/utils/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(CrcTest, KnownCheckValues) {
  struct Case {
    const char* data;
    unsigned length;
    int crc16;
    unsigned crc32;
  } cases[] = {
      {"123456789", 9, 0x29B1, 0xCBF43926u},
      {"\0", 1, 0xE1F0, 0xD202EF8Du},
      {"A", 1, 0xB915, 0xD3D99E8Bu},
      {"The quick brown fox jumps over the lazy dog", 43, 0x8FDD, 0x414FA339u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utils::CRC16(c.data, c.length), c.crc16) << c.data;
    EXPECT_EQ(utils::CRC32(c.data, c.length), c.crc32) << c.data;
  }
}

// Bit at a time, straight from the polynomial.
int BitwiseCrc16(const unsigned char* p, size_t n) {
  // The reference starts from 0xFFFF and feeds each byte into the top of the register. It uses
  // 0x1021 with no reflection and applies no final XOR.
  uint32_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint32_t>(p[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
    // Shifting can carry into bit 16. Masking once per byte is enough because only bit 15 decides
    // each step.
    crc &= 0xFFFF;
  }
  return static_cast<int>(crc);
}

// Every length around the sixteen-byte steps and every start alignment, over
// bytes that vary within each step.
TEST(CrcTest, Crc16AgreesWithBitwiseAtEveryLengthAndAlignment) {
  unsigned char bytes[64 + 8];
  // 167 is odd, so i*167+13 differs for every i below 256, and no two of the 72 bytes are equal.
  for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<unsigned char>(i * 167u + 13u);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (unsigned length = 1; length <= 64; ++length) {
      EXPECT_EQ(BitwiseCrc16(bytes + offset, length), utils::CRC16(bytes + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
}

// Long inputs take the wider steps: every length around their sizes, frame
// sizes and every start alignment.
TEST(CrcTest, Crc16AgreesWithBitwiseOnLongInputs) {
  std::vector<unsigned char> bytes(100000 + 16);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  std::vector<unsigned> lengths;
  for (unsigned n = 60; n <= 300; ++n) lengths.push_back(n);
  for (unsigned n : {1024u, 2048u - 8u, 65529u, 65535u, 100000u}) lengths.push_back(n);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (unsigned length : lengths) {
      // ASSERT stops at the first mismatch, so one fault does not print a failure for each of the
      // 16 offsets times 246 lengths.
      ASSERT_EQ(BitwiseCrc16(bytes.data() + offset, length),
                utils::CRC16(bytes.data() + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(CrcTest, EmptyInputIsNotRead) {
  // With zero length nothing is read, so nullptr is accepted. CRC32 of no bytes is 0.
  EXPECT_EQ(utils::CRC16(nullptr, 0), -1);
  EXPECT_EQ(utils::CRC32(nullptr, 0), 0u);
}

TEST(CrcTest, TablesMatchTheStandardTables) {
  struct Case {
    unsigned index;
    uint16_t crc16;
    uint32_t crc32;
  } cases[] = {
      {0, 0x0000, 0x00000000u},
      {1, 0x1021, 0x77073096u},
      {128, 0x9188, 0xEDB88320u},
      {255, 0x1EF0, 0x2D02EF8Du},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utils::Crc16Table[c.index], c.crc16) << c.index;
    EXPECT_EQ(utils::Crc32Table[c.index], c.crc32) << c.index;
  }
}

}  // namespace
