#ifndef TILLGATE_FOUNDATION_UTILS_CRC_H
#define TILLGATE_FOUNDATION_UTILS_CRC_H

#include <array>
#include <cstdint>

namespace utils {

// CRC-16/CCITT-FALSE lookup table (polynomial 0x1021, most significant bit first).
extern const std::array<uint16_t, 256> Crc16Table;
// CRC-32/ISO-HDLC lookup table (reflected polynomial 0xEDB88320).
extern const std::array<uint32_t, 256> Crc32Table;

// CRC-16/CCITT-FALSE of length bytes at data, in the low 16 bits of the
// result. Length 0 reads nothing and returns -1 (low 16 bits 0xFFFF).
int CRC16(const void* data, unsigned int length);

// CRC-32/ISO-HDLC (zlib, Ethernet) of length bytes at data. Length 0 gives 0.
unsigned int CRC32(const void* data, unsigned int length);

}  // namespace utils

#endif  // TILLGATE_FOUNDATION_UTILS_CRC_H
