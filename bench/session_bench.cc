// Whole purchase sessions of the engine against the local test terminal,
// beside the bare network work of one: a loopback connect plus six 1.5 KB
// request/response round trips.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/tillgate.h"
#include "tools/tillterm/endpoint.h"
#include "tools/tillterm/purchase.h"
#include "tools/tillterm/terminal.h"

namespace {

const size_t kMessage = 1536;
const int kRoundTrips = 6;

// Seconds per operation of each benchmark, for the comparison at the end.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

void Record(benchmark::State& state, const char* name, double seconds) {
  if (state.iterations() > 0) Seconds()[name] = seconds / static_cast<double>(state.iterations());
}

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

// The anchor: connect, six round trips of 1.5 KB each way, close.
void BM_BareLoopback(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    state.SkipWithError("no loopback listener");
    return;
  }
  std::atomic<bool> done{false};
  std::thread server([&] {
    std::string buf(kMessage, 'r');
    while (!done) {
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) break;
      NoDelay(fd);
      for (int i = 0; i < kRoundTrips; ++i)
        if (!ReadAll(fd, &buf[0], kMessage) || !WriteAll(fd, buf.data(), kMessage)) break;
      ::close(fd);
    }
  });
  std::string out(kMessage, 'q'), in(kMessage, '\0');
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    NoDelay(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      state.SkipWithError("connect failed");
      ::close(fd);
      break;
    }
    for (int i = 0; i < kRoundTrips; ++i) {
      WriteAll(fd, out.data(), kMessage);
      ReadAll(fd, &in[0], kMessage);
    }
    ::close(fd);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  done = true;
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  server.join();
  Record(state, "bare", seconds);
}

// A purchase as the test terminal plays it: status, receipt, result, close.
void BM_PurchaseSession(benchmark::State& state) {
  char dir_template[] = "/tmp/tg_session_bench_XXXXXX";
  std::string dir = std::string(::mkdtemp(dir_template)) + "/";
  std::string error;
  std::unique_ptr<tillterm::Endpoint> endpoint =
      tillterm::Endpoint::ListenTcp("127.0.0.1", 0, &error);
  if (!endpoint) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::ofstream(dir + "cashier.ini")
      << "[Main]\nConnection=tcp:127.0.0.1:" << endpoint->Port() << "\n";
  ::setenv("TILLGATE_PATH", dir.c_str(), 1);
  tillgate::Cashier cashier;
  tillterm::Terminal terminal(std::move(endpoint), tillterm::Config());
  std::thread term([&] {
    try {
      for (;;) {
        terminal.Accept();
        tillterm::PlayPurchase(terminal, tillterm::Purchase());
      }
    } catch (tillterm::Failure const&) {
      // Interrupted at the end of the benchmark.
    }
  });
  // The console presenter's status screen would flood the report.
  std::fflush(stdout);
  int saved_stdout = ::dup(1);
  int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);
  double seconds = 0;
  for (auto _ : state) {
    cashier.Set("amount", "123", -1);
    cashier.Set("currency", "643", -1);
    auto start = std::chrono::steady_clock::now();
    int result = cashier.Run(1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
      state.SkipWithError("the purchase failed");
      break;
    }
  }
  std::fflush(stdout);
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);
  ::close(null_fd);
  terminal.Interrupt();
  term.join();
  std::system(("rm -rf '" + dir + "'").c_str());
  Record(state, "purchase", seconds);
}

BENCHMARK(BM_BareLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_PurchaseSession)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::map<std::string, double>& s = Seconds();
  if (s.count("bare") && s.count("purchase") && s["purchase"] > 0)
    std::printf(
        "ratio session_purchase = %.3f  (goal >= 0.33; bare connect + %d round trips %.1f us "
        "against a purchase session %.1f us)\n",
        s["bare"] / s["purchase"], kRoundTrips, s["bare"] * 1e6, s["purchase"] * 1e6);
  return 0;
}
