// The tillterm program's dialogs against the library's engine, whose dialog
// library is the fake one: what reaches each of the library's functions, and
// what tillterm prints of the register's answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/tillgate.h"
#include "foundation/pl/dynamic_library.h"
#include "support/platform.h"
#include "support/spawned_program.h"
#include "support/timing.h"
#include "tests/engine/dialog_dll/fake_quenvar_test.h"

namespace {

const std::string kStepLimit = std::to_string(test_support::kEventMs);

class TilltermDialogsTest : public FakeQuenvarTest {
 protected:
  // Runs operation against a tillterm started with args, the engine showing
  // its dialogs through the fake library; tillterm's output.
  std::string Run(int operation, std::vector<std::string> const& args) {
    std::vector<std::string> argv = {TG_TILLTERM, "--port", "0", "--timeout", kStepLimit};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::SpawnedProgram child(argv);
    const int port = test_support::TilltermPort(child);
    EXPECT_NE(0, port);
    if (port == 0) return "";
    {
      tillgate::Cashier engine;
      const std::string connection = "tcp:127.0.0.1:" + std::to_string(port);
      engine.Set("connection", connection.c_str(), -1);
      engine.Set("dialog", "1", -1);
      engine.Set("amount", "100", -1);
      engine.Set("currency", "643", -1);
      EXPECT_EQ(0, engine.Run(operation));
    }
    std::string out;
    EXPECT_EQ(0, child.Wait(&out));
    return out;
  }
};

// Every dialog that tillterm asks for reaches its function of the library,
// and tillterm prints the result that the library gave, passed on by the
// register: accepted with a key waiting, then refused with none.
TEST_F(TilltermDialogsTest, EachDialogReachesTheLibraryAndItsAnswerIsPrinted) {
  struct {
    std::vector<std::string> args;
    int result;       // of every Show
    int key_pressed;  // IsKeyPressed
    std::vector<std::string> printed;
    std::vector<std::string> calls;
  } const cases[] = {
      {{"--wait-key", kStepLimit, "--input", "Code", "--box", "Confirm/Pay 1.00?", "--buttons", "1",
        "--menu", "Pick/A/B"},
       0,
       1,
       {"tillterm: key 42\n", "tillterm: input \"Code\": result 0, text \"12\"\n",
        "tillterm: dialog box \"Confirm\" (buttons 1): result 0\n",
        "tillterm: menu \"Pick\": result 0\n"},
       {"IsKeyPressed\nGetKey\n", "ShowInput(1, Code/4, /0, zeros/100, 45000)\n",
        "ShowDialogBox(1, Confirm/7, Pay 1.00?/9, 45000)\n", "ShowMenu(Pick/4, A\\0B/3, 45000)\n"}},
      {{"--wait-key", "300", "--input", "Code", "--box", "Note/Card read/OK", "--menu", "Empty"},
       -1,
       0,
       {"tillterm: no key within 300 ms\n", "tillterm: input \"Code\": result -1\n",
        "tillterm: dialog box \"Note\" (buttons 0): result -1\n",
        "tillterm: menu \"Empty\": result -1\n"},
       {"IsKeyPressed\n", "ShowDialogBox(0, Note/4, Card read/OK/12, 45000)\n",
        "ShowMenu(Empty/5, /0, 45000)\n"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.args[1]);
    *fake_ = FakeQuenvar();
    fake_->result = c.result;
    fake_->input[0] = '1';
    fake_->input[1] = '2';
    fake_->input_size = fake_->input_length = 2;
    fake_->key_pressed = c.key_pressed;
    fake_->key = 42;
    const std::string out = Run(1, c.args);
    for (const std::string& line : c.printed)
      EXPECT_NE(std::string::npos, out.find(line)) << line << " in:\n" << out;
    const std::string calls = Calls();
    for (const std::string& call : c.calls)
      EXPECT_NE(std::string::npos, calls.find(call)) << call << " in:\n" << calls;
    if (c.key_pressed == 0) {
      EXPECT_EQ(std::string::npos, calls.find("GetKey")) << calls;
    }
  }
}

// The status is titled after the operation.
TEST_F(TilltermDialogsTest, TheStatusIsTitledAfterTheOperation) {
  struct {
    int operation;
    const char* shown;
  } const cases[] = {
      {1, "ShowStatus(Purchase/8, Please wait/11, 45000)\n"},
      {2, "ShowStatus(Refund/6, Please wait/11, 45000)\n"},
      {9, "ShowStatus(Cancel/6, Please wait/11, 45000)\n"},
      {1001, "ShowStatus(Cancel/6, Please wait/11, 45000)\n"},
      {3, "ShowStatus(Operation 3/11, Please wait/11, 45000)\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.operation);
    *fake_ = FakeQuenvar();
    Run(c.operation, {});
    EXPECT_NE(std::string::npos, Calls().find(c.shown)) << Calls();
  }
}

}  // namespace
