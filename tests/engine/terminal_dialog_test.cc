// Dialog requests of the terminal answered by the engine: the terminal-dialog
// request built from `dialog_data`, and dialogs shown on the dialog thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/dialogs.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/tracelog/tracelog.h"
#include "support/platform.h"
#include "support/engine_fixture.h"
#include "support/scripted_terminal.h"
#include "support/timing.h"

namespace {

using test_support::kAbsent;
using test_support::Message;
using test_support::ScriptedTerminal;
using test_support::Terminal;
using test_support::Tlv;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;

Tlv DialogRequest(unsigned type) {
  // A request of the dialog class whose one-byte type says which dialog the terminal asks for.
  return Tlv().AddU8(tag::CommandClass, cls::Dialog).AddU8(tag::DialogType, type);
}

class TerminalDialogTest : public test_support::EngineTest {
 protected:
  // Runs one operation in which the terminal sends each request and keeps the replies.
  std::vector<Message> Run(tillgate::Cashier& c, std::vector<Tlv> const& requests) {
    // The script runs against the engine's connection. replies is filled by that script and is
    // returned only after Finish has confirmed the script ended.
    ScriptedTerminal term;
    c.Set("connection", term.Connection().c_str(), -1);
    std::vector<Message> replies;
    term.Start([&](Terminal& t) {
      t.Accept();
      t.ReceiveContext();
      for (Tlv const& r : requests) replies.push_back(t.Exchange(r));
      t.Close();
    });
    c.Run(1);
    EXPECT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    return replies;
  }
};

// dialog_data fields are split by "//" as type, title, text, then buttons or items, then timeout.
// Menu items split by "/" are sent joined by NUL, and the timeout defaults to 45000. Forms that
// are too short, or an unknown type, give -1 with the request's type 7 echoed. An empty value
// gives type 0 with result 0.
TEST_F(TerminalDialogTest, DialogDataForms) {
  const struct {
    const char* data;
    int result;
    Tlv expected;  // the reply's elements after sequence and class, result excluded
  } cases[] = {
      {"2//Title//Body//1//5000", 0,
       Tlv()
           .AddU8(tag::DialogType, 2)
           .AddI64(tag::DialogTimeout, 5000)
           .Add(tag::DialogTitle, "Title")
           .Add(tag::DialogText, "Body")
           .AddU8(tag::DialogButtons, 1)},
      {"4//Pick//A/B/C//2", 0,
       Tlv()
           .AddU8(tag::DialogType, 4)
           .AddI64(tag::DialogTimeout, 45000)
           .Add(tag::DialogTitle, "Pick")
           .AddI32(tag::MenuSelection, 2)
           .Add(tag::MenuItemText, std::string("A\0B\0C", 5))},
      {"4//Pick////0", 0,
       Tlv()
           .AddU8(tag::DialogType, 4)
           .AddI64(tag::DialogTimeout, 45000)
           .Add(tag::DialogTitle, "Pick")
           .AddI32(tag::MenuSelection, 0)},
      {"4//Pick//", -1, Tlv().AddU8(tag::DialogType, 7)},
      {"1//Only//", -1, Tlv().AddU8(tag::DialogType, 7)},
      {"9//T//X", -1, Tlv().AddU8(tag::DialogType, 7)},
      {"", 0, Tlv().AddU8(tag::DialogType, 0)},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(k.data);
    // Each case writes its own minimal configuration before its Cashier is built.
    std::ofstream(dir_ + "cashier.ini") << "[Main]\n";
    tillgate::Cashier c;
    c.Set("dialog_data", k.data, -1);
    std::vector<Message> replies = Run(c, {DialogRequest(7)});
    ASSERT_EQ(1u, replies.size());
    Message const& r = replies[0];
    EXPECT_EQ(k.result, r.Result());
    Tlv rest;
    // Sequence, class and result are dropped so only dialog content is compared.
    for (auto const& e : r.ctx.elements())
      if (e.tag != tag::Sequence && e.tag != tag::CommandClass && e.tag != tag::Result)
        rest.Add(e.tag, e.value);
    EXPECT_EQ(k.expected.Describe(), rest.Describe());
    char buf[8];
    // dialog_data is cleared by the request even when its form was refused.
    EXPECT_EQ(-1, c.Get("dialog_data", buf, sizeof buf));  // consumed, whatever came of it
  }
}

TEST_F(TerminalDialogTest, InputAndStatusFields) {
  std::ofstream(dir_ + "cashier.ini") << "[Main]\n";
  tillgate::Cashier c;
  // For type 3, the fourth field becomes the input data type and the fifth the maximum length; the
  // minimum is 0.
  c.Set("dialog_data", "3//Amount//100//1//64", -1);
  Message input = Run(c, {DialogRequest(7)})[0];
  EXPECT_EQ(1, input.ctx.Unsigned(tag::InputDataType));
  EXPECT_EQ("100", input.ctx.Get(tag::DialogText));
  EXPECT_EQ(64, input.ctx.Unsigned(tag::InputMaxLength));  // not capped
  EXPECT_EQ(0, input.ctx.Unsigned(tag::InputMinLength));

  // The same Cashier serves a second operation. An empty title field leaves DialogTitle out rather
  // than sending it empty.
  c.Set("dialog_data", "1////Text", -1);
  Message status = Run(c, {DialogRequest(7)})[0];
  EXPECT_EQ(0, status.Result());
  EXPECT_EQ(1, status.ctx.Unsigned(tag::DialogType));
  EXPECT_FALSE(status.ctx.Has(tag::DialogTitle));
  EXPECT_EQ("Text", status.ctx.Get(tag::DialogText));
}

TEST_F(TerminalDialogTest, TerminalResultBecomesResponseCode) {
  std::ofstream(dir_ + "cashier.ini") << "[Main]\n";
  tillgate::Cashier c;  // no dialog_data at all
  // Without dialog_data the reply is -1 with type 7, and the Result 5 that the terminal sent is
  // stored as response_code.
  Tlv request = DialogRequest(7).AddI32(tag::Result, 5).Add(tag::InputText, "1234");
  std::vector<Message> replies = Run(c, {request});
  EXPECT_EQ(-1, replies[0].Result());
  EXPECT_EQ(7, replies[0].ctx.Unsigned(tag::DialogType));
  char buf[8] = {0};
  // Get returns the value's length, here 1 for "5".
  ASSERT_EQ(1, c.Get("response_code", buf, sizeof buf));
  EXPECT_STREQ("5", buf);

  c.Set("dialog_data", "1//A//B", -1);
  // dialog_data answers only the first request; the second gets type 0 with result 0.
  replies = Run(c, {DialogRequest(7), DialogRequest(7)});
  EXPECT_EQ(1, replies[0].ctx.Unsigned(tag::DialogType));
  EXPECT_EQ(0, replies[1].ctx.Unsigned(tag::DialogType));  // used once
  EXPECT_EQ(0, replies[1].Result());
}

// A presenter whose every dialog throws something other than ex::Exception.
class ThrowingPresenter : public tillgate::Dialogs {
 public:
  // Status dialogs succeed; each other dialog throws a different non-ex::Exception type: a
  // std::exception, an int and bad_alloc.
  int ShowStatus(TlvBuffView const&) override { return 0; }
  int ShowMenu(TlvBuffView const&) override { throw std::runtime_error("menu"); }
  int ShowInput(TlvBuffView const&, std::string*) override { throw 42; }
  int ShowDialogBox(TlvBuffView const&) override { throw std::bad_alloc(); }
};

class DialogThreadTest : public tillgate::Cashier {
 public:
  // Returns the next answer from the dialog thread's pipe, or empty if none arrives within
  // kEventMs, which then fails Parse.
  std::string NextAnswer() {
    std::string m;
    message_pipe.ReadMessage(m, test_support::kEventMs);
    return m;
  }
};

TEST(DialogThread, EveryFailureEndsOnlyThatDialog) {
  DialogThreadTest c;
  ThrowingPresenter presenter;
  // All four types run on one Cashier, so each passing iteration also shows that the previous
  // failure left the dialog thread able to answer. Type 9 has no presenter method.
  for (unsigned type : {2u, 3u, 4u, 9u}) {
    SCOPED_TRACE(type);
    TlvBuff request;
    request.set(tag::CommandClass, static_cast<unsigned char>(cls::Dialog));
    request.set(tag::DialogType, static_cast<unsigned char>(type));
    c.ShowDialog(&presenter, std::make_shared<TlvBuff>(request), type);
    Tlv answer;
    ASSERT_TRUE(Tlv::Parse(c.NextAnswer(), &answer));
    EXPECT_EQ(cls::Dialog, answer.Unsigned(tag::CommandClass));
    EXPECT_EQ(type, answer.Unsigned(tag::DialogType));
    // A failed dialog answers -1 with its own class and type and carries no input text.
    EXPECT_EQ(-1, answer.Signed(tag::Result));
    EXPECT_FALSE(answer.Has(tag::InputText));
  }
}

}  // namespace

