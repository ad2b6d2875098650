// The tillterm program run as a subprocess: its options, and a whole purchase
// with the library's own classes playing the register.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "register_side.h"
#include "support/hex.h"
#include "support/platform.h"
#include "tools/tillterm/tlv.h"

namespace {

namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;
using test_support::Hex;

// tillterm with args; its standard output and error in one pipe. Killed when
// still running at destruction.
class Child {
 public:
  explicit Child(std::vector<std::string> const& args)
      : process_(TG_TILLTERM, args, std::string(), {}, true) {}

  // Output up to and including the next line feed (or the end), waiting at most 10 s.
  std::string ReadLine() { return process_.ReadLine(10000); }
  // The rest of the output and the exit status (-1000 when it did not end within 10 s).
  int Wait(std::string* rest) {
    *rest += process_.ReadAll(10000);
    return process_.Wait(10000);
  }

 private:
  test_support::ChildProcess process_;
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
