// Two-key triple-DES CBC over a 100 KB buffer, both ways: our cipher, and
// OpenSSL's EVP code beside it as the anchor when the library is available,
// with the ratio of the rates.
#include "foundation/utils/des.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio.h"

#ifdef TG_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// 102400 bytes is 12800 eight-byte blocks, so CBC runs without padding and both ways output the
// input's length.
const size_t kBufferBytes = 102400;

// Sixteen bytes, two DES keys for the two-key EDE form; the same key feeds our cipher and EVP.
const std::string& Key() {
  static const std::string key("\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10",
                               16);
  return key;
}

const std::string& Iv() {
  static const std::string iv("\x00\x01\x02\x03\x04\x05\x06\x07", 8);
  return iv;
}

const std::string& Data() {
  static const std::string data = [] {
    std::string d(kBufferBytes, '\0');
    // A repeatable pattern: bytes 0, 1 and 2 are 7, 138 and 13 ((2 * 131 + 7) & 0xFF).
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 131u + 7u) & 0xFFu);
    return d;
  }();
  return data;
}

void BM_TillgateEncryptCBC(benchmark::State& state) {
  for (auto _ : state) {
    // DoNotOptimize on the output keeps the encryption from being dropped as unused.
    std::string out = ex::crypt::DES::EncryptCBC(Key(), Iv(), Data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferBytes));
}
BENCHMARK(BM_TillgateEncryptCBC);

void BM_TillgateDecryptCBC(benchmark::State& state) {
  for (auto _ : state) {
    // Decrypts the same plain data; with no padding any whole blocks decrypt, so no ciphertext
    // needs making first.
    std::string out = ex::crypt::DES::DecryptCBC(Key(), Iv(), Data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferBytes));
}
BENCHMARK(BM_TillgateDecryptCBC);

#ifdef TG_HAVE_OPENSSL
// Runs Data() through EVP two-key EDE CBC, no padding, into out; false on failure.
bool Evp(EVP_CIPHER_CTX* ctx, int encrypt, std::vector<unsigned char>& out) {
  const unsigned char* key = reinterpret_cast<const unsigned char*>(Key().data());
  const unsigned char* iv = reinterpret_cast<const unsigned char*>(Iv().data());
  int n = 0, tail = 0;
  // Each call reinitialises the context with the key and IV, so every run starts the CBC chain
  // afresh like ours does.
  return EVP_CipherInit_ex(ctx, EVP_des_ede_cbc(), nullptr, key, iv, encrypt) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
         EVP_CipherUpdate(ctx, out.data(), &n,
                          reinterpret_cast<const unsigned char*>(Data().data()),
                          static_cast<int>(Data().size())) == 1 &&
         EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1 &&
         static_cast<size_t>(n + tail) == Data().size();
}

void EvpBenchmark(benchmark::State& state, int encrypt) {
  // One context serves every iteration and is freed after the loop.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Eight spare bytes leave room for one block beyond the input.
  std::vector<unsigned char> out(kBufferBytes + 8);
  for (auto _ : state) {
    if (!Evp(ctx, encrypt, out)) {
      state.SkipWithError("EVP failed");
      // break rather than return, so the context is still freed.
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferBytes));
}

void BM_OpensslEvpEncryptCBC(benchmark::State& state) { EvpBenchmark(state, 1); }
BENCHMARK(BM_OpensslEvpEncryptCBC);

void BM_OpensslEvpDecryptCBC(benchmark::State& state) { EvpBenchmark(state, 0); }
BENCHMARK(BM_OpensslEvpDecryptCBC);

// Both sides must produce the same bytes both ways before their rates are compared.
bool SameOutput() {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> enc(kBufferBytes + 8), dec(kBufferBytes + 8);
  // The same context is reused for both directions; Evp reinitialises it each time.
  const bool ok = Evp(ctx, 1, enc) && Evp(ctx, 0, dec);
  EVP_CIPHER_CTX_free(ctx);
  const std::string ours_enc = ex::crypt::DES::EncryptCBC(Key(), Iv(), Data());
  const std::string ours_dec = ex::crypt::DES::DecryptCBC(Key(), Iv(), Data());
  return ok && ours_enc.size() == kBufferBytes && ours_dec.size() == kBufferBytes &&
         std::memcmp(ours_enc.data(), enc.data(), kBufferBytes) == 0 &&
         std::memcmp(ours_dec.data(), dec.data(), kBufferBytes) == 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef TG_HAVE_OPENSSL
  // A mismatch stops the program with status 1 before any benchmark runs.
  if (!SameOutput()) {
    std::printf("des_bench: output differs from OpenSSL EVP\n");
    return 1;
  }
#endif
  // Rates are bytes per CPU second, steadier than wall time on a busy host.
  benchratio::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
#ifdef TG_HAVE_OPENSSL
  // Ratio is our encrypt rate over EVP's by benchmark name, goal 0.95; nothing is printed if
  // either run is missing or failed.
  reporter.PrintRatio("des_ede_cbc_encrypt", "BM_TillgateEncryptCBC", "BM_OpensslEvpEncryptCBC",
                      0.95);
  reporter.PrintRatio("des_ede_cbc_decrypt", "BM_TillgateDecryptCBC", "BM_OpensslEvpDecryptCBC",
                      0.95);
#else
  std::printf("OpenSSL EVP not available: no anchor, no ratio\n");
#endif
  return 0;
}
