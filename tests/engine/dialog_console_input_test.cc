// The console presenter reading its answers from a standard input that holds
// them before it asks (a pipe), on every system: lines in text mode and the
// purge of what is buffered before a key is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dialog_console.h"
#include "engine/ecr_display.h"
#include "support/platform.h"
#include "support/recording_log_writer.h"

namespace {

using pos_ecr::EcrDisplay;
using pos_ui::DialogBoxProp;
using pos_ui::MenuProp;
using tillgate::DialogConsole;

TlvBuff MenuCtx() {
  static const std::vector<MenuProp::MenuItem> items = {{"A"}, {"B"}};
  TlvBuff ctx;
  EcrDisplay::MakeMenu(MenuProp("Pick", &items), ctx, 0, false);
  return ctx;
}

TlvBuff BoxCtx(DialogBoxProp::Button::Type button) {
  TlvBuff ctx;
  EcrDisplay::MakeDialogBox(DialogBoxProp(button, "Confirm", "Sure?"), ctx);
  return ctx;
}

TlvBuff InputCtx() {
  TlvBuff ctx;
  EcrDisplay::MakeInput(pos_ui::InputProp(pos_ui::InputProp::Type::kDefault, "Amount", "", 32, 0),
                        ctx);
  return ctx;
}

struct Answered {
  std::vector<int> results;
  std::string text = "keep";
};

// Menu, input and yes/no box in turn, with everything typed ahead.
Answered MenuInputBox(std::string const& typed) {
  test_support::StdinPipe in;
  EXPECT_TRUE(in.Write(typed));
  in.End();
  DialogConsole console;
  Answered a;
  testing::internal::CaptureStdout();
  a.results.push_back(console.ShowMenu(MenuCtx()));
  a.results.push_back(console.ShowInput(InputCtx(), &a.text));
  a.results.push_back(console.ShowDialogBox(BoxCtx(DialogBoxProp::Button::kYesNo)));
  testing::internal::GetCapturedStdout();
  return a;
}

TEST(DialogConsoleInput, LinesEndInLfOrCrLf) {
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end == std::string("\n") ? "LF" : "CR LF");
    const std::string eol = end;
    // What the box's purge leaves: nothing after the input's line.
    const Answered a = MenuInputBox("1" + eol + "250" + eol + "1" + eol);
    EXPECT_EQ((std::vector<int>{0, 0, -1}), a.results);
    EXPECT_EQ("250", a.text);
  }
}

// A card number keyed in by hand goes whole to the caller (and so to the
// terminal); the log shows it masked.
TEST(DialogConsoleInput, TypedCardNumberIsMaskedInTheLogOnly) {
  test_support::ScopedLogCapture log(tracelog::LEVEL_DEBUG);
  test_support::StdinPipe in;
  ASSERT_TRUE(in.Write("4000123456789010\n"));
  in.End();
  DialogConsole console;
  std::string text;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, console.ShowInput(InputCtx(), &text));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("4000123456789010", text);
  EXPECT_EQ((std::vector<std::string>{"DialogConsole: ShowInput: input: 400012******9010"}),
            log.Texts());
}

// Keys typed before the question are dropped: the box answers with the end
// of input, not with the "1" already buffered.
TEST(DialogConsoleInput, BoxDropsWhatWasTypedAhead) {
  for (DialogBoxProp::Button::Type button :
       {DialogBoxProp::Button::kYesNo, DialogBoxProp::Button::kOk}) {
    SCOPED_TRACE(static_cast<int>(button));
    test_support::StdinPipe in;
    ASSERT_TRUE(in.Write("2\n1\n"));
    in.End();
    DialogConsole console;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, console.ShowMenu(MenuCtx()));
    const int box = console.ShowDialogBox(BoxCtx(button));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(button == DialogBoxProp::Button::kYesNo ? -1 : 0, box);
  }
}

}  // namespace
