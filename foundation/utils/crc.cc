#include "foundation/utils/crc.h"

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

}  // namespace

constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

int CRC16(const void* data, unsigned int length) {
  if (length == 0) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint16_t crc = 0xFFFF;
  for (unsigned int i = 0; i < length; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ Crc16Table[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

unsigned int CRC32(const void* data, unsigned int length) {
  if (length == 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned int i = 0; i < length; ++i) crc = (crc >> 8) ^ Crc32Table[(crc ^ p[i]) & 0xFF];
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace utils
