// Two-key triple-DES CBC over a 100 KB buffer: our cipher, and OpenSSL's EVP
// code beside it when the library is available, with the ratio of the rates.
#include "foundation/utils/des.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef TG_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

const size_t kBufferBytes = 102400;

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
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 131u + 7u) & 0xFFu);
    return d;
  }();
  return data;
}

void BM_TillgateEncryptCBC(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = ex::crypt::DES::EncryptCBC(Key(), Iv(), Data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferBytes));
}
BENCHMARK(BM_TillgateEncryptCBC);

void BM_TillgateDecryptCBC(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = ex::crypt::DES::DecryptCBC(Key(), Iv(), Data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferBytes));
}
BENCHMARK(BM_TillgateDecryptCBC);

#ifdef TG_HAVE_OPENSSL
// Encrypts Data() with EVP two-key EDE CBC, no padding; false on failure.
bool EvpEncrypt(EVP_CIPHER_CTX* ctx, std::vector<unsigned char>& out) {
  const unsigned char* key = reinterpret_cast<const unsigned char*>(Key().data());
  const unsigned char* iv = reinterpret_cast<const unsigned char*>(Iv().data());
  int n = 0, tail = 0;
  return EVP_EncryptInit_ex(ctx, EVP_des_ede_cbc(), nullptr, key, iv) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
         EVP_EncryptUpdate(ctx, out.data(), &n,
                           reinterpret_cast<const unsigned char*>(Data().data()),
                           static_cast<int>(Data().size())) == 1 &&
         EVP_EncryptFinal_ex(ctx, out.data() + n, &tail) == 1 &&
         static_cast<size_t>(n + tail) == Data().size();
}

void BM_OpensslEvpEncryptCBC(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> out(kBufferBytes + 8);
  for (auto _ : state) {
    if (!EvpEncrypt(ctx, out)) {
      state.SkipWithError("EVP encryption failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBufferBytes));
}
BENCHMARK(BM_OpensslEvpEncryptCBC);

// Both sides must produce the same cipher text before their rates are compared.
bool SameOutput() {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> out(kBufferBytes + 8);
  bool ok = EvpEncrypt(ctx, out);
  EVP_CIPHER_CTX_free(ctx);
  std::string ours = ex::crypt::DES::EncryptCBC(Key(), Iv(), Data());
  return ok && ours.size() == kBufferBytes &&
         std::memcmp(ours.data(), out.data(), kBufferBytes) == 0;
}
#endif

// Console output plus the bytes per CPU second of every run, by name (the
// same measure as the table's bytes_per_second, and steadier on a busy host).
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.cpu_accumulated_time <= 0) continue;
      rates[run.benchmark_name()] = static_cast<double>(run.iterations) *
                                    static_cast<double>(kBufferBytes) / run.cpu_accumulated_time;
    }
    benchmark::ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef TG_HAVE_OPENSSL
  if (!SameOutput()) {
    std::printf("des_bench: cipher text differs from OpenSSL EVP\n");
    return 1;
  }
#endif
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto ours = reporter.rates.find("BM_TillgateEncryptCBC");
  if (ours == reporter.rates.end()) return 0;
  std::printf("two-key triple-DES CBC, %zu-byte buffer: %.2f MB/s\n", kBufferBytes,
              ours->second / 1e6);
  auto evp = reporter.rates.find("BM_OpensslEvpEncryptCBC");
  if (evp != reporter.rates.end() && evp->second > 0) {
    std::printf("OpenSSL EVP: %.2f MB/s; ratio ours/OpenSSL: %.3f\n", evp->second / 1e6,
                ours->second / evp->second);
  } else {
    std::printf("OpenSSL EVP not available: absolute rate only\n");
  }
  return 0;
}
