#include "foundation/utils/crc.h"

#include <cstddef>

namespace utils {

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}

// Slice k: the CRC of one byte followed by k zero bytes, from 0. Sixteen
// slices fold sixteen bytes per step; the chain from one step to the next is
// then one table read per sixteen bytes instead of one per byte.
constexpr size_t kSlices = 16;
typedef std::array<std::array<uint16_t, 256>, kSlices> Crc16Slices;

constexpr Crc16Slices MakeCrc16Slices() {
  Crc16Slices slices{};
  slices[0] = MakeCrc16Table();
  for (size_t k = 1; k < kSlices; ++k) {
    for (size_t i = 0; i < 256; ++i) {
      const uint16_t prev = slices[k - 1][i];
      slices[k][i] = static_cast<uint16_t>((prev << 8) ^ slices[0][prev >> 8]);
    }
  }
  return slices;
}

constexpr Crc16Slices kCrc16Slices = MakeCrc16Slices();

}  // namespace

constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

int CRC16(const void* data, unsigned int length) {
  if (length == 0) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const Crc16Slices& t = kCrc16Slices;
  uint32_t crc = 0xFFFF;
  for (; length >= kSlices; length -= kSlices, p += kSlices) {
    crc = t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
          t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
          t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
  }
  for (; length > 0; --length, ++p) crc = ((crc << 8) ^ Crc16Table[(crc >> 8) ^ *p]) & 0xFFFF;
  return static_cast<int>(crc);
}

unsigned int CRC32(const void* data, unsigned int length) {
  if (length == 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned int i = 0; i < length; ++i) crc = (crc >> 8) ^ Crc32Table[(crc ^ p[i]) & 0xFF];
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace utils
