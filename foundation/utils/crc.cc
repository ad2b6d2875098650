#include "foundation/utils/crc.h"

#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// The CRC register crc carried over n bytes at p, sixteen at a step through
// the slices, the rest one at a time.
uint32_t Crc16Sliced(uint32_t crc, const unsigned char* p, size_t n) {
  const Crc16Slices& t = kCrc16Slices;
  for (; n >= kSlices; n -= kSlices, p += kSlices) {
    crc = t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
          t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
          t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
  }
  for (; n > 0; --n, ++p) crc = ((crc << 8) ^ t[0][(crc >> 8) ^ *p]) & 0xFFFF;
  return crc;
}

// x^n modulo the CRC-16 polynomial: what a value moved n bits further on
// contributes to the CRC.
constexpr uint64_t Crc16Shift(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000u) r ^= 0x11021u;
  }
  return r;
}

// Inputs shorter than this go through the slices alone.
constexpr size_t kFoldMin = 128;

}  // namespace

// Carry-less multiplication (x86-64 with PCLMULQDQ and SSSE3): four lanes of
// sixteen bytes, each step moving a lane 512 bits on and adding the next
// block; the lanes then fold into one, and its sixteen bytes go through the
// slices, which also take the last bytes. Elsewhere the slices do it all.
#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Sixteen bytes as a 128-bit polynomial, the first byte's top bit highest.
__attribute__((target("pclmul,ssse3"))) inline __m128i Block(const unsigned char* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// The 128-bit polynomial a moved on by s bits, modulo the polynomial: k holds
// x^(s+64) mod P in its high half and x^s mod P in its low half. The result
// is below 80 bits.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// REQUIRES: n >= 64.
__attribute__((target("pclmul,ssse3"))) uint32_t Crc16Folded(uint32_t crc, const unsigned char* p,
                                                             size_t n) {
  static constexpr uint64_t k[8] = {
      Crc16Shift(512 + 64), Crc16Shift(512), Crc16Shift(384 + 64), Crc16Shift(384),
      Crc16Shift(256 + 64), Crc16Shift(256), Crc16Shift(128 + 64), Crc16Shift(128)};
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(k[0]), static_cast<long long>(k[1]));
  const __m128i k384 = _mm_set_epi64x(static_cast<long long>(k[2]), static_cast<long long>(k[3]));
  const __m128i k256 = _mm_set_epi64x(static_cast<long long>(k[4]), static_cast<long long>(k[5]));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(k[6]), static_cast<long long>(k[7]));
  // The register enters as the top sixteen bits of the first block.
  __m128i a0 =
      _mm_xor_si128(Block(p), _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0));
  __m128i a1 = Block(p + 16), a2 = Block(p + 32), a3 = Block(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    a0 = _mm_xor_si128(Fold(a0, k512), Block(p));
    a1 = _mm_xor_si128(Fold(a1, k512), Block(p + 16));
    a2 = _mm_xor_si128(Fold(a2, k512), Block(p + 32));
    a3 = _mm_xor_si128(Fold(a3, k512), Block(p + 48));
  }
  __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(a0, k384), Fold(a1, k256)),
                            _mm_xor_si128(Fold(a2, k128), a3));
  for (; n >= 16; p += 16, n -= 16) a = _mm_xor_si128(Fold(a, k128), Block(p));
  // The CRC of the folded bytes from 0 is the register after the whole blocks.
  unsigned char folded[16];
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(a, reverse));
  return Crc16Sliced(Crc16Sliced(0, folded, sizeof folded), p, n);
}

bool CanFold() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

}  // namespace
#else
namespace {

uint32_t Crc16Folded(uint32_t crc, const unsigned char* p, size_t n) {
  return Crc16Sliced(crc, p, n);
}

bool CanFold() { return false; }

}  // namespace
#endif

constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

int CRC16(const void* data, unsigned int length) {
  if (length == 0) return -1;
  static const bool can_fold = CanFold();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const uint32_t crc = can_fold && length >= kFoldMin ? Crc16Folded(0xFFFF, p, length)
                                                      : Crc16Sliced(0xFFFF, p, length);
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
