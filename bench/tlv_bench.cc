// TLV parsing speed: validating and looking up tags in a typical 1-2 KB
// context, and walking a 1 MB buffer of elements, beside a plain memcpy of the
// same 1 MB. Prints the walk/memcpy throughput ratio and the heap allocations
// counted inside the lookup loop (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "foundation/tlv/tlvbuff.h"

namespace {

std::atomic<long long> g_allocs{0};

// A context like the terminal's: a few dozen primitive elements and a nested
// constructed one, about 1.5 KB.
const TlvBuff& Context() {
  static const TlvBuff ctx = [] {
    TlvBuff b;
    b.set<int>(0x1F01, 17);  // sequence
    b.set<unsigned char>(0x1F02, 1);
    b.set<int>(0x1F03, 1);
    for (uint32_t i = 0; i < 40; ++i) {
      b.set<std::string>(0x1F10 + i,
                         std::string(8 + (i * 7) % 50, static_cast<char>('a' + i % 26)));
    }
    CtxBuilder nested(0x3F70);
    for (uint32_t i = 0; i < 10; ++i) nested.child(0x1F40 + i, std::string(20, 'n'));
    b.set(0x3F70, TlvBuff::data_buffer(TlvBuffView(nested.get().get(0x3F70))));
    return b;
  }();
  return ctx;
}

const std::vector<unsigned char>& Megabyte() {
  static const std::vector<unsigned char> bytes = [] {
    TlvBuff b;
    std::string value;
    for (uint32_t i = 0; b.getlength() < (1u << 20) - 300; ++i) {
      value.assign(1 + (i * 37) % 200, static_cast<char>(i));
      b.append<std::string>(0x1F01 + (i % 64), value);
    }
    return std::vector<unsigned char>(b.getdata(), b.getdata() + b.getlength());
  }();
  return bytes;
}

const uint32_t kLookups[] = {0x1F01, 0x1F03, 0x1F20, 0x1F37, 0x3F70, 0x9F99};

void BM_ContextParseAndLookup(benchmark::State& state) {
  const TlvBuff& ctx = Context();
  const std::vector<unsigned char> bytes(ctx.getdata(), ctx.getdata() + ctx.getlength());
  long long allocs = 0;
  for (auto _ : state) {
    const long long before = g_allocs.load(std::memory_order_relaxed);
    const TlvBuffView v(bytes.data(), bytes.size());
    int sum = v.get(0x1F01).value<int>(0) + v.get(0x1F02).value<unsigned char>(0);
    for (uint32_t tag : kLookups) sum += static_cast<int>(v.get(tag).length) + v.isset(tag);
    benchmark::DoNotOptimize(sum);
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_ContextParseAndLookup);

void BM_Walk1MB(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = Megabyte();
  for (auto _ : state) {
    const TlvBuffView v(bytes.data(), bytes.size());
    tag_iterator it = v.iterator();
    size_t total = 0;
    while (it.next()) total += it->length;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Walk1MB);

void BM_Memcpy1MB(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = Megabyte();
  std::vector<unsigned char> out(bytes.size());
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Memcpy1MB);

// Console output plus the bytes/s of each run, for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second.value;
      auto a = r.counters.find("allocs");
      if (a != r.counters.end()) allocs_ = a->second.value;
    }
  }
  void Summary() const {
    const double walk = Rate("BM_Walk1MB");
    const double copy = Rate("BM_Memcpy1MB");
    const double ctx = Rate("BM_ContextParseAndLookup");
    if (walk > 0 && copy > 0) {
      std::printf("TLV walk of 1 MB: %.1f MB/s, memcpy: %.1f MB/s, ratio walk/memcpy: %.3f\n",
                  walk / 1e6, copy / 1e6, walk / copy);
    }
    if (ctx > 0 && copy > 0) {
      std::printf("Context parse+lookup: %.1f MB/s, ratio to memcpy: %.3f, allocations: %.0f\n",
                  ctx / 1e6, ctx / copy, allocs_);
    }
  }

 private:
  double Rate(const std::string& name) const {
    auto it = rate_.find(name);
    return it == rate_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> rate_;
  double allocs_ = -1;
};

}  // namespace

// Counts every heap allocation of the program (checked around the lookups).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
