// The library presenter against a complete fake dialog library found on the
// test's library path: what each call passes to the library and what the
// presenter makes of the library's answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dialog_dll.h"
#include "engine/ecr_display.h"
#include "engine/protocol.h"
#include "foundation/pl/dynamic_library.h"
#include "tests/engine/dialog_dll/fake_quenvar.h"

namespace {

using pos_ecr::EcrDisplay;
using pos_ui::MenuProp;
using tillgate::DialogDll;

// The fixture loads the library on its own and zeroes the fake's struct before each test, so every
// test starts with an empty log and a zero script.
class DialogDllLibraryTest : public ::testing::Test {
 protected:
  // The test's own load keeps the fake's state alive between presenters.
  void SetUp() override {
    library_ = pl::OpenLibrary(pl::LibraryFileName("quenvar.dll").c_str());
    ASSERT_NE(nullptr, library_);
    // The data symbol is looked up like a function; the address returned is the fake's shared
    // struct.
    fake_ = static_cast<FakeQuenvar*>(pl::FindFunction(library_, "fake_quenvar"));
    ASSERT_NE(nullptr, fake_);
    *fake_ = FakeQuenvar();
  }
  void TearDown() override { pl::CloseLibrary(library_); }

  std::string Calls() const { return std::string(fake_->calls, fake_->calls_length); }
  // Only the length is reset. Older bytes stay in the array, but Calls never reads past
  // calls_length.
  void ClearCalls() { fake_->calls_length = 0; }

  // A presenter whose construction printed nothing.
  std::unique_ptr<DialogDll> Make() {
    // Stdout is captured so that Make can check the presenter prints nothing when it finds the
    // library and all of its functions.
    testing::internal::CaptureStdout();
    std::unique_ptr<DialogDll> dll(new DialogDll());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    return dll;
  }

  pl::LibraryHandle library_ = nullptr;
  FakeQuenvar* fake_ = nullptr;
};

TEST_F(DialogDllLibraryTest, CreatesOnceAndDeletesOnDestruction) {
  std::unique_ptr<DialogDll> dll = Make();
  // Construction alone has called DialogCreate once, and destruction adds exactly one
  // DialogDelete.
  EXPECT_EQ("DialogCreate\n", Calls());
  dll.reset();
  EXPECT_EQ("DialogCreate\nDialogDelete\n", Calls());
}

TEST_F(DialogDllLibraryTest, StatusAndDialogBoxPassTextsAndTheFixedTimeout) {
  std::unique_ptr<DialogDll> dll = Make();
  ClearCalls();
  fake_->result = 7;  // passed on unchanged

  pos_ui::StatusProp status("Title", "");
  status.timeout = 5000;  // not read: the record's 45000 goes out
  status.text2 = "second";
  TlvBuff ctx;
  EcrDisplay::MakeStatus(status, ctx);
  // The library's result 7 comes back from ShowStatus unchanged.
  EXPECT_EQ(7, dll->ShowStatus(ctx));

  pos_ui::DialogBoxProp box(pos_ui::DialogBoxProp::Button::kYesNo, "", "Sure?");
  box.timeout = 1;
  TlvBuff box_ctx;
  EcrDisplay::MakeDialogBox(box, box_ctx);
  EXPECT_EQ(7, dll->ShowDialogBox(box_ctx));

  // Only the title and the empty first text reach the library, and text2 appears nowhere. Both
  // calls carry 45000, not the 5000 or 1 set in the props, and kYesNo arrives as button 1.
  EXPECT_EQ(
      "ShowStatus(Title/5, /0, 45000)\n"
      "ShowDialogBox(1, /0, Sure?/5, 45000)\n",
      Calls());
}

TEST_F(DialogDllLibraryTest, MenuItemsReachTheLibraryJoinedByNuls) {
  struct Case {
    const char* name;
    std::vector<MenuProp::MenuItem> items;
    bool structured;
    const char* call;
  };
  // Lengths count the separating NULs: "A","B","C" gives A\0B\0C, which is 5 bytes. In structured
  // mode only each item's text is joined, so "A","","C" gives 4 bytes. A leading empty item
  // vanishes, leaving "B" with length 1 instead of 2.
  const Case cases[] = {
      {"three items", {"A", "B", "C"}, false, "ShowMenu(Pick/4, A\\0B\\0C/5, 45000)\n"},
      {"no items", {}, false, "ShowMenu(Pick/4, /0, 45000)\n"},
      {"structured: texts only",
       {MenuProp::MenuItem("A", "a", 3), MenuProp::MenuItem("", "b", 4), "C"},
       true,
       "ShowMenu(Pick/4, A\\0\\0C/4, 45000)\n"},
      {"a leading empty item is lost",
       {MenuProp::MenuItem("", "", 1), MenuProp::MenuItem("B", "", 2)},
       true,
       "ShowMenu(Pick/4, B/1, 45000)\n"},
  };
  std::unique_ptr<DialogDll> dll = Make();
  fake_->result = -3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    TlvBuff ctx;
    EcrDisplay::MakeMenu(MenuProp("Pick", &c.items), ctx, 0, c.structured);
    // The library's -3 is passed back unchanged for every case.
    EXPECT_EQ(-3, dll->ShowMenu(ctx));
    EXPECT_EQ(c.call, Calls());
  }
}

