// Eight engines on eight threads, one handle each, run purchases whose
// dialogs go through the fake dialog library at the same time: each
// presenter loads the library and binds its functions on its own, so no
// presenter calls through a function another has rebound or freed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "support/platform.h"
#include "support/scripted_terminal.h"

namespace {

namespace tag = tillgate::tag;
using test_support::Message;
using test_support::Terminal;
using test_support::Tlv;

// One purchase: a status and a dialog box shown through the library, polls
// until the box's answer, then an approval.
void Purchase(int engine_no, int purchase_no) {
  SCOPED_TRACE("engine " + std::to_string(engine_no) + " purchase " + std::to_string(purchase_no));
  test_support::ScriptedTerminal term;
  Message status, box_answer;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    status = t.ShowStatus("Purchase", "Insert card");
    t.Exchange(tillterm::Context(tillgate::cls::Dialog)
                   .AddU8(tag::DialogType, tillgate::dialog::Box)
                   .Add(tag::DialogTitle, "Confirm"));
    box_answer = t.PollUntilAnswer();
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0));
    t.Close();
  });
  tillgate::Cashier engine;
  engine.Set("connection", term.Connection().c_str(), -1);
  engine.Set("dialog", "1", -1);
  engine.Set("amount", "100", -1);
  EXPECT_EQ(0, engine.Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  // -1 would be a presenter that found no usable library.
  EXPECT_EQ(0, status.Result());
  EXPECT_EQ(0, box_answer.Result());
}

TEST(DialogDllThreads, EightEnginesWithTheLibraryAtOnce) {
  std::string dir = ::testing::TempDir() + "tg_dialog_dll_threads_XXXXXX";
  ASSERT_NE(nullptr, test_support::MakeTempDir(&dir[0]));
  test_support::SetEnv(tillgate::cfg_env_name, dir.c_str());

  const int kEngines = 8;
  const int kPurchases = 10;
  std::vector<std::thread> threads;
  for (int e = 0; e < kEngines; ++e)
    threads.emplace_back([e] {
      for (int p = 0; p < kPurchases; ++p) Purchase(e, p);
    });
  for (std::thread& t : threads) t.join();

  test_support::SetEnv(tillgate::cfg_env_name, nullptr);
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  EXPECT_FALSE(error) << error.message();
}

}  // namespace
