// A whole operation of the engine with a terminal that sends the fuzzed
// messages. The terminal (tillterm's own code) answers the identification,
// accepts the D2UD session and takes the engine's first context; then it
// sends each record of the input (tests/fuzz/session_input.h) as one message
// and waits for the reply, and at the end it drops the connection. The engine
// runs on the fuzzer's thread, the terminal on a thread of its own.
//
// The mutator knows that format: it changes the header, the order and flags
// of the records, a record's bytes as they stand, or one element of a
// record's context (nested ones too), and writes every length anew, so that
// a value that grows or shrinks still makes a valid message.
//
// Nothing the terminal asks for leaves this process's own peers: every TCP
// connect of the library other than the one to the terminal is redirected to
// a host here, which sends a short greeting, ends its sending half and reads
// whatever comes (the link is wrapped with -Wl,--wrap=connect). So a link
// receive never waits for its time-out. Standard input and output are
// /dev/null: console dialogs end at once, the console log goes nowhere.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/tracelog/tracelog.h"
#include "net/Net_Link.h"
#include "tests/fuzz/session_input.h"
#include "tools/tillterm/terminal.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

namespace in = session_input;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;

const char kKey[] = "00112233445566778899AABBCCDDEEFF";
// The longest wait of the terminal for one reply; a reply comes within
// milliseconds unless the engine has ended the session.
const int kReplyTimeoutMs = 2000;
// What the link host sends on every connection before it ends its side.
const char kGreeting[] = "HOST 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghij";

// The `dialog_data` texts: a status, a box, an input, a menu.
const char* const kDialogData[4] = {
    "1//Status//Please wait//1",
    "2//Confirm//Amount 100.00?//1//5000",
    "3//Amount//100//2//12//5000",
    "4//Choose//Purchase/Refund/Cancel//2//5000",
};

std::atomic<int> terminal_port{0};
std::atomic<int> host_port{0};

