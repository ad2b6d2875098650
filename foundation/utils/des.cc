#include "foundation/utils/des.h"

#include <cstddef>
#include <cstdint>

namespace ex {
namespace {

// Tables of FIPS 46-3. Bit numbers count from 1 at the most significant bit.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr size_t kBlock = 8;

// out bit i = in bit table[i]; in has in_bits bits, out has n bits.
constexpr uint64_t Permute(uint64_t in, unsigned in_bits, const uint8_t* table, unsigned n) {
  uint64_t out = 0;
  for (unsigned i = 0; i < n; ++i) out = (out << 1) | ((in >> (in_bits - table[i])) & 1u);
  return out;
}

constexpr uint32_t RotateRight(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// The halves of a block are kept rotated right by 3 bits between the initial
// and the final permutation, so that the expansion's even 6-bit groups sit at
// bits 24, 16, 8 and 0 of a half and the odd ones at the same places of the
// half rotated right by 4 more.
constexpr unsigned kRotation = 3;

// Each S-box followed by P, indexed by its 6 input bits in expansion order,
// rotated like the halves.
struct SpTables {
  uint32_t sp[8][64];
};

constexpr SpTables MakeSpTables() {
  SpTables t{};
  for (unsigned box = 0; box < 8; ++box) {
    for (unsigned v = 0; v < 64; ++v) {
      const unsigned row = ((v >> 4) & 2u) | (v & 1u);
      const unsigned col = (v >> 1) & 0x0Fu;
      const uint64_t s = static_cast<uint64_t>(kS[box][row * 16 + col]) << (28 - 4 * box);
      t.sp[box][v] = RotateRight(static_cast<uint32_t>(Permute(s, 32, kP, 32)), kRotation);
    }
  }
  return t;
}

constexpr SpTables kSp = MakeSpTables();

// Exchanges the bits of mask in b with the bits of mask << shift in a.
inline void SwapBits(uint32_t& a, uint32_t& b, unsigned shift, uint32_t mask) {
  const uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

// The initial permutation of the block l:r, leaving rotated halves.
inline void InitialPermutation(uint32_t& l, uint32_t& r) {
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapBits(l, r, 1, 0x55555555u);
  l = RotateRight(l, kRotation);
  r = RotateRight(r, kRotation);
}

// Its inverse, the final permutation, on rotated halves.
inline void FinalPermutation(uint32_t& l, uint32_t& r) {
  l = RotateRight(l, 32 - kRotation);
  r = RotateRight(r, 32 - kRotation);
  SwapBits(l, r, 1, 0x55555555u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
}

// One round key as two words aligned with a rotated half: groups 0, 2, 4, 6
// at bits 24, 16, 8, 0 of the first, groups 7, 1, 3, 5 of the second.
struct RoundKey {
  uint32_t even;
  uint32_t odd;
};

// f(r, k) on a rotated half, the result rotated alike.
inline uint32_t Feistel(uint32_t r, RoundKey const& k) {
  const uint32_t u = r ^ k.even;
  const uint32_t v = RotateRight(r, 4) ^ k.odd;
  const uint32_t(&sp)[8][64] = kSp.sp;
  return sp[0][(u >> 24) & 0x3Fu] ^ sp[2][(u >> 16) & 0x3Fu] ^ sp[4][(u >> 8) & 0x3Fu] ^
         sp[6][u & 0x3Fu] ^ sp[7][(v >> 24) & 0x3Fu] ^ sp[1][(v >> 16) & 0x3Fu] ^
         sp[3][(v >> 8) & 0x3Fu] ^ sp[5][v & 0x3Fu];
}

uint64_t Load(const unsigned char* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < kBlock; ++i) v = (v << 8) | p[i];
  return v;
}

void Store(uint64_t v, unsigned char* p) {
  for (size_t i = kBlock; i-- > 0;) {
    p[i] = static_cast<unsigned char>(v & 0xFFu);
    v >>= 8;
  }
}

// The 16 round keys of one DES key in encryption order.
void MakeRoundKeys(const unsigned char* key, RoundKey* rk) {
  uint64_t cd = Permute(Load(key), 64, kPC1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFFu;
  uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFFu;
  for (unsigned round = 0; round < 16; ++round) {
    for (unsigned s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFFu;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFFu;
    }
    const uint64_t sub = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2, 48);
    uint32_t g[8];
    for (unsigned i = 0; i < 8; ++i) g[i] = static_cast<uint32_t>((sub >> (42 - 6 * i)) & 0x3Fu);
    rk[round].even = (g[0] << 24) | (g[2] << 16) | (g[4] << 8) | g[6];
    rk[round].odd = (g[7] << 24) | (g[1] << 16) | (g[3] << 8) | g[5];
  }
}

// The key-length dispatch: single DES, two-key or three-key EDE. The DES
// passes of one block run back to back: between two passes the final and the
// next initial permutation cancel, so each block is permuted once each way.
class Cipher {
 public:
  explicit Cipher(std::string const& key) : passes_(0) {
    const size_t n = key.size();
    if (n == 8)
      passes_ = 1;
    else if (n == 16 || n >= 24)
      passes_ = 3;
    if (passes_ == 0) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data());
    RoundKey k[3][16];
    const unsigned keys = n == 8 ? 1 : n == 16 ? 2 : 3;
    for (unsigned i = 0; i < keys; ++i) MakeRoundKeys(p + kBlock * i, k[i]);
    // Encryption: E(K1), D(K2), E(K3); K3 is K1 for two keys. Decryption
    // runs the same passes backwards with each schedule reversed.
    const unsigned third = keys == 3 ? 2 : 0;
    const unsigned order[3] = {0, 1, third};
    for (unsigned pass = 0; pass < passes_; ++pass) {
      const RoundKey* ks = k[order[pass]];
      const bool forward = pass != 1;
      for (unsigned round = 0; round < 16; ++round) {
        const RoundKey& rk = ks[forward ? round : 15 - round];
        encrypt_[pass * 16 + round] = rk;
        decrypt_[(passes_ - 1 - pass) * 16 + 15 - round] = rk;
      }
    }
  }

  bool valid() const { return passes_ != 0; }

  uint64_t Encrypt(uint64_t block) const { return Run(encrypt_, block); }
  uint64_t Decrypt(uint64_t block) const { return Run(decrypt_, block); }

 private:
  uint64_t Run(const RoundKey* keys, uint64_t block) const {
    uint32_t l = static_cast<uint32_t>(block >> 32);
    uint32_t r = static_cast<uint32_t>(block);
    InitialPermutation(l, r);
    for (unsigned pass = 0; pass < passes_; ++pass) {
      for (unsigned round = 0; round < 16; round += 2) {
        l ^= Feistel(r, keys[round]);
        r ^= Feistel(l, keys[round + 1]);
      }
      keys += 16;
      // A pass ends with the halves exchanged; the next pass starts on them so.
      const uint32_t t = l;
      l = r;
      r = t;
    }
    FinalPermutation(l, r);
    return (static_cast<uint64_t>(l) << 32) | r;
  }

  unsigned passes_;
  RoundKey encrypt_[48];
  RoundKey decrypt_[48];
};

// Block i of data, the last one zero-padded.
uint64_t GetBlock(std::string const& data, size_t i) {
  size_t pos = i * kBlock;
  size_t n = data.size() - pos;
  if (n >= kBlock) return Load(reinterpret_cast<const unsigned char*>(data.data()) + pos);
  unsigned char tail[kBlock] = {0};
  for (size_t j = 0; j < n; ++j) tail[j] = static_cast<unsigned char>(data[pos + j]);
  return Load(tail);
}

size_t BlockCount(std::string const& data) { return (data.size() + kBlock - 1) / kBlock; }

void Append(std::string& out, size_t i, uint64_t block) {
  Store(block, reinterpret_cast<unsigned char*>(&out[i * kBlock]));
}

enum class Mode { kEncrypt, kDecrypt };

std::string ECB(std::string const& key, std::string const& data, Mode mode) {
  if (data.empty()) return std::string();
  Cipher cipher(key);
  if (!cipher.valid()) return std::string();
  size_t blocks = BlockCount(data);
  std::string out(blocks * kBlock, '\0');
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t b = GetBlock(data, i);
    Append(out, i, mode == Mode::kEncrypt ? cipher.Encrypt(b) : cipher.Decrypt(b));
  }
  return out;
}

std::string CBC(std::string const& key, std::string const& iv, std::string const& data, Mode mode) {
  if (data.empty() || iv.size() != kBlock) return std::string();
  Cipher cipher(key);
  if (!cipher.valid()) return std::string();
  size_t blocks = BlockCount(data);
  std::string out(blocks * kBlock, '\0');
  uint64_t chain = Load(reinterpret_cast<const unsigned char*>(iv.data()));
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t b = GetBlock(data, i);
    if (mode == Mode::kEncrypt) {
      chain = cipher.Encrypt(b ^ chain);
      Append(out, i, chain);
    } else {
      Append(out, i, cipher.Decrypt(b) ^ chain);
      chain = b;
    }
  }
  return out;
}

}  // namespace

namespace crypt {

std::string DES::EncryptECB(std::string const& key, std::string const& data) {
  return ECB(key, data, Mode::kEncrypt);
}

std::string DES::DecryptECB(std::string const& key, std::string const& data) {
  return ECB(key, data, Mode::kDecrypt);
}

std::string DES::EncryptCBC(std::string const& key, std::string const& iv,
                            std::string const& data) {
  return CBC(key, iv, data, Mode::kEncrypt);
}

std::string DES::DecryptCBC(std::string const& key, std::string const& iv,
                            std::string const& data) {
  return CBC(key, iv, data, Mode::kDecrypt);
}

std::string DES::KCV(std::string const& key) {
  std::string block = EncryptECB(key, std::string(kBlock, '\0'));
  return block.substr(0, block.empty() ? 0 : 3);
}

}  // namespace crypt
}  // namespace ex
