// A whole purchase of the engine against the bare bytes of the same purchase.
// One purchase with the test terminal is recorded through a relay, frame by
// frame; a minimal terminal then replays the terminal's side of it. Pairs run
// one after the other: a minimal client replaying the register's side, then
// the engine running the purchase, both against that terminal. The program
// keeps to one CPU (TG_BENCH_CPU, else the first it may use) and puts the
// engine's base folder on tmpfs (/dev/shm) when there is one; the ratio is the
// median over the pairs of replay time / engine time.
//
// Beside it, in the same run, a 64 KB receipt printed into the receipt file as
// it came (UTF-8) and converted to Windows-1251.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio.h"
#include "engine/printer_file.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/tlv/tlvbuff.h"
#include "tools/tillterm/endpoint.h"
#include "tools/tillterm/purchase.h"
#include "tools/tillterm/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ------------------------------------------------------------ set-up

// Keeps the process (and every thread it starts later) on one CPU: the one
// TG_BENCH_CPU names, else the lowest it is allowed.
int PinToOneCpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  int cpu = -1;
  if (const char* env = std::getenv("TG_BENCH_CPU")) cpu = std::atoi(env);
  if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) {
    cpu = -1;
    for (int i = 0; i < CPU_SETSIZE && cpu < 0; ++i)
      if (CPU_ISSET(i, &allowed)) cpu = i;
  }
  if (cpu < 0) return -1;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return ::sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
}

// A fresh folder on tmpfs when there is one; "" when none can be made.
std::string TempFolder() {
  struct stat st;
  std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string path = base + "/tg_session_bench_XXXXXX";
  return ::mkdtemp(&path[0]) ? path + "/" : std::string();
}

