// Eight engines on eight threads, each with the file log writer, run
// purchases at the same time: each operation's log set-up names, opens and
// prunes the shared log folder while the others log, list it and store the
// terminal's log beside their file, under a name that does not grow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "support/engine_fixture.h"
#include "support/scripted_terminal.h"

namespace {

namespace tag = tillgate::tag;
using test_support::ScriptedTerminal;
using test_support::Terminal;
using test_support::Tlv;

class FileLogThreadsTest : public test_support::EngineTest {};

void Purchase(int engine_no, int purchase_no) {
  SCOPED_TRACE("engine " + std::to_string(engine_no) + " purchase " + std::to_string(purchase_no));
  ScriptedTerminal term;
  term.Start([](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    t.ShowStatus("Purchase", "Insert card");
    t.SendTerminalLog("terminal journal\n");
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0));
    t.Close();
  });
  tillgate::Cashier engine;
  engine.Set("connection", term.Connection().c_str(), -1);
  engine.Set("amount", "100", -1);
  EXPECT_EQ(0, engine.Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
}

TEST_F(FileLogThreadsTest, EightEnginesLogToFilesAtOnce) {
  // Few files kept, so that every set-up lists the folder and removes some.
  WriteIni("tcp:127.0.0.1:1", "[Log]\nType=2\nLevel=5\nMaxCount=3\n");
  const int kEngines = 8;
  const int kPurchases = 5;
  std::vector<std::thread> threads;
  for (int e = 0; e < kEngines; ++e)
    threads.emplace_back([e] {
      for (int p = 0; p < kPurchases; ++p) Purchase(e, p);
    });
  for (std::thread& t : threads) t.join();
  tracelog::SetLogWriter(nullptr);

  // Every line of the engines' own files is whole and dated.
  const std::regex dated(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[[A-Z ]{5}\] .*)");
  int files = 0;
  for (auto const& entry : std::filesystem::directory_iterator(dir_ + "logs")) {
    const std::string name = entry.path().filename().string();
    // A terminal log is named after its own operation's file, whatever
    // name another engine set meanwhile.
    EXPECT_EQ(std::string::npos, name.find("_pos_pos")) << name;
    if (name.find("_pos") != std::string::npos) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line))
      EXPECT_TRUE(std::regex_match(line, dated)) << name << ": " << line;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
