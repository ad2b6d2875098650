// D2UD over loopback TCP at the maximum frame size against the same bytes
// over a plain loopback socket: a 10 MB message, the same message with a CRC
// on every frame against it without, a 10 MB file against the same file work
// over the plain socket, and the terminal's pattern of a short request
// answered by a short reply.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/ratio.h"
#include "foundation/pl/file.h"
#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkTCPIP.h"
#include "net/Transport_D2UD.h"

namespace {

// Every benchmark moves exactly this many bytes per iteration (10485760), and Record and the
// buffer sizes below all assume it.
const size_t kBytes = 10u * 1024 * 1024;
const int kTimeout = 1000;  // 10 s in link units

// Both ends get the same host, port and timeout; only the server end carries LINK_TAG_SERVER, so
// the port's two links differ by that tag alone.
TlvBuff LinkSettings(int port, bool server) {
  TlvBuff s;
  s.set(pos_net::LINK_TAG_HOST, std::string("127.0.0.1"));
  s.set(pos_net::LINK_TAG_PORT, std::to_string(port));
  s.set(pos_net::LINK_TAG_TIMEOUT, std::string("1000"));
  if (server) s.set(pos_net::LINK_TAG_SERVER, static_cast<unsigned char>('1'));
  return s;
}

// A connected pair of loopback links.
struct LinkPair {
  std::unique_ptr<pos_net::Net_LinkTCPIP> server, client;

  bool Open() {
    // Static, so each later Open in the process starts from a different port than the earlier ones
    // used.
    static int attempt = 0;
    int port = 0;
    // Up to 50 ports are tried, keeping the first whose server link reports no error from its
    // constructor; the client then uses that same port.
    for (int i = 0; i < 50 && !server; ++i) {
      // The result always lies in 20000..49999; for example pid 1000 with attempt 0 gives 20000 +
      // 13000 % 30000 = 33000, and the next attempt 33097.
      port = 20000 + (static_cast<int>(::getpid()) * 13 + (attempt++) * 97) % 30000;
      server.reset(new pos_net::Net_LinkTCPIP(LinkSettings(port, true)));
      if (server->GetLastError() != 0) server.reset();
    }
    if (!server) return false;
    client.reset(new pos_net::Net_LinkTCPIP(LinkSettings(port, false)));
    int server_result = -1;
    // The server's Connect runs on its own thread while the client connects on this one; Open
    // succeeds only when both return 0.
    std::thread accept([&] { server_result = server->Connect(); });
    int client_result = client->Connect();
    accept.join();
    return server_result == 0 && client_result == 0;
  }
};

std::string Payload() {
  std::string s(kBytes, '\0');
  // A fixed, repeatable pattern from each byte's index, built once through Data() and shared by
  // every benchmark and both directions.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 2654435761u >> 24);
  return s;
}

const std::string& Data() {
  static const std::string data = Payload();
  return data;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + std::to_string(::getpid());
}

// Bytes per second of each benchmark, for the comparison printed at the end.
std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

void Record(benchmark::State& state, const char* name, double seconds) {
  // Counts bytes over the whole iteration count for the benchmark library's report; the rate kept
  // for the ratios uses only the summed transfer seconds.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  // For example 20 iterations taking 2 s of transfer give 20 * 10485760 / 2 = 104857600 bytes per
  // second; with no measured time nothing is stored, so the ratio for that name is skipped.
  if (seconds > 0) Rates()[name] = static_cast<double>(state.iterations()) * kBytes / seconds;
}

// Writes Data() to a fresh file at path; false on failure.
bool WriteSource(std::string const& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(Data().data(), 1, kBytes, f) == kBytes;
  // The file is closed even when the write was short, and the result is false if either the write
  // or the close failed.
  return std::fclose(f) == 0 && ok;
}

void BM_PlainSocket(benchmark::State& state) {
  LinkPair links;
  if (!links.Open()) {
    state.SkipWithError("loopback links did not connect");
    return;
  }
  std::vector<unsigned char> in(kBytes);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int got = 0;
    // The receiver thread starts before Send so the 10 MB drains while it is written; Receive must
    // hand back the whole count in one call.
    std::thread rx([&] { got = links.server->Receive(in.data(), in.size(), kTimeout); });
    int sent = links.client->Send(Data().data(), Data().size(), kTimeout);
    rx.join();
    // Timing covers thread start, the transfer and the join, and nothing of the link setup.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sent != static_cast<int>(kBytes) || got != static_cast<int>(kBytes)) {
      state.SkipWithError("plain transfer failed");
      return;
    }
  }
  Record(state, "plain", seconds);
}

// Connected transports over a link pair; the server side plays the terminal.
struct TransportPair {
  LinkPair links;
  std::unique_ptr<pos_net::Transport_D2UD> server, client;

