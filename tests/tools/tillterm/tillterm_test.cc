// The tillterm program run as a subprocess: its options, a whole purchase
// with the library's own classes playing the register, and each behaviour it
// can play against the library's engine.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/ex/string.h"
#include "register_side.h"
#include "support/hex.h"
#include "support/local_env.h"
#include "support/platform.h"
#include "support/recording_log_writer.h"
#include "support/spawned_program.h"
#include "support/timing.h"
#include "tools/tillterm/tlv.h"

#include <tillgate_version.h>

namespace {

namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;
using test_support::Hex;

// tillterm's limit of one step: the register here never keeps it waiting
// that long.
const std::string kStepLimit = std::to_string(test_support::kEventMs);

// tillterm with args.
class Child : public test_support::SpawnedProgram {
 public:
  // TG_TILLTERM goes in front as the program to run, so each caller lists only the options.
  explicit Child(std::vector<std::string> args) : SpawnedProgram(WithTillterm(std::move(args))) {}

 private:
  static std::vector<std::string> WithTillterm(std::vector<std::string> args) {
    args.insert(args.begin(), TG_TILLTERM);
    return args;
  }
};

// Each case runs tillterm once and checks its exit status and that the given text appears
// somewhere in its output. In these cases 2 comes with the usage messages, and 0 with --help.
TEST(Tillterm, Options) {
  struct {
    std::vector<std::string> args;
    int status;
    const char* output;  // a part of it
  } const cases[] = {
      {{"--help"}, 0, "--response-code N"},
      {{"--help"}, 0, "--hang-up STEP"},
      {{"--hang-up", "payment"}, 2, "unknown step: payment"},
      {{"--silent", ""}, 2, "unknown step: "},
      {{"--wait-card", "0"}, 2, "bad time: 0"},
      {{"--wait-key", "0"}, 2, "bad time: 0"},
      {{"--delay", "-5"}, 2, "bad time: -5"},
      {{"--input", ""}, 2, "empty caption"},
      {{"--box", ""}, 2, "empty box"},
      {{"--menu", ""}, 2, "empty menu"},
      {{"--box", "A/B", "--buttons", "256"}, 2, "bad button type: 256"},
      {{"--buttons", "1"}, 2, "--buttons without --box"},
      {{"--port", "70000"}, 2, "bad port: 70000"},
      // The key is read once the port is open: any port, not the default one.
      {{"--key", "0011", "--port", "0"}, 2, "key: 32 hex digits expected"},
      {{"--sessions", "0"}, 2, "bad count: 0"},
      {{"--bogus", "1"}, 2, "unknown option: --bogus"},
      {{"--port"}, 2, "missing value: --port"},
  };
  // The trace names only the first argument, so the two --help cases show the same label.
  for (auto const& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Child child(c.args);
    std::string out;
    EXPECT_EQ(c.status, child.Wait(&out));
    EXPECT_NE(std::string::npos, out.find(c.output)) << out;
  }
  // --version must print exactly one line built from the three version macros, compared whole
  // rather than by part.
  Child version({"--version"});
  std::string out;
  EXPECT_EQ(0, version.Wait(&out));
  EXPECT_EQ("tillterm " + std::to_string(TILLGATE_VERSION_MAJOR) + "." +
                std::to_string(TILLGATE_VERSION_MINOR) + "." +
                std::to_string(TILLGATE_VERSION_PATCH) + "\n",
            out);
}

// The help lists the pseudo-terminal and serial options only where they work.
TEST(Tillterm, HelpListsWhatThisSystemHas) {
  Child child({"--help"});
  std::string out;
  ASSERT_EQ(0, child.Wait(&out));
  EXPECT_NE(std::string::npos, out.find("--port N")) << out;
  // Comparing two bools checks both ways: on Windows each option must be missing, and elsewhere it
  // must be present.
  for (const char* option : {"--pty", "--serial DEVICE", "--baud N"}) {
    EXPECT_EQ(!test_support::OnWindows(), out.find(option) != std::string::npos)
        << option << " in:\n"
        << out;
  }
}

// The serial-line options: a usage error where the system has no serial lines.
TEST(Tillterm, SerialLineOptions) {
  // On Windows every case expects status 2 and a message naming its first option, whatever the
  // other arguments are.
  const bool none = test_support::OnWindows();
  struct {
    std::vector<std::string> args;
    int status;
    const char* output;  // a part of it, where there are serial lines
  } const cases[] = {
      {{"--pty", "--hang-up", "identification"}, 2, "no identification step"},
      {{"--pty", "--serial", "/dev/null"}, 2, "exclude each other"},
      {{"--serial", "/nonexistent/tty"}, 1, "open /nonexistent/tty"},
      {{"--serial", "/nonexistent/tty", "--baud", "4800"}, 2, "bad baud rate: 4800"},
      {{"--baud", "9600", "--port", "0"}, 2, "--baud without --serial"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Child child(c.args);
    std::string out;
    EXPECT_EQ(none ? 2 : c.status, child.Wait(&out));
    const std::string said =
        none ? "tillterm: " + c.args[0] + ": this system has no serial lines" : c.output;
    EXPECT_NE(std::string::npos, out.find(said)) << out;
  }
}

// A port that another terminal holds: the system's text, not its number.
TEST(Tillterm, ABusyPortSaysWhy) {
  // Port 0 lets the system choose. The 5000 ms step limit keeps the first terminal listening while
  // the second tries the same number.
  Child first({"--port", "0", "--timeout", "5000"});
  const int port = test_support::TilltermPort(first);
  ASSERT_NE(0, port);
  Child second({"--port", std::to_string(port)});
  std::string out;
  EXPECT_EQ(1, second.Wait(&out));
  const std::string head = "tillterm: listen on 127.0.0.1:" + std::to_string(port) + ": ";
  // The message must start at the very beginning of the output.
  ASSERT_EQ(0u, out.find(head)) << out;
  // The reason runs from the end of the head up to the first newline.
  const std::string why = out.substr(head.size(), out.find('\n') - head.size());
  if (test_support::OnWindows()) {
    // Windows text is only checked to mention an address, ignoring case. Elsewhere it must equal
    // strerror(EADDRINUSE) exactly.
    EXPECT_NE(std::string::npos, ex::string::Lower(why).find("address")) << out;
  } else {
    EXPECT_EQ(std::strerror(EADDRINUSE), why);
  }
}

// tillterm is told to decline with response code 5 for the given card number. The register side
// sends one execute command and collects every message tillterm sends back.
TEST(Tillterm, PlaysAPurchase) {
  Child child({"--port", "0", "--response-code", "5", "--pan", "5500000000000004", "--timeout",
               kStepLimit});
  std::string banner = child.ReadLine();
  int port = 0;
  // The real port is read from the banner, because port 0 was requested.
  ASSERT_EQ(1, std::sscanf(banner.c_str(), "tillterm: waiting on 127.0.0.1:%d", &port)) << banner;

  test_support::RegisterSide reg;
  const std::string ident = Hex("3F 70 03 1F 04 00");
  // tillterm must answer the identification with the same bytes.
  EXPECT_EQ(ident, reg.ConnectTcp(port, ident));
  ASSERT_EQ(0, reg.ConnectD2ud(pos_net::D2UD_CRC_NONE));
  TlvBuff first;
  first.set<unsigned char>(tag::Sequence, 0);
  first.set<unsigned char>(tag::CommandClass, cls::Execute);
  // Command 1, copied as the two bytes of an unsigned short in host byte order.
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
  // Only messages 0, 2, 4 and 5 are parsed. The print start and stop at 1 and 3 are counted but
  // not read.
  tillterm::Tlv status, lines, result, close;
  ASSERT_TRUE(tillterm::Tlv::Parse(got[0], &status));
  EXPECT_EQ(cls::Dialog, status.Unsigned(tag::CommandClass));
  EXPECT_EQ(tillgate::dialog::Status, status.Unsigned(tag::DialogType));
  EXPECT_EQ("Purchase", status.Get(tag::DialogTitle));
  ASSERT_TRUE(tillterm::Tlv::Parse(got[2], &lines));
  EXPECT_EQ(tillgate::print::Line, lines.Unsigned(tag::PrintCommand));
  std::vector<std::string> printed;
  for (auto const& e : lines.Nested(tag::PrintLines).elements()) printed.push_back(e.value);
  // The card number keeps its first six and last four digits. The six amount bytes print as 123.45
  // with currency 643. DECLINED carries the response code given on the command line.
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

// The library's engine as the register, with its log recorded; the console
// presenter reads its answers from a pipe in place of standard input.
class Register {
 public:
  Register(int port, std::string const& link_timeout, std::string const& console_input)
      : base_(MakeBase()),
        env_("TILLGATE_PATH", base_.c_str()),
        connection_("tcp:127.0.0.1:" + std::to_string(port) + link_timeout) {
    NewEngine();
    // Log capture starts after the first engine is made. The console answers are written and the
    // pipe is ended before any run, so a presenter that reads past them reaches the end of input.
    log_.reset(new test_support::ScopedLogCapture(tracelog::LEVEL_INFO));
    EXPECT_TRUE(stdin_.Write(console_input));
    stdin_.End();
  }
  ~Register() {
    // The engine is deleted first, while the log capture and its folder still exist. remove_all
    // with an error code does not throw, so a leftover folder cannot throw from the destructor.
    engine_.reset();
    log_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  // Deletes the engine and makes a new one, as CashierDelete and
  // CashierCreate do.
  void NewEngine() {
    // The old engine is deleted before the new one is made, so two never exist at once. Anything
    // left in the old one goes with it.
    engine_.reset();
    engine_.reset(new tillgate::Cashier());
    // A length of -1 means a NUL-terminated value.
    engine_->Set("connection", connection_.c_str(), -1);
  }

  // A purchase of 1.00 in 643; its result.
  int Purchase() {
    // The amount is in minor units: "100" is 1.00.
    engine_->Set("amount", "100", -1);
    engine_->Set("currency", "643", -1);
    return engine_->Run(1);
  }
  tillgate::Cashier& engine() { return *engine_; }
  test_support::ScopedLogCapture& log() { return *log_; }
  std::string Get(const char* name) {
    char buf[4096];
    int n = engine_->Get(name, buf, sizeof buf);
    // A negative count from Get gives an empty string.
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  }

 private:
  std::string base_;
  test_support::ScopedEnv env_;
  std::string connection_;
  std::unique_ptr<tillgate::Cashier> engine_;
  std::unique_ptr<test_support::ScopedLogCapture> log_;
  test_support::StdinPipe stdin_;

  // A fresh folder, with "/" after it.
  static std::string MakeBase() {
    std::string tmpl = ::testing::TempDir() + "tillterm_register_XXXXXX";
    // When the folder cannot be made, base_ is empty and no "/" is added.
    return test_support::MakeTempDir(&tmpl[0]) != nullptr ? tmpl + "/" : std::string();
  }
};

// Each case starts tillterm on a free port with the step limit and its own options, runs one
// purchase through a new Register, then checks the result, the minimum time, the log, receipt_slip
// and tillterm's last line. In the table, 4 goes with a stop from the register and -1 with a
// broken or silent link.
TEST(Tillterm, PlaysEachBehaviourAgainstTheEngine) {
  struct {
    std::vector<std::string> args;
    bool stop;                  // CashierStop from a second thread during the run
    const char* link_timeout;   // appended to the connection setting
    const char* console_input;  // the cashier's answers
    int result;                 // of the run
    int at_least_ms;            // the run takes this long at least
    const char* logged;         // part of a log line; "" none
    const char* slip;           // part of receipt_slip; "" empty
    const char* said;           // part of tillterm's last line
  } const cases[] = {
      {{"--wait-card", "10000"}, true, "", "", 4, 0, "", "", "done: cancelled by the register"},
      {{"--wait-key", "10000"}, true, "", "", 4, 0, "", "", "done: cancelled by the register"},
      {{"--wait-card", "300"}, false, "", "", 0, 300, "", "APPROVED", "done\n"},
      {{"--delay", "400"}, false, "", "", 0, 400, "", "APPROVED", "done\n"},
      {{"--input", "Code"}, false, "", "1234\n", 0, 0, "", "INPUT 1234", "done\n"},
      {{"--input", "Code"}, false, "", "", 0, 0, "", "NO INPUT", "done\n"},
      {{"--refused-print"},
       false,
       "",
       "",
       0,
       0,
       "PrinterFile: Line: file not opened",
       "",
       "done\n"},
      {{"--hang-up", "identification"},
       false,
       "",
       "",
       -1,
       0,
       "link receive CASHIER_TCP_ID data error",
       "",
       "hung up at identification"},
      {{"--silent", "connect"},
       false,
       ":50",
       "",
       -1,
       0,
       "transport link connected error: -800",
       "",
       "silent from connect"},
      {{"--hang-up", "result"},
       false,
       "",
       "",
       -1,
       0,
       "receive length error: 0",
       "APPROVED",
       "hung up at result"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    // The step limit comes first and the case's options after it.
    std::vector<std::string> args = {"--port", "0", "--timeout", kStepLimit};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child child(args);
    int port = test_support::TilltermPort(child);
    ASSERT_NE(0, port);
    Register reg(port, c.link_timeout, c.console_input);
    std::thread stopper;
    // Stop comes from another thread after 300 ms, while Run waits on a 10000 ms card or key wait,
    // so the run ends long before that wait would.
    if (c.stop) {
      stopper = std::thread([&reg] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reg.engine().Stop();
      });
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.result, reg.Purchase());
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Joined before the checks and before reg goes out of scope, because the thread holds reg by
    // reference.
    if (stopper.joinable()) stopper.join();
    // A case that makes tillterm wait, such as --wait-card 300, must make the run last at least
    // that long.
    EXPECT_GE(took.count(), c.at_least_ms);
    if (*c.logged) {
      EXPECT_TRUE(reg.log().Contains(c.logged));
    } else {
      // When no log text is expected, the run must not have logged any "Cashier: Run: " line.
      EXPECT_FALSE(reg.log().Contains("Cashier: Run: "));
    }
    const std::string slip = reg.Get("receipt_slip");
    if (*c.slip) {
      EXPECT_NE(std::string::npos, slip.find(c.slip)) << slip;
    } else {
      EXPECT_EQ("", slip);
    }
    std::string out;
    // tillterm exits with 0 in every case, even after hanging up or staying silent.
    EXPECT_EQ(0, child.Wait(&out));
    EXPECT_NE(std::string::npos, out.find(c.said)) << out;
  }
}

// A stop that arrives after the run has ended cancels the next operation at
// its first poll.
TEST(Tillterm, AStopAfterTheRunCancelsTheNextOperation) {
  // Two sessions, so one tillterm serves both purchases.
  Child child({"--port", "0", "--sessions", "2", "--wait-card", "300", "--timeout", kStepLimit});
  int port = test_support::TilltermPort(child);
  ASSERT_NE(0, port);
  Register reg(port, "", "");
  EXPECT_EQ(0, reg.Purchase());
  // Stop succeeds with no run in progress, and the request is kept.
  EXPECT_EQ(0, reg.engine().Stop());
  // The kept stop cancels the second purchase with 4, which also shows in response_code.
  EXPECT_EQ(4, reg.Purchase());
  EXPECT_EQ("4", reg.Get("response_code"));
  std::string out;
  EXPECT_EQ(0, child.Wait(&out));
  EXPECT_NE(std::string::npos, out.find("session 1 done\n")) << out;
  EXPECT_NE(std::string::npos, out.find("session 2 done: cancelled by the register")) << out;
}

// A stop that no operation collected stays through Clear and goes with the
// engine.
TEST(Tillterm, AMissedStopOutlivesClearButNotTheEngine) {
  Child child({"--port", "0", "--sessions", "2", "--wait-card", "300", "--timeout", kStepLimit});
  int port = test_support::TilltermPort(child);
  ASSERT_NE(0, port);
  Register reg(port, "", "");
  // A stop made before any run is kept through Clear, so the first purchase is cancelled.
  EXPECT_EQ(0, reg.engine().Stop());
  reg.engine().Clear();
  EXPECT_EQ(4, reg.Purchase());
  EXPECT_EQ(0, reg.engine().Stop());
  // The stop made just before dies with the old engine, so the next purchase completes.
  reg.NewEngine();
  EXPECT_EQ(0, reg.Purchase());
  std::string out;
  EXPECT_EQ(0, child.Wait(&out));
  EXPECT_NE(std::string::npos, out.find("session 1 done: cancelled by the register")) << out;
  EXPECT_NE(std::string::npos, out.find("session 2 done\n")) << out;
}

}  // namespace
