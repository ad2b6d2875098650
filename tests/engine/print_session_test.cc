// Receipt printing in whole operations against the scripted terminal: the
// receipt file and receipt_slip, the Windows-1251 receipt file, and the
// print steps that hand the terminal receipt_data (from the engine and from
// tillprobe -rd=FILE).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/engine_fixture.h"
#include "support/scripted_terminal.h"

namespace {

using test_support::Message;
using test_support::ScriptedTerminal;
using test_support::Tags;
using test_support::Terminal;
using test_support::Tlv;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace print = tillgate::print;

using test_support::ReadFile;

Tlv PrintRequest(unsigned command) {
  return tillterm::Context(cls::Print).AddU8(tag::PrintCommand, command);
}

Tlv LineRequest(std::vector<std::string> const& lines) {
  Tlv body;
  for (std::string const& line : lines) body.Add(tag::PrintLine, line);
  return PrintRequest(print::Line).Add(tag::PrintLines, body.Encode());
}

Tlv StopRequest(unsigned scroll) {
  return PrintRequest(print::Stop).AddU8(tag::PrintScroll, scroll);
}

using PrintSessionTest = test_support::EngineTest;

// Two receipts in one operation: the first stop asks the next receipt to
// append, so the file holds both, while the second start empties the slip.
TEST_F(PrintSessionTest, ReceiptsGoToTheFileAndTheSlip) {
  const std::string total = "\xD0\x98\xD0\xA2\xD0\x9E\xD0\x93 12.34";  // "ИТОГ 12.34" in UTF-8
  const std::string check = "OK \xE2\x9C\x93 done";  // U+2713 has no Windows-1251 byte
  const struct {
    const char* name;
    const char* ini;
    std::string file;  // what the receipt file holds
  } cases[] = {
      {"utf-8", "", "SHOP\nCard ****1111\n" + total + "\n" + check + "\n"},
      {"windows-1251", "[Receipt]\nEncoding=CP1251\n",
       "SHOP\nCard ****1111\n\xC8\xD2\xCE\xC3 12.34\nOK \n"},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedTerminal term;
    auto c = Engine(term, k.ini);
    std::vector<Message> replies;
    std::string slip_mid;
    term.Start([&](Terminal& t) {
      t.Accept();
      t.ReceiveContext();
      replies.push_back(t.Exchange(PrintRequest(print::Start)));
      replies.push_back(t.Exchange(LineRequest({"SHOP"})));
      replies.push_back(t.Exchange(StopRequest(0)));
      replies.push_back(t.Exchange(PrintRequest(print::Start)));
      replies.push_back(t.Exchange(LineRequest({"Card ****1111", total})));
      replies.push_back(t.Exchange(LineRequest({check})));
      replies.push_back(t.Exchange(StopRequest(1)));
      t.SendResult(Tlv().AddI32(tag::ResponseCode, 0));
      t.Close();
    });
    EXPECT_EQ(0, c->Run(1));
    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();

    ASSERT_EQ(7u, replies.size());
    for (Message const& r : replies) {
      EXPECT_EQ(cls::Print, r.Class());
      EXPECT_EQ(0, r.Result());
      EXPECT_EQ((std::vector<uint32_t>{tag::Sequence, tag::CommandClass, tag::Result}), Tags(r));
    }
    EXPECT_EQ(test_support::TextFile(k.file), ReadFile(dir_ + "check.txt"));
    // The slip keeps the text as received, whatever the file's encoding.
    EXPECT_EQ("Card ****1111\n" + total + "\n" + check + "\n", Get(*c, "receipt_slip"));

    // The next operation starts without the receipt file, even when it prints nothing.
    ScriptedTerminal next;
    c->Set("connection", next.Connection().c_str(), -1);
    next.Start([](Terminal& t) {
      t.Accept();
      t.ReceiveContext();
      t.Close();
    });
    c->Run(1);
    ASSERT_TRUE(next.Finish()) << next.Error() << next.Transcript();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "check.txt"));
  }
}

// Requests that fail reach the terminal as -1 and leave file and slip alone.
TEST_F(PrintSessionTest, FailedPrintRequests) {
  ScriptedTerminal term;
  auto c = Engine(term);
  Message early_line, no_lines, unknown;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    t.PrintReceipt({"kept"});
    early_line = t.Exchange(LineRequest({"after stop"}));
    no_lines = t.Exchange(PrintRequest(print::Line));
    unknown = t.Exchange(PrintRequest(5));
    t.Close();
  });
  c->Run(1);
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(-1, early_line.Result());
  EXPECT_EQ(-1, no_lines.Result());
  EXPECT_EQ(-1, unknown.Result());
  EXPECT_EQ(test_support::TextFile("kept\n"), ReadFile(dir_ + "check.txt"));
  EXPECT_EQ("kept\n", Get(*c, "receipt_slip"));
}