// Accepts connections on 127.0.0.1, greets each and reads it to its end.
void RunHost(int listen_fd) {
  std::vector<pollfd> fds = {{listen_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        ssize_t sent = ::send(fd, kGreeting, sizeof kGreeting - 1, MSG_NOSIGNAL);
        (void)sent;
        ::shutdown(fd, SHUT_WR);
        fds.push_back({fd, POLLIN, 0});
      }
    }
    for (size_t i = fds.size(); i-- > 1;) {
      if (fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t r = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (r > 0 || (r < 0 && errno == EAGAIN)) continue;
      // Closed at once, without a TIME_WAIT left behind.
      linger off = {1, 0};
      ::setsockopt(fds[i].fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
      ::close(fds[i].fd);
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

bool StartHost() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return false;
  host_port = ntohs(sa.sin_port);
  std::thread(RunHost, fd).detach();
  return true;
}

std::string& BaseDir() {
  static std::string* dir = new std::string;
  return *dir;
}

void RemoveBaseDir() {
  std::error_code ignored;
  std::filesystem::remove_all(BaseDir(), ignored);
}

bool Prepare() {
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) return false;
  ::close(null);

  char dir[] = "/tmp/tg_session_fuzz_XXXXXX";
  if (::mkdtemp(dir) == nullptr) return false;
  BaseDir() = std::string(dir) + "/";
  std::atexit(RemoveBaseDir);
  ::setenv("TILLGATE_PATH", BaseDir().c_str(), 1);
  std::ofstream(BaseDir() + "cashier.ini") << "[Main]\nDialog=0\n";
  std::ofstream(BaseDir() + "proxy.bin") << "PROXY FILE\n";
  return StartHost();
}

bool ContextIs(tillterm::Tlv const& ctx, uint8_t klass) {
  return ctx.Get(tag::CommandClass).substr(0, 1) == std::string(1, static_cast<char>(klass));
}

// The execute command as the engine reads it: 1 or 2 bytes.
long long CommandOf(tillterm::Tlv const& ctx) {
  if (!ContextIs(ctx, cls::Execute) || !ctx.Has(tag::ExecuteCommand)) return -1;
  std::string v = ctx.Get(tag::ExecuteCommand);
  if (v.size() == 1) return static_cast<unsigned char>(v[0]);
  if (v.size() == 2) return ctx.Unsigned(tag::ExecuteCommand);
  return 0;
}

// The terminal's side of one operation.
void Play(tillterm::Terminal& t, in::Input const& input, bool key) {
  t.Accept();
  t.ReceiveContext();
  bool log_next = false;
  for (in::Record const& r : input.records) {
    std::string bytes = r.bytes;
    if (r.flags & in::kSequence)
      bytes.insert(0, std::string("\x1F\x01\x01", 3) + static_cast<char>(t.sequence()));
    if (r.flags & in::kRaw) {
      t.SendMessage(bytes);
    } else {
      const bool encrypt = key && (r.flags & in::kEncrypted);
      t.SendMessage(
          t.EnvelopeBytes(bytes, encrypt ? tillterm::Wrap::kEncrypted : tillterm::Wrap::kPlain));
    }
    // The terminal's log is not answered.
    if (log_next) {
      log_next = false;
      continue;
    }
    tillterm::Tlv ctx;
    if (!(r.flags & in::kRaw) && tillterm::Tlv::Parse(bytes, &ctx)) {
      const long long command = CommandOf(ctx);
      if (command == exec::Close) return;
      // The reply to a new vector already comes under it.
      if (command == exec::InitVector) t.SetIv(ctx.Get(tag::CommandData));
      log_next = command == exec::TerminalLog;
    }
    t.ReceiveContext(kReplyTimeoutMs);
  }
}

// Tags the mutator puts in: those of the context protocol and a few card-data
// tags of the result values.
const uint32_t kTags[] = {
    tag::Sequence,
    tag::CommandClass,
    tag::Result,
    tag::Timestamp,
    tag::OperationStatus,
    tag::ExecuteCommand,
    tag::CommandData,
    tag::ReceiptWidth,
    tag::DialogType,
    tag::DialogKey,
    tag::InputText,
    tag::LinkCommand,
    tag::LinkData,
    tag::LinkDataLength,
    tag::DialogTimeout,
    tag::DialogTitle,
    tag::DialogText,
    tag::StatusText2,
    tag::StatusValue,
    tag::MenuItemText,
    tag::MenuItemText2,
    tag::MenuItemId,
    tag::MenuSelection,
    tag::DialogButtons,
    tag::InputDataType,
    tag::InputMinLength,
    tag::InputMaxLength,
    tag::InputInfo,
    tag::InputOption1,
    tag::InputOption3,
    tag::InputMaskKind,
    tag::InputMask,
    tag::InputMaskChar,
    tag::InputError,
    tag::MenuItems,
    tag::MenuItem,
    tag::PrintCommand,
    tag::PrintLines,
    tag::PrintLine,
    tag::PrintScroll,
    tag::LinkTimeout,
    tag::LinkSendData,
    tag::LinkWantedLength,
    tag::LinkId,
    tag::LinkErrorText,
    pos_net::LINK_TAG_HOST,
    pos_net::LINK_TAG_PORT,
    tag::ResponseCode,
    tag::AuthCode,
    tag::Rrn,
    tag::MaskedPan,
    tag::Amount,
    tag::Currency,
    tag::TerminalId,
    tag::ReceiptNumber,
    tag::TransactionId,
    0x5A,
    0x57,
    0x5F20,
    0x5F24,
    0x9F0B,
    0x9F1F,
    0x9F20,
    0x1F85812E,
};

const uint64_t kNumbers[] = {0,       1,          2,          3,          4,      5,      7,
                             0x7F,    0x80,       0xFF,       0x100,      0x7FFF, 0xFFFF, 10240,
                             0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, ~0ull};

using Rng = std::minstd_rand;

size_t Pick(Rng& rng, size_t n) { return n == 0 ? 0 : rng() % n; }

// bytes changed by libFuzzer's own mutations, grown by at most room bytes.
std::string MutateBytes(std::string bytes, size_t room) {
  const size_t size = bytes.size();
  bytes.resize(size + room);
  if (bytes.empty()) return bytes;
  const size_t n = LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(&bytes[0]), size, bytes.size());
  bytes.resize(n);
  return bytes;
}

bool Constructed(uint32_t t) {
  while (t > 0xFF) t >>= 8;
  return t & 0x20;
}

// One change to a context; bytes that are no TLV sequence change as bytes.
std::string MutateContext(std::string const& bytes, Rng& rng, int depth) {
  tillterm::Tlv ctx;
  if (!tillterm::Tlv::Parse(bytes, &ctx) || ctx.empty()) return MutateBytes(bytes, 32);
  std::vector<tillterm::Element> e = ctx.elements();
  tillterm::Element& one = e[Pick(rng, e.size())];
  switch (rng() % 9) {
    case 0:
    case 1:
      if (Constructed(one.tag) && depth < 3)
        one.value = MutateContext(one.value, rng, depth + 1);
      else
        one.value = MutateBytes(one.value, 32);
      break;
    case 2:
      // Integers of every width, and values one byte too short or too long.
      one.value = tillterm::Tlv::Le(kNumbers[Pick(rng, std::size(kNumbers))], Pick(rng, 9));
      break;
    case 3:
      one.value.resize(rng() % 2 ? Pick(rng, 10) : Pick(rng, 400), static_cast<char>(rng()));
      break;
    case 4:
      e.erase(e.begin() + static_cast<std::ptrdiff_t>(&one - e.data()));
      break;
    case 5: {
      tillterm::Element copy = one;
      e.insert(e.begin() + static_cast<std::ptrdiff_t>(Pick(rng, e.size() + 1)), copy);
      break;
    }
    case 6:
      one.tag = kTags[Pick(rng, std::size(kTags))];
      break;
    default: {
      tillterm::Element added{kTags[Pick(rng, std::size(kTags))], std::string()};
      added.value = tillterm::Tlv::Le(rng(), Pick(rng, 9));
      e.insert(e.begin() + static_cast<std::ptrdiff_t>(Pick(rng, e.size() + 1)), added);
      break;
    }
  }
  tillterm::Tlv out;
  for (tillterm::Element const& x : e) out.Add(x.tag, x.value);
  return out.Encode();
}

void MutateInput(in::Input& input, Rng& rng) {
  std::vector<in::Record>& r = input.records;
  const size_t k = Pick(rng, r.size());
  switch (r.empty() ? 0 : rng() % 10) {
    case 0:
      if (rng() % 2)
        input.options ^= static_cast<uint8_t>(1u << Pick(rng, 8));
      else
        input.settings ^= static_cast<uint8_t>(1u << Pick(rng, 8));
      break;
    case 1:
      r[k].flags ^= static_cast<uint8_t>(1u << Pick(rng, 3));
      break;
    case 2:
      r.insert(r.begin() + static_cast<std::ptrdiff_t>(Pick(rng, r.size() + 1)), r[k]);
      break;
    case 3:
      r.erase(r.begin() + static_cast<std::ptrdiff_t>(k));
      break;
    case 4:
      std::swap(r[k], r[Pick(rng, r.size())]);
      break;
    case 5:
      r[k].bytes = MutateBytes(r[k].bytes, 32);
      break;
    default:
      r[k].bytes = MutateContext(r[k].bytes, rng, 0);
      break;
  }
}

size_t Store(in::Input const& input, uint8_t* data, size_t max_size) {
  const std::string out = in::Encode(input);
  if (out.size() > max_size) return 0;
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  in::Input input;
  if (!in::Parse(data, size, &input)) return LLVMFuzzerMutate(data, size, max_size);
  Rng rng(seed);
  MutateInput(input, rng);
  const size_t n = Store(input, data, max_size);
  return n != 0 ? n : LLVMFuzzerMutate(data, size, max_size);
}

// The header and first records of one input, the later records of the other.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out_size, unsigned int seed) {
  in::Input a, b;
  if (!in::Parse(data1, size1, &a) || !in::Parse(data2, size2, &b)) return 0;
  Rng rng(seed);
  a.records.resize(Pick(rng, a.records.size() + 1));
  b.records.erase(b.records.begin(),
                  b.records.begin() + static_cast<std::ptrdiff_t>(Pick(rng, b.records.size() + 1)));
  a.records.insert(a.records.end(), b.records.begin(), b.records.end());
  return Store(a, out, max_out_size);
}

