#include "foundation/utils/crc.h"

#include <gtest/gtest.h>

#include <cstring>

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

TEST(CrcTest, EmptyInputIsNotRead) {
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
