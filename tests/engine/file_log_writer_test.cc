// The file log writer, the per-operation log set-up with its removal of old
// files, and the terminal-log name.
#include "engine/file_log_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <queue>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tillgate.h"
#include "foundation/ex/file.h"
#include "foundation/pl/pl.h"
#include "support/recording_log_writer.h"
#include "support/local_env.h"
#include "support/platform.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tg_filelog_XXXXXX";
    path_ = test_support::MakeTempDir(tmpl);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string const& path() const { return path_; }

 private:
  std::string path_;
};

std::string Read(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A log file is written in text mode: read back the same way, its lines end
// in "\n" on every system.
std::string ReadText(std::string const& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Make(std::string const& path, long mtime, std::string const& text = "") {
  std::ofstream(path, std::ios::binary) << text;
  if (mtime >= 0) {
    struct utimbuf t = {mtime, mtime};
    ::utime(path.c_str(), &t);
  }
}

unsigned Mode(std::string const& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// The file's lines as "[LABEL] text", each checked for the dated prefix.
std::vector<std::string> Messages(std::string const& path) {
  static const std::regex kLine(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (\[.{5}\] .*)$)");
  std::vector<std::string> out;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
    out.push_back(m.size() > 1 ? m[1].str() : line);
  }
  return out;
}

std::set<std::string> FilesIn(std::string const& dir) {
  std::set<std::string> names;
  for (auto const& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Installs a fresh file writer at the given level; the previous writer, the
// level and the current log name come back afterwards.
class FileLogTest : public ::testing::Test {
 protected:
  explicit FileLogTest(tracelog::LEVEL level = tracelog::LEVEL_TRACE)
      : capture_(level), saved_name_(tillgate::log_file_name.Get()) {
    writer_ = std::make_shared<tillgate::FileLogWriter>();
    tracelog::SetLogWriter(writer_);
  }
  ~FileLogTest() override {
    // Windows removes no open file: the log is closed before the folder goes.
    tracelog::CloseLog();
    writer_.reset();
    tillgate::log_file_name.Set(saved_name_);
  }

  std::string Base() const { return dir_.path() + "/"; }
  std::string Logs() const { return dir_.path() + "/logs"; }

  test_support::ScopedLogCapture capture_;
  std::string saved_name_;
  TempDir dir_;
  std::shared_ptr<tillgate::FileLogWriter> writer_;
};

TEST_F(FileLogTest, WriterAppendsFlushedDatedLinesBetweenOpenAndClose) {
  EXPECT_EQ(2, tracelog::GetType());
  EXPECT_EQ(-1, writer_->Result());
  EXPECT_EQ(1, writer_->Closed());

  tillgate::log_file_name.Set("");
  EXPECT_EQ(-1, tracelog::OpenLog());
  EXPECT_EQ(-1, tracelog::CloseLog());

  const std::string path = dir_.path() + "/a.log";
  Make(path, -1, "kept\n");
  tillgate::log_file_name.Set(path);
  tracelog::Info("before open");
  EXPECT_EQ(0, tracelog::OpenLog());
  EXPECT_EQ(0, writer_->Closed());
  EXPECT_EQ(-1, tracelog::OpenLog());  // already open
  EXPECT_EQ(-1, writer_->Result());

  pl::time::DateTime t0{};
  pl::time::GetLocalTime(pl::time::GetUtcTimestamp(), &t0);
  tracelog::Warning("hello %d", 5);
  pl::time::DateTime t1{};
  pl::time::GetLocalTime(pl::time::GetUtcTimestamp(), &t1);

  // Read while the file is still open: each line is flushed at once.
  const std::string text = Read(path);
  ASSERT_EQ(0u, text.rfind("kept\n", 0));
  const std::string line = text.substr(5);
  auto stamp = [](pl::time::DateTime const& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return std::string(buf);
  };
  const std::string end = test_support::TextLineEnd();  // "\r\n" on Windows
  EXPECT_TRUE(line == stamp(t0) + " [WARN ] hello 5" + end ||
              line == stamp(t1) + " [WARN ] hello 5" + end)
      << line;

  EXPECT_EQ(0, tracelog::CloseLog());
  EXPECT_EQ(1, writer_->Closed());
  EXPECT_EQ(0, test_support::OpenCount(path));
  tracelog::Fatal("after close");
  EXPECT_EQ(-1, tracelog::CloseLog());
  EXPECT_EQ(text, Read(path));
}

TEST_F(FileLogTest, OpenThatFailsCountsAsOpenedAndWritesNothing) {
  tillgate::log_file_name.Set(dir_.path() + "/missing/x.log");
  EXPECT_EQ(0, tracelog::OpenLog());
  EXPECT_EQ(0, writer_->Closed());
  tracelog::Fatal("lost");
  EXPECT_EQ(-1, tracelog::CloseLog());
  EXPECT_FALSE(fs::exists(tillgate::log_file_name.Get()));
}

TEST_F(FileLogTest, SetupOpensTheOperationsFileInAPrivateFolder) {
  const long long before = pl::time::GetTimestamp();
  tillgate::SetupOperationLog(Base(), {{"log_max_count", "100"}});
  const long long after = pl::time::GetTimestamp();

  const std::string first = tillgate::log_file_name.Get();
  ASSERT_EQ(0u, first.rfind(Logs() + "/", 0)) << first;
  const std::string name = first.substr(Logs().size() + 1);
  ASSERT_EQ(".log", name.substr(name.size() - 4));
  const long long ts = std::stoll(name.substr(0, name.size() - 4));
  EXPECT_TRUE(before <= ts && ts <= after) << name;
  if (!test_support::OnWindows()) {  // Windows has no POSIX modes
    EXPECT_EQ(0700u, Mode(Logs()));
    EXPECT_EQ(0600u, Mode(first));
  }

  tracelog::Info("first operation");
  const std::vector<std::string> lines = Messages(first);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("[TRACE] MAX COUNT: 100", lines[0]);
  EXPECT_EQ("[TRACE] LOG FILES: 1", lines[1]);
  EXPECT_EQ(0u, lines[2].rfind("[DEBUG] ADD FILE: [", 0)) << lines[2];
  EXPECT_EQ("[INFO ] first operation", lines[3]);

  // A fixed name appends to what is there; the previous file is closed.
  Make(Logs() + "/journal", -1, "old\n");
  tillgate::SetupOperationLog(Base(), {{"log_file_name", "journal"}});
  EXPECT_EQ(Logs() + "/journal", tillgate::log_file_name.Get());
  EXPECT_EQ(0, test_support::OpenCount(first));
  tracelog::Info("second operation");
  EXPECT_EQ("old\n", ReadText(tillgate::log_file_name.Get()).substr(0, 4));
  EXPECT_NE(std::string::npos,
            ReadText(tillgate::log_file_name.Get()).find("[INFO ] second operation\n"));
  EXPECT_EQ(4u, Messages(first).size());

  // An empty name falls back to the timestamp; an existing folder is kept.
  tillgate::SetupOperationLog(Base(), {{"log_file_name", ""}});
  EXPECT_EQ(".log", tillgate::log_file_name.Get().substr(tillgate::log_file_name.Get().size() - 4));
}

TEST_F(FileLogTest, SetupRemovesTheOldestFilesDownToTheMaximum) {
  struct Case {
    const char* max;  // null: no setting
    std::set<std::string> kept;
  } const cases[] = {
      {"3", {"c", "d", "now.log", "sub"}},
      {"5", {"a", "b", "c", "d", "now.log", "sub"}},
      {"0", {"a", "b", "c", "d", "now.log", "sub"}},
      {"-1", {"a", "b", "c", "d", "now.log", "sub"}},
      {"x", {"a", "b", "c", "d", "now.log", "sub"}},
      {nullptr, {"a", "b", "c", "d", "now.log", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max ? c.max : "(none)");
    tracelog::CloseLog();  // Windows removes no open file
    fs::remove_all(Logs());
    fs::create_directories(Logs() + "/sub");
    Make(Logs() + "/sub/inner", 10);  // subfolders are neither counted nor entered
    Make(Logs() + "/c", 3000);
    Make(Logs() + "/a", 1000);
    Make(Logs() + "/d", 4000);
    Make(Logs() + "/b", 2000);
    std::map<std::string, std::string> settings = {{"log_file_name", "now.log"}};
    if (c.max) settings["log_max_count"] = c.max;
    tillgate::SetupOperationLog(Base(), settings);
    EXPECT_EQ(c.kept, FilesIn(Logs()));
    EXPECT_TRUE(fs::exists(Logs() + "/sub/inner"));
  }

  // The log texts of the first case, in the new file itself.
  tracelog::CloseLog();
  fs::remove_all(Logs());
  fs::create_directories(Logs());
  for (const char* n : {"a", "b", "c", "d"}) Make(Logs() + "/" + n, 1000 * (*n - 'a' + 1));
  tillgate::SetupOperationLog(Base(), {{"log_file_name", "now.log"}, {"log_max_count", "3"}});
  std::vector<std::string> lines = Messages(Logs() + "/now.log");
  ASSERT_EQ(10u, lines.size());
  EXPECT_EQ("[TRACE] MAX COUNT: 3", lines[0]);
  EXPECT_EQ("[TRACE] LOG FILES: 5", lines[1]);
  EXPECT_EQ("[WARN ] DEL FILES: 2", lines[2]);
  std::set<std::string> added(lines.begin() + 3, lines.begin() + 8);
  EXPECT_EQ(1u, added.count("[DEBUG] ADD FILE: [1000] " + Logs() + "/a"));
  EXPECT_EQ(1u, added.count("[DEBUG] ADD FILE: [4000] " + Logs() + "/d"));
  EXPECT_EQ("[WARN ] DEL FILE: " + Logs() + "/a", lines[8]);
  EXPECT_EQ("[WARN ] DEL FILE: " + Logs() + "/b", lines[9]);
}

TEST_F(FileLogTest, FilesWithoutAUsableTimeAreNotRemoved) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows gives programs no symbolic links";
  fs::create_directories(Logs());
  Make(Logs() + "/now.log", -1);
  Make(Logs() + "/zero", 0);
  Make(Logs() + "/x", 1000);
  Make(Logs() + "/y", 1000);
  Make(Logs() + "/old", 500);
  fs::create_symlink(Logs() + "/gone", Logs() + "/dangling");  // cannot be queried
  // The order the folder lists them in decides which of x and y is a candidate.
  std::queue<std::string> listed;
  ex::file::GetFileList(Logs(), listed, false);
  std::string later;
  for (; !listed.empty(); listed.pop())
    if (listed.front() == "x" || listed.front() == "y") later = listed.front();

  // Six files, maximum 2: four to go, but only old, the later of x and y and
  // the new file are candidates, and the new file stays.
  tillgate::SetupOperationLog(Base(), {{"log_file_name", "now.log"}, {"log_max_count", "2"}});
  std::set<std::string> kept = {"now.log", "zero", "dangling", later == "x" ? "y" : "x"};
  EXPECT_EQ(kept, FilesIn(Logs()));
}

// Where the system allows removing an open file, the set-up could remove the
// file it has just opened and lose every later line.
class OpenLogFileTest : public FileLogTest {
 protected:
  OpenLogFileTest() : FileLogTest(tracelog::LEVEL_ERROR) {}
};

TEST_F(OpenLogFileTest, TheOpenLogFileIsNeverRemoved) {
  for (const char* name : {"current.log", "./current.log"}) {
    SCOPED_TRACE(name);
    tracelog::CloseLog();  // Windows removes no open file
    fs::remove_all(Logs());
    fs::create_directories(Logs());
    Make(Logs() + "/current.log", 500, "start\n");  // oldest: nothing is logged at this level
    Make(Logs() + "/other", 1000);
    tillgate::SetupOperationLog(Base(), {{"log_file_name", name}, {"log_max_count", "1"}});
    // The open file counts as removed, so the other file stays too.
    EXPECT_EQ(std::set<std::string>({"current.log", "other"}), FilesIn(Logs()));
    tracelog::Error("still here");
    EXPECT_NE(std::string::npos, ReadText(Logs() + "/current.log").find("[ERROR] still here\n"));
  }
}

// A file writer that lingers inside WriteLog, announcing when it has started.
class SlowFileLogWriter : public tillgate::FileLogWriter {
 public:
  void WriteLog(std::string const& text) override {
    writing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FileLogWriter::WriteLog(text);
  }
  std::atomic<bool> writing{false};
};

// Closing waits for a line being written: no thread writes to a file that
// another has just closed, and the line is not lost.
TEST_F(FileLogTest, CloseWaitsForTheLineBeingWritten) {
  auto slow = std::make_shared<SlowFileLogWriter>();
  tracelog::SetLogWriter(slow);
  tillgate::log_file_name.Set(dir_.path() + "/a.log");
  ASSERT_EQ(0, tracelog::OpenLog());
  std::thread logger([] { tracelog::Fatal("in flight"); });
  while (!slow->writing) std::this_thread::yield();
  EXPECT_EQ(0, tracelog::CloseLog());
  logger.join();
  EXPECT_EQ(std::vector<std::string>({"[FATAL] in flight"}),
            Messages(tillgate::log_file_name.Get()));
}

TEST(TerminalLogName, PosGoesBeforeTheLastDotOfTheFileName) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"logs/1700000000.log", "logs/1700000000_pos.log"},
      {"./logs/journal", "./logs/journal_pos"},
      {"./logs/a.b.log", "./logs/a.b_pos.log"},
      {"./x.d/logs/journal", "./x.d/logs/journal_pos"},
      {"logs/T_pos.log", "logs/T_pos_pos.log"},  // a second command 5
      {"plain", "plain_pos"},
      {"", "_pos"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, tillgate::TerminalLogName(c.in)) << c.in;
}

TEST_F(FileLogTest, EngineTypeOneReleasesTheFileWriterAndClosesItsFile) {
  test_support::ScopedEnv base(tillgate::cfg_env_name, dir_.path().c_str());
  std::ofstream(dir_.path() + "/cashier.ini") << "[Log]\nType = 2\nLevel = 5\n";
  { tillgate::Cashier engine; }
  std::weak_ptr<tracelog::ILogWriter> installed = tracelog::GetLogWriter();
  EXPECT_NE(writer_, installed.lock());
  EXPECT_EQ(2, tracelog::GetType());
  EXPECT_EQ(1, installed.lock()->Closed());  // a new writer has no file open

  tillgate::SetupOperationLog(Base(), {{"log_file_name", "op.log"}});
  const std::string path = tillgate::log_file_name.Get();
  EXPECT_EQ(1, test_support::OpenCount(path));

  std::ofstream(dir_.path() + "/cashier.ini") << "[Log]\nType = 1\n";
  { tillgate::Cashier engine; }
  EXPECT_TRUE(installed.expired());
  EXPECT_EQ(0, tracelog::GetType());
  EXPECT_EQ(0, test_support::OpenCount(path));
}

}  // namespace