TEST_F(DialogDllLibraryTest, InputTextIsTheBufferUpToTheReportedLength) {
  struct Case {
    const char* name;
    int result;
    std::string typed;  // bytes written into the buffer
    int length;         // length reported back
    std::string text;   // what the caller gets ("keep": untouched)
    const char* shown;  // the input line, NULL when none
  };
  const std::string sevens(100, '7');
  // The 100 sevens are printed with the first six and the last four kept and the 90 between them
  // masked: 6 + 90 + 4 = 100.
  const std::string sevens_shown = "777777" + std::string(90, '*') + "7777";
  // "NULs kept": the caller gets all 5 bytes including the NUL, while the printed input line stops
  // at "12". "negative": a length of -5 clamps to 0, so the caller gets an empty string.
  // "refused": a nonzero result prints no input line and leaves the text as "keep".
  const Case cases[] = {
      {"accepted", 0, "1234", 4, "1234", "1234"},
      {"refused", 1, "1234", 4, "keep", nullptr},
      {"NULs kept", 0,
       std::string("12\0"
                   "34",
                   5),
       5,
       std::string("12\0"
                   "34",
                   5),
       "12"},
      {"shorter than written", 0, "1234", 2, "12", "12"},
      {"empty", 0, "", 0, "", ""},
      // A length outside the 100-byte buffer stops at its ends. The trace
      // masks a run of digits like a card number; the caller gets them all.
      {"beyond the buffer", 0, sevens, 1000, sevens, sevens_shown.c_str()},
      {"negative", 0, "12", -5, "", ""},
  };
  std::unique_ptr<DialogDll> dll = Make();
  pos_ui::InputProp prop(pos_ui::InputProp::Type::kDefault, "Sum", "100", 32, 0);
  TlvBuff ctx;
  EcrDisplay::MakeInput(prop, ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    fake_->result = c.result;
    // typed is never longer than the fake's 100-byte input array.
    std::copy(c.typed.begin(), c.typed.end(), fake_->input);
    fake_->input_size = static_cast<int>(c.typed.size());
    fake_->input_length = c.length;
    // The text starts as "keep" so that a case where the presenter does not write it is visible.
    std::string text = "keep";
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.result, dll->ShowInput(ctx, &text));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.text, text);
    // Every case passes the same call: the presenter hands in a buffer of 100 zero bytes, whatever
    // the 32 in the props.
    EXPECT_EQ("ShowInput(1, Sum/3, 100/3, zeros/100, 45000)\n", Calls());
    // The result and input lines are printed between two dashed lines; the input line is missing
    // when nothing is taken.
    EXPECT_EQ("---------------\nShowInput: result: " + std::to_string(c.result) + "\n" +
                  (c.shown ? "ShowInput: input: " + std::string(c.shown) + "\n" : "") +
                  "---------------\n",
              out);
  }
}

