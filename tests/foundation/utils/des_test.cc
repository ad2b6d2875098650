/*
 * Tests the DES helpers against known answers and against the openssl command-line tool. The key
 * length picks the variant: 8 bytes for single DES, 16 for two-key EDE, and 24 or more for
 * three-key EDE, where only the first 24 count. Other key lengths, an iv that is not 8 bytes, or
 * empty data give an empty string. Both directions pad their input with zero bytes to a multiple
 * of 8 and strip nothing, so a round trip returns the padded text. The low bit of each key byte is
 * ignored.
 */
#include "foundation/utils/des.h"

#include <gtest/gtest.h>

#include "support/hex.h"
#include "support/platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using test_support::Hex;
using test_support::ToHex;

using ex::crypt::DES;

// Published values (FIPS 46 worked example, NBS/NIST known-answer tables,
// FIPS 81 CBC example, SP 800-67 TDEA example) and two-key values produced by
// an independent implementation. An empty iv means ECB.
struct Vector {
  // Every field is hex text, turned into bytes by Hex before use.
  const char* name;
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

const Vector kVectors[] = {
    {"des worked example", "133457799BBCDFF1", "", "0123456789ABCDEF", "85E813540F0AB405"},
    {"des zero result", "0E329232EA6D0D73", "", "8787878787878787", "0000000000000000"},
    {"des variable plaintext 1", "0101010101010101", "", "8000000000000000", "95F8A5E5DD31D900"},
    {"des variable plaintext 2", "0101010101010101", "", "4000000000000000", "DD7F121CA5015619"},
    {"des cbc", "0123456789ABCDEF", "1234567890ABCDEF",
     "4E6F77206973207468652074696D6520666F7220616C6C20",
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
    {"two-key ecb", "0123456789ABCDEFFEDCBA9876543210", "", "0123456789ABCDEF", "1A4D672DCA6CB335"},
    {"two-key cbc", "0123456789ABCDEFFEDCBA9876543210", "0001020304050607",
     "4E6F77206973207468652074696D6520666F7220616C6C20",
     "4870907B7A64CB0B24FE986C4119CEE67349A29D993CA38A"},
    {"three-key ecb", "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "",
     "54686520717566636B2062726F776E20666F78206A756D70",
     "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"},
    {"three-key cbc", "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "F69F2445DF4F9B17",
     "54686520717566636B2062726F776E20666F78206A756D70",
     "A5C282BAD0DE3774BECD2E04386B589FB5057D8552FC4336"},
};

TEST(DesTest, KnownAnswersBothDirections) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    std::string key = Hex(v.key), iv = Hex(v.iv), plain = Hex(v.plain), cipher = Hex(v.cipher);
    if (iv.empty()) {
      EXPECT_EQ(ToHex(DES::EncryptECB(key, plain)), v.cipher);
      EXPECT_EQ(ToHex(DES::DecryptECB(key, cipher)), v.plain);
    } else {
      EXPECT_EQ(ToHex(DES::EncryptCBC(key, iv, plain)), v.cipher);
      EXPECT_EQ(ToHex(DES::DecryptCBC(key, iv, cipher)), v.plain);
    }
  }
}

TEST(DesTest, ParityBitsTakeNoPart) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    std::string key = Hex(v.key);
    // Flipping bit 0 of every key byte changes only the parity bits, so every vector must still
    // give its published cipher text.
    for (char& c : key) c = static_cast<char>(c ^ 1);
    std::string iv = Hex(v.iv);
    std::string got =
        iv.empty() ? DES::EncryptECB(key, Hex(v.plain)) : DES::EncryptCBC(key, iv, Hex(v.plain));
    EXPECT_EQ(ToHex(got), v.cipher);
  }
}