  bool Open(pos_net::D2UD_CRC crc = pos_net::D2UD_CRC_NONE) {
    if (!links.Open()) return false;
    // Both sides get the frame size 0xFFFF and the same CRC setting.
    server.reset(new pos_net::Transport_D2UD(*links.server, 0xFFFF, crc));
    client.reset(new pos_net::Transport_D2UD(*links.client, 0xFFFF, crc));
    int accepted = -1;
    std::thread accept([&] { accepted = server->Accept(false); });
    int connected = client->Connect();
    accept.join();
    return accepted == 0 && connected == 0;
  }
  // The transports are released, client first, before the link pair they refer to is destroyed.
  ~TransportPair() {
    client.reset();
    server.reset();
  }
};

// One 10 MB message per iteration, both sides sending (and checking) a CRC
// on every frame when crc says so.
void D2udMessage(benchmark::State& state, pos_net::D2UD_CRC crc, const char* name) {
  TransportPair t;
  if (!t.Open(crc)) {
    state.SkipWithError("transports did not connect");
    return;
  }
  std::vector<unsigned char> in(kBytes);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t got = 0;
    unsigned char rx_flags = 0;
    // The server side receives while the client sends, as with the plain links.
    std::thread rx([&] { got = t.server->Receive(in.data(), in.size(), kTimeout, &rx_flags); });
    size_t sent = t.client->Send(Data().data(), Data().size(), kTimeout, nullptr);
    rx.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Besides the full count in both directions, the receiver must report flags equal to 1.
    if (sent != kBytes || got != kBytes || rx_flags != 1) {
      state.SkipWithError("message transfer failed");
      return;
    }
  }
  Record(state, name, seconds);
}

void BM_D2udMessage(benchmark::State& state) {
  D2udMessage(state, pos_net::D2UD_CRC_NONE, "message");
}

void BM_D2udMessageCrc(benchmark::State& state) {
  D2udMessage(state, pos_net::D2UD_CRC_16, "message with CRC");
}

// The file work of BM_D2udFile over the plain socket: the source read and
// sent in chunks of one D2UD frame's payload, each chunk received and written
// to the destination file.
void BM_PlainFile(benchmark::State& state) {
  const std::string src = TempPath("plain_bench_src_");
  const std::string dst = TempPath("plain_bench_dst_");
  if (!WriteSource(src)) {
    state.SkipWithError("cannot write the source file");
    return;
  }
  LinkPair links;
  if (!links.Open()) {
    state.SkipWithError("loopback links did not connect");
    std::remove(src.c_str());
    return;
  }
  // 65535 - 6 = 65529 bytes, so the 10485760 bytes go as 160 full chunks and a last one of 1120.
  const size_t chunk = 0xFFFF - 6;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t got = 0;
    std::thread rx([&] {
      // If the destination cannot be opened the thread ends with got still 0, and the check after
      // the join fails the benchmark.
      unsigned long* out = pl::file::open(dst.c_str(), "w");
      if (out == nullptr) return;
      std::vector<unsigned char> buf(chunk);
      while (got < kBytes) {
        // The last chunk is cut to what remains, so the receiver never asks for more than the
        // sender will send.
        const size_t want = std::min(chunk, kBytes - got);
        if (links.server->Receive(buf.data(), want, kTimeout) != static_cast<int>(want)) break;
        if (pl::file::write(buf.data(), 1, want, out) != want) break;
        got += want;
      }
      pl::file::close(out);
    });
    size_t sent = 0;
    if (unsigned long* in = pl::file::open(src.c_str(), "r")) {
      std::vector<unsigned char> buf(chunk);
      // n is added to sent only after its Send succeeded, so a failed Send leaves sent short of
      // kBytes.
      for (size_t n; (n = pl::file::read(buf.data(), 1, chunk, in)) > 0; sent += n) {
        if (links.client->Send(buf.data(), n, kTimeout) != static_cast<int>(n)) break;
      }
      pl::file::close(in);
    }
    rx.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // break rather than return, so the temporary files are still removed and the rate recorded.
    if (sent != kBytes || got != kBytes) {
      state.SkipWithError("plain file transfer failed");
      break;
    }
  }
  std::remove(src.c_str());
  std::remove(dst.c_str());
  Record(state, "plain file", seconds);
}

void BM_D2udFile(benchmark::State& state) {
  const std::string src = TempPath("d2ud_bench_src_");
  const std::string dst = TempPath("d2ud_bench_dst_");
  if (!WriteSource(src)) {
    state.SkipWithError("cannot write the source file");
    return;
  }
  TransportPair t;
  if (!t.Open()) {
    state.SkipWithError("transports did not connect");
    std::remove(src.c_str());
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t got = 0;
    unsigned char rx_flags = 0;
    // The receiver is told the expected size, kBytes, and writes straight to the destination path.
    std::thread rx([&] { got = t.server->ReceiveFile(dst.c_str(), kBytes, kTimeout, &rx_flags); });
    size_t sent = t.client->SendFile(src.c_str(), kTimeout);
    rx.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sent != kBytes || got != kBytes) {
      state.SkipWithError("file transfer failed");
      break;
    }
  }
  std::remove(src.c_str());
  std::remove(dst.c_str());
  Record(state, "file", seconds);
}

