// The tillterm program run as a subprocess: its options, and a whole purchase
// with the library's own classes playing the register.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "register_side.h"
#include "support/hex.h"
#include "tools/tillterm/tlv.h"

extern char** environ;

namespace {

namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;
using test_support::Hex;

// tillterm with args; its standard output and error in one pipe. Killed when
// still running at destruction.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), TG_TILLTERM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }

  // Output up to and including the next line feed (or the end), waiting at most 10 s.
  std::string ReadLine() {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      struct pollfd p = {out_fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(out_fd_, &c, 1) != 1) break;
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // The rest of the output and the exit status (-1 when it did not end within 10 s).
  int Wait(std::string* rest) {
    for (std::string line; !(line = ReadLine()).empty();) *rest += line;
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(100000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
};

TEST(Tillterm, Options) {
  struct {
    std::vector<std::string> args;
    int status;
    const char* output;  // a part of it
  } const cases[] = {
      {{"--help"}, 0, "--response-code N"},
      {{"--port", "70000"}, 2, "bad port: 70000"},
      {{"--key", "0011"}, 2, "key: 32 hex digits expected"},
      {{"--sessions", "0"}, 2, "bad count: 0"},
      {{"--bogus", "1"}, 2, "unknown option: --bogus"},
      {{"--port"}, 2, "missing value: --port"},
      {{"--pty", "--serial", "/dev/null"}, 2, "exclude each other"},
      {{"--serial", "/nonexistent/tty"}, 1, "open /nonexistent/tty"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Child child(c.args);
    std::string out;
    EXPECT_EQ(c.status, child.Wait(&out));
    EXPECT_NE(std::string::npos, out.find(c.output)) << out;
  }
}

TEST(Tillterm, PlaysAPurchase) {
  Child child(
      {"--port", "0", "--response-code", "5", "--pan", "5500000000000004", "--timeout", "5000"});
  std::string banner = child.ReadLine();
  int port = 0;
  ASSERT_EQ(1, std::sscanf(banner.c_str(), "tillterm: waiting on 127.0.0.1:%d", &port)) << banner;

  test_support::RegisterSide reg;
  const std::string ident = Hex("3F 70 03 1F 04 00");
  EXPECT_EQ(ident, reg.ConnectTcp(port, ident));
  ASSERT_EQ(0, reg.ConnectD2ud(pos_net::D2UD_CRC_NONE));
  TlvBuff first;
  first.set<unsigned char>(tag::Sequence, 0);
  first.set<unsigned char>(tag::CommandClass, cls::Execute);
  unsigned short command = 1;
  first.set(tag::ExecuteCommand, &command, 2);
  first.set(tag::Currency, Hex("06 43"));
  first.set(tag::Amount, Hex("00 00 00 01 23 45"));
  ASSERT_EQ(0, reg.Send(first, false));
  std::vector<std::string> got = reg.Serve();
  reg.Close();
  std::string rest;
  EXPECT_EQ(0, child.Wait(&rest));
  EXPECT_NE(std::string::npos, rest.find("session 1 done")) << rest;

  // Status, print start, lines, stop, result, close.
  ASSERT_EQ(6u, got.size()) << rest;
  tillterm::Tlv status, lines, result, close;
  ASSERT_TRUE(tillterm::Tlv::Parse(got[0], &status));
  EXPECT_EQ(cls::Dialog, status.Unsigned(tag::CommandClass));
  EXPECT_EQ(tillgate::dialog::Status, status.Unsigned(tag::DialogType));
  EXPECT_EQ("Purchase", status.Get(tag::DialogTitle));
  ASSERT_TRUE(tillterm::Tlv::Parse(got[2], &lines));
  EXPECT_EQ(tillgate::print::Line, lines.Unsigned(tag::PrintCommand));
  std::vector<std::string> printed;
  for (auto const& e : lines.Nested(tag::PrintLines).elements()) printed.push_back(e.value);
  EXPECT_EQ((std::vector<std::string>{"TEST TERMINAL 00000001", "OPERATION 1", "AMOUNT 123.45 643",
                                      "CARD 550000******0004", "RRN 000000000042", "DECLINED 5"}),
            printed);
  ASSERT_TRUE(tillterm::Tlv::Parse(got[4], &result));
  EXPECT_EQ(exec::Result, result.Unsigned(tag::ExecuteCommand));
  tillterm::Tlv values = result.Nested(tag::CommandData);
  EXPECT_EQ(5, values.Signed(tag::ResponseCode));
  EXPECT_EQ("550000******0004", values.Get(tag::MaskedPan));
  EXPECT_EQ("A1B2C3", values.Get(tag::AuthCode));
  EXPECT_EQ(Hex("00 00 00 01 23 45"), values.Get(tag::Amount));
  EXPECT_EQ(Hex("06 43"), values.Get(tag::Currency));
  ASSERT_TRUE(tillterm::Tlv::Parse(got[5], &close));
  EXPECT_EQ(exec::Close, close.Unsigned(tag::ExecuteCommand));
}

}  // namespace