void RemoveFolder(std::string const& dir) {
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

// Standard output goes to /dev/null while it lives: the console presenter's
// status screen would flood the report.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::close(null_fd);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

// ------------------------------------------------------------ sockets

void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// A loopback listener on a free port; -1 on failure.
int Listen(sockaddr_in* addr) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  *addr = sockaddr_in{};
  addr->sin_family = AF_INET;
  addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(*addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof(*addr)) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int Connect(sockaddr_in const& addr) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  NoDelay(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Connection(sockaddr_in const& addr) {
  return "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// ------------------------------------------------------------ the recording

// One piece of the purchase on the wire: the identification message, its
// answer, or one D2UD frame.
struct Unit {
  bool from_register;
  std::string bytes;
};
typedef std::vector<Unit> Script;

// Cuts one direction's bytes into units as they arrive.
class Cutter {
 public:
  explicit Cutter(bool from_register) : from_register_(from_register) {}

  // Adds bytes; appends every unit they complete to script. The terminal's
  // first unit is as long as the register's first (identification_bytes).
  void Add(const char* p, size_t n, size_t identification_bytes, Script* script) {
    pending_.append(p, n);
    for (size_t size; (size = Next(identification_bytes)) != 0;) {
      script->push_back(Unit{from_register_, pending_.substr(0, size)});
      pending_.erase(0, size);
      first_ = false;
    }
  }

 private:
  // Size of the complete unit at the head of pending_; 0 while incomplete.
  size_t Next(size_t identification_bytes) const {
    const size_t have = pending_.size();
    if (first_) {
      if (!from_register_)
        return identification_bytes && have >= identification_bytes ? identification_bytes : 0;
      // 3F 70, then a BER length.
      if (have < 3) return 0;
      const unsigned char len = static_cast<unsigned char>(pending_[2]);
      size_t digits = len & 0x80 ? len & 0x7F : 0, value = len & 0x80 ? 0 : len;
      if (have < 3 + digits) return 0;
      for (size_t i = 0; i < digits; ++i)
        value = value << 8 | static_cast<unsigned char>(pending_[3 + i]);
      return have >= 3 + digits + value ? 3 + digits + value : 0;
    }
    // A D2UD frame: a 6-byte header, and the body of a data frame.
    if (have < 6) return 0;
    size_t size = 6;
    if (static_cast<unsigned char>(pending_[0]) == 0x82)
      size += static_cast<size_t>(static_cast<unsigned char>(pending_[2]) << 8 |
                                  static_cast<unsigned char>(pending_[3]));
    return have >= size ? size : 0;
  }

  bool from_register_;
  bool first_ = true;
  std::string pending_;
};

// Relays one connection from the register (accepted on listener within 10 s)
// to the terminal and back until the register closes it; the units in the
// order they completed. Empty on failure.
Script Relay(int listener, sockaddr_in const& terminal) {
  Script script;
  pollfd waiting = {listener, POLLIN, 0};
  if (::poll(&waiting, 1, 10000) != 1) return script;
  int reg = ::accept(listener, nullptr, nullptr);
  int term = Connect(terminal);
  if (reg < 0 || term < 0) {
    if (reg >= 0) ::close(reg);
    if (term >= 0) ::close(term);
    return script;
  }
  NoDelay(reg);
  Cutter from_register(true), from_terminal(false);
  size_t identification_bytes = 0;
  char buf[65536 + 16];
  for (;;) {
    pollfd p[2] = {{reg, POLLIN, 0}, {term, POLLIN, 0}};
    if (::poll(p, 2, 10000) <= 0) break;
    if (p[0].revents) {
      ssize_t n = ::read(reg, buf, sizeof buf);
      if (n <= 0 || !WriteAll(term, buf, static_cast<size_t>(n))) break;
      from_register.Add(buf, static_cast<size_t>(n), 0, &script);
      if (identification_bytes == 0 && !script.empty())
        identification_bytes = script[0].bytes.size();
    }
    if (p[1].revents) {
      ssize_t n = ::read(term, buf, sizeof buf);
      if (n <= 0 || !WriteAll(reg, buf, static_cast<size_t>(n))) break;
      from_terminal.Add(buf, static_cast<size_t>(n), identification_bytes, &script);
    }
  }
  ::close(reg);
  ::close(term);
  return script;
}

// Runs one purchase of cashier with the test terminal through the relay.
Script RecordPurchase(tillgate::Cashier& cashier, std::string* error) {
  std::unique_ptr<tillterm::Endpoint> endpoint =
      tillterm::Endpoint::ListenTcp("127.0.0.1", 0, error);
  sockaddr_in relay_addr;
  int listener = Listen(&relay_addr);
  if (!endpoint || listener < 0) {
    if (listener >= 0) ::close(listener);
    if (error->empty()) *error = "no loopback listener";
    return Script();
  }
  sockaddr_in terminal_addr = relay_addr;
  terminal_addr.sin_port = htons(static_cast<uint16_t>(endpoint->Port()));
  tillterm::Config config;
  config.timeout_ms = 5000;
  config.accept_timeout_ms = 5000;
  tillterm::Terminal terminal(std::move(endpoint), config);
  bool played = false;
  std::thread term([&] {
    try {
      terminal.Accept();
      tillterm::PlayPurchase(terminal, tillterm::Purchase());
      played = true;
    } catch (tillterm::Failure const& e) {
      *error = std::string("the test terminal: ") + e.what();
    }
  });
  Script script;
  std::thread relay([&] { script = Relay(listener, terminal_addr); });
  cashier.Set("connection", Connection(relay_addr).c_str(), -1);
  int result = -1;
  {
    QuietStdout quiet;
    result = cashier.Run(1);
  }
  relay.join();
  term.join();
  ::close(listener);
  if (result != 0 || !played || script.size() < 4) {
    if (error->empty()) *error = "the recorded purchase failed";
    return Script();
  }
  return script;
}

// ------------------------------------------------------------ the replays

// The terminal's side of the script, played to every connection it accepts;
// the register's units are read and compared with the recording.
class ReplayTerminal {
 public:
  explicit ReplayTerminal(Script const& script) : script_(script) {
    listener_ = Listen(&addr_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~ReplayTerminal() {
    if (listener_ < 0) return;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  ReplayTerminal(ReplayTerminal const&) = delete;
  ReplayTerminal& operator=(ReplayTerminal const&) = delete;

  bool ok() const { return listener_ >= 0; }
  sockaddr_in const& address() const { return addr_; }
  // Connections whose register side differed from the recording, or broke.
  int faults() const { return faults_.load(); }

 private:
  void Serve() {
    std::string in;
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      NoDelay(fd);
      bool same = true;
      for (Unit const& u : script_) {
        if (!u.from_register) {
          same = WriteAll(fd, u.bytes.data(), u.bytes.size());
        } else {
          in.resize(u.bytes.size());
          same = ReadAll(fd, &in[0], in.size()) && in == u.bytes;
        }
        if (!same) break;
      }
      if (!same) ++faults_;
      ::close(fd);
    }
  }

  Script script_;
  sockaddr_in addr_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<int> faults_{0};
};

// The register's side of the script with nothing else: connect, write its
// units, read the terminal's, close. False when the connection broke.
bool ReplayClient(sockaddr_in const& addr, Script const& script, std::string& in) {
  int fd = Connect(addr);
  if (fd < 0) return false;
  bool ok = true;
  for (Unit const& u : script) {
    if (u.from_register) {
      ok = WriteAll(fd, u.bytes.data(), u.bytes.size());
    } else {
      in.resize(u.bytes.size());
      ok = ReadAll(fd, &in[0], in.size());
    }
    if (!ok) break;
  }
  ::close(fd);
  return ok;
}

struct PairFigures {
  size_t units = 0;  // of the recorded purchase
  size_t pairs = 0;
  double ratio = 0;   // median of replay / engine
  double replay = 0;  // median seconds
  double engine = 0;
};
PairFigures g_pairs;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The parameters of a purchase of 1.23 in currency 643, as a register sets
// them for every operation: the last result's values do not go out again.
void NewPurchase(tillgate::Cashier& cashier) {
  cashier.Clear();
  cashier.Set("amount", "123", -1);
  cashier.Set("currency", "643", -1);
}

// One iteration is one pair: the replay, then the engine's purchase.
void BM_PurchasePairs(benchmark::State& state) {
  const std::string dir = TempFolder();
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("TILLGATE_PATH", dir.c_str(), 1);
  {
    tillgate::Cashier cashier;
    NewPurchase(cashier);
    std::string error;
    const Script script = RecordPurchase(cashier, &error);
    if (script.empty()) {
      state.SkipWithError(error.c_str());
      RemoveFolder(dir);
      return;
    }
    ReplayTerminal terminal(script);
    if (!terminal.ok()) {
      state.SkipWithError("no loopback listener");
      RemoveFolder(dir);
      return;
    }
    cashier.Set("connection", Connection(terminal.address()).c_str(), -1);
    std::vector<double> ratios, replays, engines;
    std::string in;
    QuietStdout quiet;
    for (auto _ : state) {
      auto start = Clock::now();
      const bool replayed = ReplayClient(terminal.address(), script, in);
      const double replay = Seconds(start);
      NewPurchase(cashier);
      start = Clock::now();
      const int result = cashier.Run(1);
      const double engine = Seconds(start);
      if (!replayed || result != 0 || terminal.faults() != 0) {
        state.SkipWithError(!replayed     ? "the replay broke"
                            : result != 0 ? "the engine's purchase failed"
                                          : "the engine's frames differ from the recording");
        break;
      }
      ratios.push_back(replay / engine);
      replays.push_back(replay);
      engines.push_back(engine);
    }
    g_pairs.units = script.size();
    g_pairs.pairs = ratios.size();
    g_pairs.ratio = Median(ratios);
    g_pairs.replay = Median(replays);
    g_pairs.engine = Median(engines);
    state.counters["replay_us"] = g_pairs.replay * 1e6;
    state.counters["engine_us"] = g_pairs.engine * 1e6;
  }
  RemoveFolder(dir);
}

// ------------------------------------------------------------ the receipt

const size_t kReceiptBytes = 64 * 1024;

// Lines of a shop's receipt, Cyrillic and figures, every character one that
// Windows-1251 holds; about 64 KB in UTF-8.
const std::vector<std::string>& ReceiptLines() {
  static const std::vector<std::string> lines = [] {
    const char* const items[] = {"Хлеб бородинский", "Молоко 3,2% 1 л",     "Сыр российский",
                                 "Яблоки сезонные",  "Чай чёрный листовой", "Шоколад горький"};
    std::vector<std::string> out = {"ООО «Ромашка», магазин № 17", "Кассовый чек. Приход",
                                    "Кассир: Щербакова Юлия Эдуардовна"};
    size_t bytes = 0;
    for (const std::string& l : out) bytes += l.size() + 1;
    for (unsigned i = 0; bytes < kReceiptBytes; ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "%3u. %s  %u шт. x %u,%02u = %u,%02u руб.", i + 1,
                    items[i % 6], 1 + i % 4, 40 + i % 90, i % 100, (1 + i % 4) * (40 + i % 90),
                    i % 100);
      out.push_back(line);
      bytes += out.back().size() + 1;
    }
    return out;
  }();
  return lines;
}

// The line request of the whole receipt.
const TlvBuff& ReceiptRequest() {
  static const TlvBuff request = [] {
    TlvBuff lines;
    for (const std::string& l : ReceiptLines()) lines.append(tillgate::tag::PrintLine, l);
    TlvBuff r;
    r.set<unsigned char>(tillgate::tag::PrintCommand, tillgate::print::Line);
    r.set(tillgate::tag::PrintLines, lines.getdata(), lines.getlength());
    return r;
  }();
  return request;
}

size_t ReceiptUtf8Bytes() {
  size_t n = 0;
  for (const std::string& l : ReceiptLines()) n += l.size() + 1;
  return n;
}

// Characters of the receipt, line ends included: its size in Windows-1251.
size_t ReceiptCharacters() {
  size_t n = 0;
  for (const std::string& l : ReceiptLines())
    for (unsigned char c : l) n += (c & 0xC0) != 0x80;
  return n + ReceiptLines().size();
}

void PrintReceipt(benchmark::State& state, int encoding, size_t file_bytes) {
  const std::string dir = TempFolder();
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string file = dir + "check.txt";
  tillgate::PrinterFile printer;
  printer.Init({{"receipt_file", file}});
  printer.SetEncoding(encoding);
  const TlvBuffView request(ReceiptRequest().getdata(), ReceiptRequest().getlength());
  const TlvBuffView stop;
  for (auto _ : state) {
    if (printer.Start(stop) != 0 || printer.Line(request, nullptr) != 0) {
      state.SkipWithError("the receipt was not printed");
      break;
    }
    printer.Stop(stop);
  }
  std::ifstream printed(file, std::ios::binary | std::ios::ate);
  if (static_cast<size_t>(printed.tellg()) != file_bytes)
    state.SkipWithError("the receipt file is not the whole receipt");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ReceiptUtf8Bytes()));
  RemoveFolder(dir);
}

void BM_ReceiptUtf8(benchmark::State& state) {
  PrintReceipt(state, tillgate::Printer::ENCODING_UTF8, ReceiptUtf8Bytes());
}

void BM_ReceiptCp1251(benchmark::State& state) {
  PrintReceipt(state, tillgate::Printer::ENCODING_CP1251, ReceiptCharacters());
}

BENCHMARK(BM_PurchasePairs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReceiptUtf8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReceiptCp1251)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int cpu = PinToOneCpu();
  benchratio::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  if (g_pairs.pairs > 0) {
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "replay %.1f us against the engine %.1f us, %zu messages and frames, median of "
                  "%zu pairs on CPU %d",
                  g_pairs.replay * 1e6, g_pairs.engine * 1e6, g_pairs.units, g_pairs.pairs, cpu);
    benchratio::PrintRatioLine("session_purchase", g_pairs.ratio, 0.55, detail);
  }
  reporter.PrintRatio("receipt_cp1251", "BM_ReceiptCp1251/real_time", "BM_ReceiptUtf8/real_time",
                      0.5);
  return 0;
}