// Request/reply: 1.5 KB each way, the size of a typical context and its
// reply. A responder thread answers every request until the client leaves.
const size_t kExchangeBytes = 1536;

const std::string& Request() {
  // Request and reply are consecutive 1536-byte slices of the payload, so the two directions carry
  // different bytes.
  static const std::string request = Data().substr(0, kExchangeBytes);
  return request;
}

const std::string& Reply() {
  static const std::string reply = Data().substr(kExchangeBytes, kExchangeBytes);
  return reply;
}

// Seconds per exchange of each request/reply benchmark.
std::map<std::string, double>& ExchangeTimes() {
  static std::map<std::string, double> times;
  return times;
}

void RecordExchange(benchmark::State& state, const char* name, double seconds) {
  // Each exchange counts both directions: 2 * 1536 = 3072 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kExchangeBytes));
  // Stored as mean seconds per exchange, not as a rate; main turns it into one.
  if (state.iterations() > 0)
    ExchangeTimes()[name] = seconds / static_cast<double>(state.iterations());
}

void BM_PlainRequestReply(benchmark::State& state) {
  LinkPair links;
  if (!links.Open()) {
    state.SkipWithError("loopback links did not connect");
    return;
  }
  const int n = static_cast<int>(kExchangeBytes);
  std::thread responder([&] {
    std::vector<unsigned char> in(kExchangeBytes);
    // The responder leaves at the first Receive or Send that does not move exactly n bytes; the
    // client's Disconnect after the loop is what ends it.
    while (links.server->Receive(in.data(), in.size(), kTimeout) == n &&
           links.server->Send(Reply().data(), Reply().size(), kTimeout) == n) {
    }
  });
  std::vector<unsigned char> in(kExchangeBytes);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int sent = links.client->Send(Request().data(), Request().size(), kTimeout);
    int got = links.client->Receive(in.data(), in.size(), kTimeout);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sent != n || got != n) {
      state.SkipWithError("plain exchange failed");
      break;
    }
  }
  // Disconnecting before the join lets the responder's Receive fail so that the join can return.
  links.client->Disconnect();
  responder.join();
  RecordExchange(state, "plain", seconds);
}

void BM_D2udRequestReply(benchmark::State& state) {
  TransportPair t;
  if (!t.Open()) {
    state.SkipWithError("transports did not connect");
    return;
  }
  std::thread responder([&] {
    std::vector<unsigned char> in(kExchangeBytes);
    for (;;) {
      unsigned char flags = 0;
      size_t got = t.server->Receive(in.data(), in.size(), kTimeout, &flags);
      // Anything but a full request with flags 1 ends the responder.
      if (got != kExchangeBytes || flags != 1) break;
      if (t.server->Send(Reply().data(), Reply().size(), kTimeout, nullptr) != kExchangeBytes)
        break;
    }
  });
  std::vector<unsigned char> in(kExchangeBytes);
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t sent = t.client->Send(Request().data(), Request().size(), kTimeout, nullptr);
    unsigned char flags = 0;
    size_t got = t.client->Receive(in.data(), in.size(), kTimeout, &flags);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sent != kExchangeBytes || got != kExchangeBytes || flags != 1) {
      state.SkipWithError("D2UD exchange failed");
      break;
    }
  }
  t.client->Disconnect();  // the FIN ends the responder
  responder.join();
  RecordExchange(state, "D2UD", seconds);
}

// Wall time, since half of each transfer runs on another thread; MinTime 0.5 keeps each benchmark
// running at least half a second.
BENCHMARK(BM_PlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_D2udMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_D2udMessageCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_PlainFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_D2udFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_PlainRequestReply)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_D2udRequestReply)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // operator[] yields 0 for a benchmark that skipped or did not run, and PrintRatio prints nothing
  // for a zero rate.
  std::map<std::string, double>& r = Rates();
  // Rates are bytes per second of wall time over the transfers only.
  benchratio::PrintRatio("d2ud_crc", r["message with CRC"], r["message"], 0.4);
  benchratio::PrintRatio("d2ud_message", r["message"], r["plain"], 0);
  benchratio::PrintRatio("d2ud_file", r["file"], r["plain file"], 0);

  std::map<std::string, double>& x = ExchangeTimes();
  // Printed only when both request/reply benchmarks recorded a time.
  if (x.count("plain") && x.count("D2UD")) {
    std::printf("request/reply of %zu bytes each way: plain %.1f us, D2UD %.1f us\n",
                kExchangeBytes, x["plain"] * 1e6, x["D2UD"] * 1e6);
    const double bytes = 2.0 * kExchangeBytes;
    // Seconds per exchange become bytes per second, so the ratio is plain time over D2UD time:
    // plain 40 us and D2UD 50 us give 3072/50e-6 over 3072/40e-6 = 0.8.
    benchratio::PrintRatio("d2ud_request_reply", x["D2UD"] > 0 ? bytes / x["D2UD"] : 0,
                           x["plain"] > 0 ? bytes / x["plain"] : 0, 0);
  }
  return 0;
}