TEST(DesTest, RepeatedKeyPartsActAsSingleDes) {
  const std::string k = Hex("133457799BBCDFF1");
  const std::string other = Hex("0123456789ABCDEF");
  const std::string iv = Hex("1234567890ABCDEF");
  const std::string data = Hex("0123456789ABCDEF0011223344556677");
  const std::string single = DES::EncryptECB(k, data);
  // 24 bytes and more: only the first 24 count.
  for (const std::string& key : {k + k, k + k + k, k + k + k + other}) {
    SCOPED_TRACE(key.size());
    EXPECT_EQ(DES::EncryptECB(key, data), single);
    EXPECT_EQ(DES::DecryptECB(key, single), data);
    EXPECT_EQ(DES::EncryptCBC(key, iv, data), DES::EncryptCBC(k, iv, data));
  }
  // K1 K2 K1 is two-key EDE.
  EXPECT_EQ(DES::EncryptECB(k + other + k, data), DES::EncryptECB(k + other, data));
  // Two different halves must not collapse to single DES, or the checks above would prove nothing.
  EXPECT_NE(DES::EncryptECB(k + other, data), single);
}

TEST(DesTest, ThreeKeyRoundTripKeepsZeroPadding) {
  const std::string key = Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  const std::string iv = Hex("F69F2445DF4F9B17");
  const std::string data = "thirteen byte";
  // Thirteen bytes pad to sixteen, and decryption keeps the three added zero bytes.
  const std::string padded = data + std::string(3, '\0');
  EXPECT_EQ(DES::DecryptECB(key, DES::EncryptECB(key, data)), padded);
  EXPECT_EQ(DES::DecryptCBC(key, iv, DES::EncryptCBC(key, iv, data)), padded);
}

TEST(DesTest, LengthsAndPadding) {
  const std::string key = Hex("0123456789ABCDEFFEDCBA9876543210");
  const std::string iv = Hex("0001020304050607");
  const struct {
    size_t in, out;
  } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {21, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string data(c.in, '\x5A');
    std::string padded = data + std::string(c.out - c.in, '\0');
    EXPECT_EQ(DES::EncryptCBC(key, iv, data).size(), c.out);
    // Encrypting the data and encrypting it already padded must give the same bytes, which shows
    // the padding is zeros.
    EXPECT_EQ(DES::EncryptCBC(key, iv, data), DES::EncryptCBC(key, iv, padded));
    EXPECT_EQ(DES::EncryptECB(key, data), DES::EncryptECB(key, padded));
    // Decryption pads its input too and strips nothing.
    EXPECT_EQ(DES::DecryptCBC(key, iv, data).size(), c.out);
  }
}

TEST(DesTest, CbcFirstBlockWithZeroIvEqualsEcb) {
  const std::string key = Hex("0123456789ABCDEFFEDCBA9876543210");
  const std::string data = "0123456789abcdefXYZ";
  // A zero iv leaves the first block unchanged by the XOR, so its cipher text matches ECB.
  EXPECT_EQ(DES::EncryptCBC(key, std::string(8, '\0'), data).substr(0, 8),
            DES::EncryptECB(key, data).substr(0, 8));
  // Later blocks are chained.
  EXPECT_NE(DES::EncryptCBC(key, std::string(8, '\0'), data).substr(8),
            DES::EncryptECB(key, data).substr(8));
}

TEST(DesTest, BadKeyOrIvGivesEmptyResult) {
  const std::string data = "some data";
  const std::string iv(8, '\x01');
  // None of these lengths is 8, 16 or at least 24, so each key is rejected, even for a key check
  // value.
  for (size_t len : {0u, 1u, 7u, 9u, 10u, 15u, 17u, 23u}) {
    SCOPED_TRACE(len);
    std::string key(len, '\x23');
    EXPECT_EQ(DES::EncryptECB(key, data), "");
    EXPECT_EQ(DES::DecryptECB(key, data), "");
    EXPECT_EQ(DES::EncryptCBC(key, iv, data), "");
    EXPECT_EQ(DES::DecryptCBC(key, iv, data), "");
    EXPECT_EQ(DES::EncryptCBC(key, iv, "1234567"), "");
    EXPECT_EQ(DES::KCV(key), "");
  }
  const std::string key(16, '\x23');
  // With a valid two-key key, any iv length other than 8 is rejected.
  for (size_t len : {0u, 7u, 9u, 16u}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(DES::EncryptCBC(key, std::string(len, '\x01'), data), "");
    EXPECT_EQ(DES::DecryptCBC(key, std::string(len, '\x01'), data), "");
  }
  // Empty data: empty, whatever the key and iv.
  EXPECT_EQ(DES::EncryptCBC(std::string(5, 'k'), "", ""), "");
  EXPECT_EQ(DES::EncryptECB(key, ""), "");
}

