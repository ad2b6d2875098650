// A purchase against the scripted terminal whose dialogs the library
// presenter shows through the fake dialog library: the opening status, a
// status, a dialog box, an input and a menu, and a key reported on a poll.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <filesystem>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/pl/dynamic_library.h"
#include "support/scripted_terminal.h"
#include "tests/engine/dialog_dll/fake_quenvar_test.h"
#include "support/platform.h"
#include "support/timing.h"

namespace {

namespace tag = tillgate::tag;
using test_support::Message;
using test_support::Terminal;
using test_support::Tlv;

// Builds a Dialog-class context carrying only the dialog type byte; callers add the title, texts
// and buttons.
Tlv Dialog(unsigned type) {
  return tillterm::Context(tillgate::cls::Dialog).AddU8(tag::DialogType, type);
}

// Polls until the answer to the dialog of that type arrives; key reports
// (status-type dialog answers) that come meanwhile are passed over.
Message AwaitAnswer(Terminal& t, unsigned type) {
  const auto start = std::chrono::steady_clock::now();
  while (test_support::MsSince(start) < test_support::kEventMs) {
    Message m = t.Poll();
    // Anything else is skipped: other classes, answers to other dialog types, and the status-type
    // key reports that the scripted key causes on each poll.
    if (m.Class() == tillgate::cls::Dialog && m.ctx.Unsigned(tag::DialogType) == type) return m;
    t.Pause(10);
  }
  throw tillterm::Failure("no answer to dialog " + std::to_string(type));
}

class DialogDllPurchaseTest : public FakeQuenvarTest {};

TEST_F(DialogDllPurchaseTest, DialogsGoThroughTheLibrary) {
  // ShowInput writes "1" and "2" into the presenter's buffer and reports length 2, so the
  // terminal's answer should carry the text "12".
  fake_->input[0] = '1';
  fake_->input[1] = '2';
  fake_->input_size = 2;
  fake_->input_length = 2;
  fake_->key_pressed = 0x101;  // a key waits on every poll
  fake_->key = 42;

  test_support::ScriptedTerminal term;
  Message status, box, box_answer, input_answer, menu_answer, key;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    status = t.ShowStatus("Purchase", "Insert card");
    box = t.Exchange(Dialog(tillgate::dialog::Box)
                         .Add(tag::DialogTitle, "Confirm")
                         .Add(tag::DialogText, "Pay 1.00?")
                         .AddU8(tag::DialogButtons, 1));
    box_answer = AwaitAnswer(t, tillgate::dialog::Box);
    t.Exchange(Dialog(tillgate::dialog::Input).Add(tag::DialogTitle, "Code"));
    input_answer = AwaitAnswer(t, tillgate::dialog::Input);
    t.Exchange(Dialog(tillgate::dialog::Menu)
                   .Add(tag::DialogTitle, "Pick")
                   .Add(tag::MenuItemText, std::string("A\0B", 3)));
    menu_answer = AwaitAnswer(t, tillgate::dialog::Menu);
    // The scripted key makes this poll return a key report, a status-type dialog answer carrying
    // key 42.
    key = t.Poll();
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0));
    t.Close();
  });

  int result = -9;
  {
    tillgate::Cashier engine;
    engine.Set("connection", term.Connection().c_str(), -1);
    engine.Set("dialog", "1", -1);
    engine.Set("amount", "100", -1);
    engine.Set("currency", "643", -1);
    // Stdout is captured because the presenter prints each ShowInput result. The check requires
    // the "12" input line and no ERROR line anywhere.
    testing::internal::CaptureStdout();
    result = engine.Run(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("ShowInput: input: 12\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
  }
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(0, result);

  EXPECT_EQ(0, status.Result());
  EXPECT_EQ(0, box.Result());  // at once, the answer follows on a poll
  EXPECT_EQ(0, box_answer.Result());
  EXPECT_EQ(0, input_answer.Result());
  EXPECT_EQ("12", input_answer.ctx.Get(tag::InputText));
  EXPECT_EQ(0, menu_answer.Result());
  EXPECT_EQ(tillgate::cls::Dialog, key.Class());
  EXPECT_EQ(tillgate::dialog::Status, key.ctx.Unsigned(tag::DialogType));
  EXPECT_EQ(42, key.ctx.Signed(tag::DialogKey));

  const std::string calls(fake_->calls, fake_->calls_length);
  // The log must start with DialogCreate and the engine's opening status. Its text is PURCHASE,
  // 100 and 643 on three lines: 8 + 1 + 3 + 1 + 3 = 16 bytes.
  EXPECT_EQ(0u, calls.find("DialogCreate\nShowStatus(Operation/9, PURCHASE\n100\n643/16, 45000)\n"))
      << calls;
  // IsKeyPressed polls can fall between the calls, so each expected line is only searched for, not
  // placed.
  for (const char* call : {"ShowStatus(Purchase/8, Insert card/11, 45000)\n",
                           "ShowDialogBox(1, Confirm/7, Pay 1.00?/9, 45000)\n",
                           "ShowInput(1, Code/4, /0, zeros/100, 45000)\n",
                           "ShowMenu(Pick/4, A\\0B/3, 45000)\n", "IsKeyPressed\nGetKey\n"})
    EXPECT_NE(std::string::npos, calls.find(call)) << call << "\n" << calls;
  // "DialogDelete" plus its newline is 13 bytes, so finding its last occurrence at size - 13 means
  // it is the final line of the log.
  EXPECT_EQ(calls.size() - 13, calls.rfind("DialogDelete\n")) << calls;
}

}  // namespace
