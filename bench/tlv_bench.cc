// TLV parsing speed against a minimal reference walker written here to the
// same encoding rules, on the same bytes and with the same validation pass:
// validating a typical 1-2 KB context and looking up 14 tags in it, and
// validating and walking a 1 MB buffer of elements. Prints each ratio and the
// heap allocations counted inside the library's lookup loop (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "foundation/tlv/tlvbuff.h"

namespace {

std::atomic<long long> g_allocs{0};

// A context like the terminal's: a few dozen primitive elements and a nested
// constructed one, about 1.6 KB.
const std::vector<unsigned char>& Context() {
  static const std::vector<unsigned char> bytes = [] {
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
    return std::vector<unsigned char>(b.getdata(), b.getdata() + b.getlength());
  }();
  return bytes;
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

// Present near the start, in the middle, last (the nested one) and absent.
const uint32_t kLookups[] = {0x1F01, 0x1F03, 0x1F20, 0x1F37, 0x3F70, 0x9F99};

// ------------------------------------------------------------ reference walker

namespace reference {

// The element at p within n bytes: tags of 1 to 4 bytes (low five bits all
// ones: further bytes while bit 0x80 is set; a first byte 00 is no tag),
// definite lengths of 1 to 9 bytes, the value inside n. Its size, 0 when it
// does not parse.
inline size_t Element(const unsigned char* p, size_t n, uint32_t* tag, size_t* header,
                      size_t* length) {
  if (n == 0 || p[0] == 0) return 0;
  size_t i = 1;
  uint32_t t = p[0];
  if ((p[0] & 0x1F) == 0x1F) {
    do {
      if (i == n || i == 4) return 0;
      t = (t << 8) | p[i];
    } while (p[i++] & 0x80);
  }
  if (i == n) return 0;
  size_t len = p[i++];
  if (len & 0x80) {
    const size_t k = len & 0x7F;
    if (k > 8 || k > n - i) return 0;
    len = 0;
    for (size_t j = 0; j < k; ++j) len = (len << 8) | p[i++];
  }
  if (len > n - i) return 0;
  *tag = t;
  *header = i;
  *length = len;
  return i + len;
}

// True when the n bytes are a whole, non-empty sequence of elements.
inline bool Valid(const unsigned char* p, size_t n) {
  size_t pos = 0, header = 0, length = 0;
  uint32_t tag = 0;
  while (pos < n) {
    const size_t s = Element(p + pos, n - pos, &tag, &header, &length);
    if (s == 0) return false;
    pos += s;
  }
  return n != 0;
}

// Value of the first element with that tag; null when absent.
inline const unsigned char* Find(const unsigned char* p, size_t n, uint32_t want, size_t* len) {
  size_t pos = 0, header = 0;
  uint32_t tag = 0;
  while (pos < n) {
    const size_t s = Element(p + pos, n - pos, &tag, &header, len);
    if (s == 0) break;
    if (tag == want) return p + pos + header;
    pos += s;
  }
  *len = 0;
  return nullptr;
}

// Little-endian integer of exactly width bytes; def otherwise.
inline unsigned Read(const unsigned char* v, size_t len, size_t width, unsigned def) {
  if (v == nullptr || len != width) return def;
  unsigned out = 0;
  for (size_t i = width; i-- > 0;) out = (out << 8) | v[i];
  return out;
}

}  // namespace reference

// ------------------------------------------------------- one pass of each side

// A tag the compiler cannot see, so that no lookup is merged with another.
uint32_t Opaque(uint32_t tag) {
  benchmark::DoNotOptimize(tag);
  return tag;
}

// Validation, then the typed reads of two tags and the length and presence of
// six more: 14 lookups. Both sides give the same sum.
int LibraryContext(const std::vector<unsigned char>& bytes) {
  const TlvBuffView v(bytes.data(), bytes.size());
  int sum = v.get(0x1F01).value<int>(0) + v.get(0x1F02).value<unsigned char>(0);
  for (uint32_t tag : kLookups) {
    sum += static_cast<int>(v.get(Opaque(tag)).length) + v.isset(Opaque(tag));
  }
  return sum;
}

int ReferenceContext(const std::vector<unsigned char>& bytes) {
  const unsigned char* p = bytes.data();
  const size_t n = reference::Valid(p, bytes.size()) ? bytes.size() : 0;
  size_t len = 0;
  const unsigned char* v = reference::Find(p, n, 0x1F01, &len);
  int sum = static_cast<int>(reference::Read(v, len, 4, 0));
  v = reference::Find(p, n, 0x1F02, &len);
  sum += static_cast<int>(reference::Read(v, len, 1, 0));
  for (uint32_t tag : kLookups) {
    reference::Find(p, n, Opaque(tag), &len);
    sum += static_cast<int>(len) + (reference::Find(p, n, Opaque(tag), &len) != nullptr);
  }
  return sum;
}

// Validation, then the sum of the value lengths of every top-level element.
size_t LibraryWalk(const std::vector<unsigned char>& bytes) {
  const TlvBuffView v(bytes.data(), bytes.size());
  tag_iterator it = v.iterator();
  size_t total = 0;
  while (it.next()) total += it->length;
  return total;
}

size_t ReferenceWalk(const std::vector<unsigned char>& bytes) {
  const unsigned char* p = bytes.data();
  const size_t n = reference::Valid(p, bytes.size()) ? bytes.size() : 0;
  size_t pos = 0, total = 0, header = 0, length = 0;
  uint32_t tag = 0;
  while (pos < n) {
    const size_t s = reference::Element(p + pos, n - pos, &tag, &header, &length);
    if (s == 0) break;
    total += length;
    pos += s;
  }
  return total;
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// ------------------------------------------------------------------ benchmarks

void BM_ContextLookups(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = Context();
  long long allocs = 0;
  for (auto _ : state) {
    const long long before = g_allocs.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(LibraryContext(bytes));
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
  }
  SetBytes(state, bytes.size());
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_ContextLookups);

void BM_ContextLookupsReference(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = Context();
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceContext(bytes));
  SetBytes(state, bytes.size());
}
BENCHMARK(BM_ContextLookupsReference);

void BM_Walk1MB(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = Megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(LibraryWalk(bytes));
  SetBytes(state, bytes.size());
}
BENCHMARK(BM_Walk1MB);

void BM_Walk1MBReference(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = Megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceWalk(bytes));
  SetBytes(state, bytes.size());
}
BENCHMARK(BM_Walk1MBReference);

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
  // Both sides must agree before their rates are compared.
  if (LibraryContext(Context()) != ReferenceContext(Context()) ||
      LibraryWalk(Megabyte()) != ReferenceWalk(Megabyte()) || LibraryWalk(Megabyte()) == 0) {
    std::printf("tlv_bench: the library and the reference walker disagree\n");
    return 1;
  }
  benchratio::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("tlv_walk", "BM_Walk1MB", "BM_Walk1MBReference", 0.8);
  reporter.PrintRatio("tlv_context_lookups", "BM_ContextLookups", "BM_ContextLookupsReference",
                      0.7);
  const double allocs = reporter.Counter("BM_ContextLookups", "allocs", -1);
  if (allocs >= 0) std::printf("allocations in the library's lookup loop: %.0f\n", allocs);
  return 0;
}