TEST(DesTest, KeyCheckValue) {
  // The key check value is three bytes, shown as six hex digits.
  EXPECT_EQ(ToHex(DES::KCV(Hex("133457799BBCDFF1"))), "948A43");
  EXPECT_EQ(ToHex(DES::KCV(Hex("0123456789ABCDEFFEDCBA9876543210"))), "08D7B4");
}

// Runs `openssl enc` on input and returns its output, or false when it fails.
bool RunOpenssl(std::string const& args, std::string const& input, std::string& output) {
  // mkstemp replaces the XXXXXX with a unique name, then creates and opens the file. The output
  // path adds .out to that name.
  char in_path[] = "/tmp/des_test_in_XXXXXX";
  int fd = mkstemp(in_path);
  if (fd < 0) return false;
  bool ok = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  std::string out_path = std::string(in_path) + ".out";
  // -nopad stops openssl from adding its own padding, so the input must already be a multiple of 8
  // bytes. Its stderr is discarded.
  std::string cmd =
      "openssl enc " + args + " -nopad -in " + in_path + " -out " + out_path + " 2>/dev/null";
  // A non-zero result from std::system counts as failure, and then the output file is not read.
  ok = ok && std::system(cmd.c_str()) == 0;
  if (ok) {
    std::ifstream f(out_path, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Both files are removed whether or not the run succeeded.
  std::remove(in_path);
  std::remove(out_path.c_str());
  return ok;
}

TEST(DesTest, AgreesWithOpensslTool) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows has no openssl program here";
  // command -v fails when openssl is not found, so the test is skipped rather than failed.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not on PATH";
  const struct {
    const char* cipher;
    const char* key;
    bool cbc;
  } cases[] = {
      {"des-ede-cbc", "00112233445566778899AABBCCDDEEFF", true},
      {"des-ede3-cbc", "0F1E2D3C4B5A69788796A5B4C3D2E1F00123456789ABCDEF", true},
      {"des-ede", "F0E1D2C3B4A5968778695A4B3C2D1E0F", false},
      {"des-ede3", "89ABCDEF0123456776543210FEDCBA9813579BDF02468ACE", false},
  };
  const std::string iv_hex = "A1B2C3D4E5F60718";
  std::string data;
  // The data is 776 bytes, a multiple of 8. Every tested length suits -nopad, so no zero padding
  // enters the comparison.
  for (unsigned i = 0; i < 8 * 97; ++i) data.push_back(static_cast<char>((i * 131u + 7u) & 0xFFu));
  for (const auto& c : cases) {
    for (size_t len : {size_t(8), size_t(64), data.size()}) {
      SCOPED_TRACE(std::string(c.cipher) + " " + std::to_string(len));
      std::string in = data.substr(0, len);
      std::string args =
          std::string("-") + c.cipher + " -e -K " + c.key + (c.cbc ? " -iv " + iv_hex : "");
      std::string expected;
      // ASSERT ends the test if the tool fails, since there is then nothing to compare.
      ASSERT_TRUE(RunOpenssl(args, in, expected));
      std::string key = Hex(c.key), iv = Hex(iv_hex.c_str());
      std::string got = c.cbc ? DES::EncryptCBC(key, iv, in) : DES::EncryptECB(key, in);
      EXPECT_EQ(ToHex(got), ToHex(expected));
      // Decrypting openssl's output must return the input exactly, because no padding was added.
      EXPECT_EQ(c.cbc ? DES::DecryptCBC(key, iv, expected) : DES::DecryptECB(key, expected), in);
    }
  }
}

}  // namespace