extern "C" int __real_connect(int fd, const sockaddr* address, socklen_t length);

// Every connect but the one to the terminal reaches the link host.
extern "C" int __wrap_connect(int fd, const sockaddr* address, socklen_t length) {
  if (address == nullptr || address->sa_family != AF_INET || length < sizeof(sockaddr_in))
    return __real_connect(fd, address, length);
  sockaddr_in to;
  std::memcpy(&to, address, sizeof to);
  const bool terminal =
      to.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(to.sin_port) == terminal_port.load();
  if (!terminal) {
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(host_port.load()));
  }
  return __real_connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!Prepare()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  in::Input input;
  if (!in::Parse(data, size, &input)) return 0;
  const bool key = input.options & in::kEncrypt;

  std::string error;
  std::unique_ptr<tillterm::Endpoint> endpoint =
      tillterm::Endpoint::ListenTcp("127.0.0.1", 0, &error);
  if (!endpoint) std::abort();
  tillterm::Config config;
  config.key = key ? kKey : "";
  config.timeout_ms = kReplyTimeoutMs;
  config.accept_timeout_ms = kReplyTimeoutMs;
  config.d2ud.crc = input.options & in::kCrc;
  if (input.options & in::kSmallFrames) config.d2ud.max_frame = in::kSmallFrame;
  tillterm::Terminal terminal(std::move(endpoint), config);
  terminal_port = terminal.endpoint().Port();

  tillgate::Cashier engine;
  if (input.options & in::kFileLog) {
    engine.SetFileLogWriter();
  } else {
    tracelog::SetLogWriter(std::make_shared<tracelog::ConsoleLogWriter>());
  }
  tracelog::SetLevel(input.settings & in::kTrace ? tracelog::LEVEL_TRACE : tracelog::LEVEL_ERROR);

  const int command = in::kCommands[input.options & in::kOperation];
  const std::string connection = "tcp:127.0.0.1:" + std::to_string(terminal_port.load()) + ":100";
  engine.Set("connection", connection.c_str(), -1);
  engine.Set("tcp_id", "FUZZ01", -1);
  engine.Set("log_max_count", "4", -1);
  engine.Set("amount", "10000", -1);
  engine.Set("currency", "643", -1);
  engine.Set("dialog_data", kDialogData[input.settings & in::kDialogData], -1);
  if (key) engine.Set("encrypt_key", kKey, -1);
  if (input.options & in::kTimeSync) {
    engine.Set("time_sync", "1", -1);
    engine.Set("time_zone", "3", -1);
  }
  if (input.settings & in::kCp1251) engine.Set("receipt_encoding", "cp1251", -1);
  if (input.settings & in::kMaxWidth) engine.Set("receipt_maxwidth", "42", -1);
  if (command == 1202) engine.Set("receipt_data", "RECEIPT\r\nLINE 1\r\nLINE 2\r\n", -1);
  if (command == 1203) {
    const std::string script = "127.0.0.1//" + std::to_string(host_port.load()) +
                               "//100//HELLO//!16//{\"file\":\"" + BaseDir() +
                               "proxy.bin\",\"repeat\":2}//!";
    engine.Set("proxy_data", script.c_str(), -1);
  }
  if (input.options & in::kCancel) engine.Stop();

  std::thread peer([&] {
    try {
      Play(terminal, input, key);
    } catch (tillterm::Failure const&) {
      // The engine ended the session or answered out of turn.
    }
    terminal.endpoint().Drop();
  });
  try {
    engine.Run(command);
  } catch (...) {
    // A failure before the session: the handle function reports it.
  }
  peer.join();
  return 0;
}