TEST_F(DialogDllLibraryTest, InputPrintsInfoAndErrorAndPassesTheDataType) {
  std::unique_ptr<DialogDll> dll = Make();
  ClearCalls();
  pos_ui::InputProp prop(pos_ui::InputProp::Type::kDefault, "", "", 32, 0);
  // A data type outside the named values is passed to the library as its number, 5.
  prop.data_type = static_cast<pos_ui::InputProp::Type::Data>(5);
  TlvBuff ctx;
  EcrDisplay::MakeInput(prop, ctx);
  ctx.set(tillgate::tag::InputInfo, std::string("Max 5"));
  ctx.set(tillgate::tag::InputError, std::string("Too long: 4000123456789010"));

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, dll->ShowInput(ctx, nullptr));
  // Info and error are printed without newlines, before the framed result. The 16 digits in the
  // error keep their first six and last four, with the middle six masked.
  EXPECT_EQ(
      "ShowInput: Info: Max 5ShowInput: Err: Too long: 400012******9010"
      "---------------\nShowInput: result: 0\n---------------\n",
      testing::internal::GetCapturedStdout());
  // Info and error go only to stdout; the library sees empty title and default texts.
  EXPECT_EQ("ShowInput(5, /0, /0, zeros/100, 45000)\n", Calls());
}

TEST_F(DialogDllLibraryTest, KeysComeFromTheLibrary) {
  std::unique_ptr<DialogDll> dll = Make();
  struct Case {
    int pressed;
    bool expected;
  };
  // Only the low byte of the answer counts.
  const Case cases[] = {{0, false}, {1, true}, {0x100, false}, {0x7FFFFF01, true}, {-256, false}};
  // Traced through the cases: 0x100 has low byte 0, so false; 0x7FFFFF01 has low byte 01, so true;
  // -256 is 0xFFFFFF00, so false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    fake_->key_pressed = c.pressed;
    EXPECT_EQ(c.expected, dll->IsKeyPressed());
  }
  // The IsKeyPressed lines from the loop are dropped here, so only the two later calls are
  // compared.
  ClearCalls();
  fake_->key = 42;
  EXPECT_EQ(42, dll->GetKey());
  dll->RequestKeyEntry();
  EXPECT_EQ("GetKey\nRequestKeyEntry\n", Calls());
}

// A nonzero DialogCreate result makes every call return -1 or false without reaching the library.
// Destruction then calls no DialogDelete.
TEST_F(DialogDllLibraryTest, FailedCreateLeavesThePresenterUnusable) {
  fake_->create_result = 3;
  std::unique_ptr<DialogDll> dll = Make();
  TlvBuff ctx;
  EcrDisplay::MakeStatus(pos_ui::StatusProp("T", "X"), ctx);
  std::string text = "keep";
  EXPECT_EQ(-1, dll->ShowStatus(ctx));
  EXPECT_EQ(-1, dll->ShowDialogBox(ctx));
  EXPECT_EQ(-1, dll->ShowMenu(ctx));
  EXPECT_EQ(-1, dll->ShowInput(ctx, &text));
  // ShowInput on the unusable presenter leaves the caller's text untouched.
  EXPECT_EQ("keep", text);
  dll->RequestKeyEntry();
  fake_->key_pressed = 1;
  EXPECT_FALSE(dll->IsKeyPressed());
  EXPECT_EQ(-1, dll->GetKey());
  dll.reset();
  EXPECT_EQ("DialogCreate\n", Calls());  // no DialogDelete either
}

}  // namespace
