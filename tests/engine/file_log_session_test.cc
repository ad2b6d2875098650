// The file log in whole operations: with "cashier.ini" [Log] Type=2 every
// operation logs to logs/<timestamp>.log under the base folder, and the
// terminal's log after execute command 5 lands beside it with "_pos" in its
// name. Log files may hold card data: owner-only files in an owner-only folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/pl/datetime.h"
#include "foundation/tracelog/tracelog.h"
#include "support/files.h"
#include "support/engine_fixture.h"
#include "support/platform.h"
#include "support/scripted_terminal.h"

namespace {

using test_support::Message;
using test_support::ScriptedTerminal;
using test_support::Terminal;
using test_support::Tlv;
namespace tag = tillgate::tag;

using test_support::ReadFile;

// A log file read back in text mode, as it was written: "\n" line ends on
// every system.
std::string ReadText(std::string const& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The permission bits of path, -1 when it does not exist; on Windows, which
// has no POSIX modes, the bits given (those the Linux build makes).
int Mode(std::string const& path, int windows) {
  if (test_support::OnWindows()) return windows;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::set<std::string> Files(std::string const& dir) {
  std::set<std::string> names;
  for (auto const& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

class FileLogSessionTest : public test_support::EngineTest {
 protected:
};

TEST_F(FileLogSessionTest, OperationsLogToTheirFilesAndTheTerminalLogBesideThem) {
  ScriptedTerminal term;
  std::ofstream(dir_ + "cashier.ini")
      << "[Main]\nConnection=" << term.Connection() << "\n[Log]\nType=2\nLevel=5\n";
  tillgate::Cashier c;
  ASSERT_EQ(2, tracelog::GetType());

  const std::string pos_log("POS JOURNAL\r\n\x00\x01\xFF tail\n", 21);
  const std::string first_pos_log = "first journal\n";
  const long long before = pl::time::GetTimestamp();
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    // Command 5 is answered as one the engine does not support; its log follows all the same.
    EXPECT_EQ(-1, t.SendTerminalLog(first_pos_log).Result());
    EXPECT_EQ(-1, t.SendTerminalLog(pos_log).Result());
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0).Add(tag::AuthCode, "QX31"));
    t.Close();
  });
  EXPECT_EQ(0, c.Run(1));
  const long long after = pl::time::GetTimestamp();
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();

  const std::string logs = dir_ + "logs";
  ASSERT_TRUE(std::filesystem::is_directory(logs));
  EXPECT_EQ(0700, Mode(logs, 0700));
  std::string stamp;
  for (long long t = before; t <= after && stamp.empty(); ++t)
    if (std::filesystem::exists(logs + "/" + std::to_string(t) + ".log")) stamp = std::to_string(t);
  ASSERT_FALSE(stamp.empty()) << "no log file named for " << before << " to " << after;
  const std::string log = logs + "/" + stamp + ".log";
  const std::string terminal_log = logs + "/" + stamp + "_pos.log";
  EXPECT_EQ((std::set<std::string>{stamp + ".log", stamp + "_pos.log"}), Files(logs));

  // The terminal's log byte for byte, written in text mode (CR LF line ends
  // on Windows); a second command 5 in the operation takes the same name, so
  // the file holds the second log.
  EXPECT_EQ(test_support::TextFile(pos_log), ReadFile(terminal_log));
  for (std::string const& f : {log, terminal_log}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(0600, Mode(f, 0600));
  }

  // The operation's own file has every line of it, before and after the
  // terminal's logs, in the dated form.
  const std::string text = ReadText(log);
  EXPECT_NE(std::string::npos, text.find("] Version: "));
  EXPECT_NE(std::string::npos, text.find("] POS terminal log file: " + terminal_log + "\n"));
  EXPECT_NE(std::string::npos, text.find("] Execute command CLOSE ..."));
  EXPECT_LT(text.find("POS terminal log file"), text.find("Execute command CLOSE"));
  EXPECT_EQ(std::string::npos, text.find("POS JOURNAL"));
  std::istringstream lines(text);
  std::string line;
  const std::regex dated(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[[A-Z ]{5}\] .*)");
  while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, dated)) << line;

  // An operation in a later second opens a file of its own.
  while (pl::time::GetTimestamp() == after)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ScriptedTerminal next;
  c.Set("connection", next.Connection().c_str(), -1);
  next.Start([](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0).Add(tag::AuthCode, "ZZ99"));
    t.Close();
  });
  c.Run(1);
  ASSERT_TRUE(next.Finish()) << next.Error() << next.Transcript();
  std::set<std::string> now = Files(logs);
  ASSERT_EQ(3u, now.size());
  for (std::string const& name : now) {
    if (name.find(stamp) == 0) continue;
    EXPECT_EQ(0600, Mode(logs + "/" + name, 0600));
    EXPECT_NE(std::string::npos, ReadFile(logs + "/" + name).find("ZZ99"));
  }
  EXPECT_EQ(std::string::npos, ReadFile(log).find("ZZ99"));
  EXPECT_NE(std::string::npos, ReadFile(log).find("QX31"));
}

TEST_F(FileLogSessionTest, TerminalLogThatCannotBeWrittenIsTakenWholeAndTheOperationGoesOn) {
  // A folder where the terminal's log would go: the file does not open.
  ScriptedTerminal term;
  std::ofstream(dir_ + "cashier.ini")
      << "[Main]\nConnection=" << term.Connection() << "\n[Log]\nType=2\nLevel=3\n";
  tillgate::Cashier c;
  c.Set("log_file_name", "journal.log", -1);
  std::filesystem::create_directories(dir_ + "logs/journal_pos.log");

  Message log_reply, after;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    log_reply = t.SendTerminalLog(std::string(70000, 'L'));
    after = t.SendResult(Tlv().AddI32(tag::ResponseCode, 0).Add(tag::AuthCode, "QX31"));
    t.Close();
  });
  EXPECT_EQ(0, c.Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(-1, log_reply.Result());
  EXPECT_EQ(0, after.Result());
  EXPECT_NE(std::string::npos, ReadText(dir_ + "logs/journal.log")
                                   .find("] Cashier: terminal log file not written: " + dir_ +
                                         "logs/journal_pos.log\n"));
}

}  // namespace