// The console presenter waits for the cashier on the dialog thread while the
// terminal polls; a cancel from another thread and then the answer reach the
// terminal in that order.
TEST_F(TerminalDialogTest, CancelWhileTheCashierIsAsked) {
  test_support::StdinPipe input;

  std::ofstream(dir_ + "cashier.ini") << "[Main]\n";
  tillgate::Cashier c;
  ScriptedTerminal term;
  c.Set("connection", term.Connection().c_str(), -1);
  std::atomic<int> step{0};
  Message shown, cancel, answer;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    shown = t.Exchange(DialogRequest(3).Add(tag::DialogTitle, "Amount"));
    // While the cashier has not answered, polling gets Idle.
    EXPECT_EQ(cls::Idle, t.Poll().Class());
    // step hands control to the helper thread: 1 makes it call Stop, 2 makes it type the answer.
    step = 1;  // the test cancels now
    auto start = std::chrono::steady_clock::now();
    // Polls until the cancel (an Execute-class message) arrives or kEventMs passes.
    while (cancel.Class() != cls::Execute && test_support::MsSince(start) < test_support::kEventMs)
      cancel = t.Poll();
    step = 2;  // the cashier answers now
    start = std::chrono::steady_clock::now();
    // The answer must come after the cancel. Pause spaces out the polls until it arrives or the
    // time runs out.
    while (answer.Class() != cls::Dialog && test_support::MsSince(start) < test_support::kEventMs) {
      answer = t.Poll();
      t.Pause(5);
    }
    t.Close();
  });
  std::thread cashier([&] {
    test_support::WaitUntil([&] { return step == 1; });
    c.Stop();
    test_support::WaitUntil([&] { return step == 2; });
    ASSERT_TRUE(input.Write("abc\n"));
  });
  // Captures stdout so the console prompt does not reach the test output.
  testing::internal::CaptureStdout();
  c.Run(1);
  testing::internal::GetCapturedStdout();
  // The helper thread is joined before checking the script, so its ASSERT has run.
  cashier.join();
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();

  EXPECT_EQ(0, shown.Result());  // answered at once, before the cashier
  EXPECT_EQ(4, cancel.Command());
  EXPECT_EQ(3, answer.ctx.Unsigned(tag::DialogType));
  EXPECT_EQ(0, answer.Result());
  EXPECT_EQ("abc", answer.ctx.Get(tag::InputText));
}