// The terminal's print steps: start, the receipt_data text without its
// carriage returns in one line, then stop. Only command 1202 hands the text
// over, and empties the setting.
TEST_F(PrintSessionTest, PrintStepsServeReceiptDataOfCommand1202) {
  auto steps = [&](tillgate::Cashier& c, int command, int count) {
    ScriptedTerminal term;
    c.Set("connection", term.Connection().c_str(), -1);
    std::vector<Message> replies;
    Message first;
    term.Start([&](Terminal& t) {
      t.Accept();
      first = t.ReceiveContext();
      for (int i = 0; i < count; ++i) replies.push_back(t.Exchange(PrintRequest(print::Step)));
      t.Close();
    });
    c.Run(command);
    EXPECT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    EXPECT_EQ(command, first.Command());
    return replies;
  };
  auto kinds = [](std::vector<Message> const& replies) {
    std::vector<long long> k;
    for (Message const& r : replies) {
      EXPECT_EQ(0, r.Result());
      k.push_back(r.ctx.Unsigned(tag::PrintCommand));
    }
    return k;
  };

  ScriptedTerminal unused;
  auto c = Engine(unused);
  c->Set("receipt_data", "Receipt copy\r\nTotal 1.00\r\r\n", -1);

  // Another command leaves the text where it is.
  EXPECT_EQ((std::vector<long long>{print::Stop}), kinds(steps(*c, 1, 1)));
  EXPECT_EQ("Receipt copy\r\nTotal 1.00\r\r\n", Get(*c, "receipt_data"));

  std::vector<Message> replies = steps(*c, 1202, 4);
  EXPECT_EQ((std::vector<long long>{print::Start, print::Line, print::Stop, print::Stop}),
            kinds(replies));
  ASSERT_EQ(4u, replies.size());
  EXPECT_EQ((std::vector<uint32_t>{tag::Sequence, tag::CommandClass, tag::Result, tag::PrintCommand,
                                   tag::PrintLine}),
            Tags(replies[1]));
  EXPECT_EQ("Receipt copy\nTotal 1.00\n", replies[1].ctx.Get(tag::PrintLine));
  EXPECT_EQ("", Get(*c, "receipt_data"));

  // Used up: the next operation of the same command answers stop at once.
  EXPECT_EQ((std::vector<long long>{print::Stop}), kinds(steps(*c, 1202, 1)));
}

// tillprobe reads the file of -rd into receipt_data; the library it loads
// hands it to the terminal's print steps.
TEST_F(PrintSessionTest, TillprobeHandsTheReceiptFileToThePrintSteps) {
  const std::string tillprobe = test_support::PlaceTillprobe(dir_, TG_TILLPROBE, TG_LIBTILLGATE);
  std::ofstream(dir_ + "copy.txt", std::ios::binary) << "Duplicate\r\nTotal 2.50\r\n";
  ScriptedTerminal term;
  std::ofstream(dir_ + "cashier.ini") << "[Main]\nConnection=" << term.Connection() << "\n";
  Message first;
  std::vector<Message> replies;
  term.Start([&](Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    for (int i = 0; i < 3; ++i) replies.push_back(t.Exchange(PrintRequest(print::Step)));
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0));
    t.Close();
  });
  test_support::RegistryKeys no_key;  // the look-up at load finds none
  test_support::ProgramRun run = test_support::RunProgram(
      tillprobe, {"-o=1202", "-rd=" + dir_ + "copy.txt"}, dir_,
      {{"TILLGATE_PATH", dir_}, {"TILLGATE_REGISTRY", dir_ + "no-registry.ini"}});
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript() << "tillprobe (status "
                             << run.status << ") wrote:\n"
                             << run.out;
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(test_support::TextFile("---\n"),
            run.out);  // the registry look-up at load; no result or code line
  EXPECT_EQ(1202, first.Command());
  ASSERT_EQ(3u, replies.size());
  EXPECT_EQ(print::Start, replies[0].ctx.Unsigned(tag::PrintCommand));
  EXPECT_EQ(print::Line, replies[1].ctx.Unsigned(tag::PrintCommand));
  EXPECT_EQ("Duplicate\nTotal 2.50\n", replies[1].ctx.Get(tag::PrintLine));
  EXPECT_EQ(print::Stop, replies[2].ctx.Unsigned(tag::PrintCommand));
}

}  // namespace
