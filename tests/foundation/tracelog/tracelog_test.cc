/*
 * Tests tracelog's process-wide state: level filtering with five-character labels, a 512-character
 * message limit, the optional "[n] " sequence prefix, hex dumps, and swapping the shared writer.
 * ScopedLogCapture installs a recording writer, which SetLogWriter hands back, and exposes what
 * reached it through Lines() and Texts(). Because the sequence counter persists between tests,
 * SetSequence first steps it to a known value. Later tests cover the console writer's time zone, a
 * writer that logs from its own write, and writer replacement while other threads log.
 */
#include "foundation/tracelog/tracelog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_log_writer.h"
#include "support/platform.h"

namespace {

using test_support::LogLine;
using test_support::RecordingLogWriter;
using test_support::ScopedLogCapture;

using LevelFn = void (*)(const char*, ...);

// kLevels is ordered so that the index equals the numeric level, from 0 for Fatal to 5 for Trace.
struct LevelCase {
  LevelFn fn;
  int level;
  const char* label;
};

const LevelCase kLevels[] = {
    {tracelog::Fatal, 0, "FATAL"}, {tracelog::Error, 1, "ERROR"}, {tracelog::Warning, 2, "WARN "},
    {tracelog::Info, 3, "INFO "},  {tracelog::Debug, 4, "DEBUG"}, {tracelog::Trace, 5, "TRACE"},
};

// Leaves the "[n] " prefix on with n == target.
void SetSequence(ScopedLogCapture& log, int target) {
  // Each round reads the current number with a probe. If it is not the target, StopLogSeq hides
  // the prefix and advances the number by one. Because the number wraps after 999, 1001 rounds
  // reach any target in 0..999.
  for (int i = 0; i <= 1000; ++i) {
    log.writer().Clear();
    tracelog::StartLogSeq();
    tracelog::Fatal("probe");
    const std::vector<std::string> texts = log.Texts();
    ASSERT_EQ(texts.size(), 1u);
    if (texts[0] == "[" + std::to_string(target) + "] probe") return;
    tracelog::StopLogSeq();
  }
  FAIL() << "sequence never reached " << target;
}

// At level set, exactly levels 0..set write, in call order. At set 2, for example, only "x=0",
// "x=1" and "x=2" appear.
TEST(TraceLogTest, LevelDecidesWhatIsWrittenWithExactLabels) {
  for (int set = 0; set <= 5; ++set) {
    ScopedLogCapture log(static_cast<tracelog::LEVEL>(set));
    for (const LevelCase& c : kLevels) c.fn("x=%d", c.level);
    std::vector<LogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(set + 1)) << "level " << set;
    for (int i = 0; i <= set; ++i) {
      EXPECT_EQ(lines[i].label, kLevels[i].label);
      EXPECT_EQ(lines[i].text, "x=" + std::to_string(i));
    }
  }
}

// Levels outside 0..5 pass the same filter and are labelled "UNKNOWN". So -1 is written at level 0
// and 7 at level 9, while 7 at level 6 is dropped.
TEST(TraceLogTest, WriteLabelsLevelsOutsideTheTableUnknown) {
  struct Case {
    int set;
    int level;
    const char* label;  // null: nothing written
  } cases[] = {
      {9, 7, "UNKNOWN"}, {6, 7, nullptr}, {0, -1, "UNKNOWN"}, {3, 3, "INFO "}, {2, 3, nullptr},
  };
  for (const Case& c : cases) {
    ScopedLogCapture log(static_cast<tracelog::LEVEL>(c.set));
    tracelog::Write(static_cast<tracelog::LEVEL>(c.level), "v=%s", "w");
    std::vector<LogLine> lines = log.Lines();
    if (c.label == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.set << "/" << c.level;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.set << "/" << c.level;
      EXPECT_EQ(lines[0].label, c.label);
      EXPECT_EQ(lines[0].text, "v=w");
    }
  }
}

// The limit counts the prefix. Plain text of 511 characters is written and 512 is not. With "[7]
// ", 507 + 4 = 511 is written and 508 + 4 = 512 is dropped whole, by Info and Write alike.
TEST(TraceLogTest, LengthLimitCountsTheSequencePrefix) {
  struct Case {
    bool seq;  // prefix "[7] ", four characters
    size_t length;
    bool written;
  } cases[] = {
      {false, 0, true},     {false, 1, true},  {false, 511, true}, {false, 512, false},
      {false, 4000, false}, {true, 507, true}, {true, 508, false},
  };
  for (const Case& c : cases) {
    ScopedLogCapture log;
    if (c.seq) SetSequence(log, 7);
    // Clearing removes SetSequence's probe lines, and StopLogSeq below hides the prefix again for
    // the next case.
    log.writer().Clear();
    const std::string text(c.length, 'a');
    tracelog::Info("%s", text.c_str());
    tracelog::Write(tracelog::LEVEL_INFO, "%s", text.c_str());
    tracelog::StopLogSeq();
    std::vector<std::string> texts = log.Texts();
    if (!c.written) {
      EXPECT_TRUE(texts.empty()) << c.length;
      continue;
    }
    const std::string expected = (c.seq ? "[7] " : "") + text;
    EXPECT_EQ(texts, std::vector<std::string>({expected, expected})) << c.length;
  }
}

// When formatting fails, here on a wide character the C locale cannot convert, the line is still
// written with its label and an empty text.
TEST(TraceLogTest, FormattingErrorIsWrittenAsAnEmptyMessage) {
  if (test_support::OnWindows())
    GTEST_SKIP() << "the Windows C runtime formats every wide character below 256";
  ScopedLogCapture log;
  tracelog::Error("%ls", L"\u00e9");  // not representable in the C locale
  std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].label, "ERROR");
  EXPECT_EQ(lines[0].text, "");
}

// StopLogSeq hides the prefix and advances the number, so the next StartLogSeq shows from + 1, and
// 999 is followed by 0.
TEST(TraceLogTest, StopLogSeqAdvancesAndWrapsAfter999) {
  struct Case {
    int from;
    int to;
  } cases[] = {{41, 42}, {999, 0}, {0, 1}};
  for (const Case& c : cases) {
    ScopedLogCapture log;
    SetSequence(log, c.from);
    tracelog::StopLogSeq();
    log.writer().Clear();
    tracelog::Fatal("off");
    tracelog::StartLogSeq();
    tracelog::Fatal("on");
    tracelog::StopLogSeq();
    EXPECT_EQ(log.Texts(), std::vector<std::string>({"off", "[" + std::to_string(c.to) + "] on"}));
  }
}

// With a null writer, every call returns quietly and GetType, OpenLog and CloseLog return 0.
// Restoring the capture's writer shows that nothing was recorded in between.
TEST(TraceLogTest, NothingIsFormattedOrWrittenWithoutAWriter) {
  ScopedLogCapture log;
  std::shared_ptr<tracelog::ILogWriter> mine = tracelog::SetLogWriter(nullptr);
  tracelog::Fatal("%s", "lost");
  tracelog::Dump(tracelog::LEVEL_FATAL, "ab", 2, 0, "header");
  EXPECT_EQ(tracelog::GetType(), 0);
  EXPECT_EQ(tracelog::OpenLog(), 0);
  EXPECT_EQ(tracelog::CloseLog(), 0);
  EXPECT_EQ(tracelog::GetLogWriter(), nullptr);
  tracelog::SetLogWriter(mine);
  EXPECT_TRUE(log.Lines().empty());
}

// Pads the hex column, leading spaces included, to 70 characters and then appends the character
// column.
std::string Row(const std::string& hex, const std::string& chars) {
  std::string padded = hex;
  padded.resize(70, ' ');
  return padded + chars;
}

// Each row holds up to 20 bytes as uppercase hex, followed by the characters, with bytes below
// 0x20 and 0x7F shown as '.'. So 45 bytes give rows of 20, 20 and 5. With indent 2, the header
// gets two spaces and each row six; indent 0 adds none.
TEST(TraceLogTest, DumpLaysOutRowsOfTwentyBytes) {
  {
    ScopedLogCapture log(tracelog::LEVEL_DEBUG);
    const unsigned char data[] = {0x41, 0x42, 0x00};
    tracelog::Dump(tracelog::LEVEL_DEBUG, data, sizeof data, 0, nullptr);
    std::vector<LogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].label, "DEBUG");
    EXPECT_EQ(lines[0].text, Row("41 42 00 ", "AB."));
  }
  {
    ScopedLogCapture log;
    unsigned char data[45];
    for (unsigned i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(0x1A + i);
    data[44] = 0x7F;
    tracelog::Dump(tracelog::LEVEL_TRACE, data, sizeof data, 2, "frame %d:", 9);
    const std::vector<std::string> expected = {
        "  frame 9:",
        Row("      1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D ",
            "...... !\"#$%&'()*+,-"),
        Row("      2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 ",
            "./0123456789:;<=>?@A"),
        Row("      42 43 44 45 7F ", "BCDE."),
    };
    EXPECT_EQ(log.Texts(), expected);
    for (const LogLine& line : log.Lines()) EXPECT_EQ(line.label, "TRACE");
  }
}

// The 600-character header is written whole despite the 512 limit. The indent comes before "[3] ",
// every dump line carries the prefix, and indent 1 gives rows five spaces.
TEST(TraceLogTest, DumpHeaderIsUnlimitedAndIndentGoesBeforeThePrefix) {
  ScopedLogCapture log;
  SetSequence(log, 3);
  log.writer().Clear();
  const std::string header(600, 'h');
  tracelog::Dump(tracelog::LEVEL_INFO, "~", 1, 1, "%s", header.c_str());
  tracelog::Dump(tracelog::LEVEL_INFO, "z", 1, 0, nullptr);
  tracelog::StopLogSeq();
  EXPECT_EQ(log.Texts(), std::vector<std::string>({" [3] " + header, "[3] " + Row("     7E ", "~"),
                                                   "[3] " + Row("7A ", "z")}));
}

// A dump above the current level writes nothing, header included. Null data writes only the
// header, indented, if one is given.
TEST(TraceLogTest, DumpRespectsLevelAndEmptyData) {
  ScopedLogCapture log(tracelog::LEVEL_INFO);
  tracelog::Dump(tracelog::LEVEL_DEBUG, "abc", 3, 0, "skipped");
  tracelog::Dump(tracelog::LEVEL_INFO, nullptr, 0, 0, nullptr);
  EXPECT_TRUE(log.Lines().empty());
  tracelog::Dump(tracelog::LEVEL_INFO, nullptr, 0, 4, "only header");
  EXPECT_EQ(log.Texts(), std::vector<std::string>({"    only header"}));
}

// The type 2 and the return values 7 and 9 let the test see tracelog's GetType, OpenLog and
// CloseLog forwarding to the current writer.
class TypedWriter : public tracelog::ILogWriter {
 public:
  TypedWriter() { type_ = 2; }
  void WriteLog(std::string const&) override {}
  int OpenLog() override { return 7; }
  int CloseLog() override { return 9; }
};

// The trace log shares ownership of its writer, so the first TypedWriter outlives its local
// pointer and dies only once it is replaced and the returned pointer is released.
TEST(TraceLogTest, SetLogWriterHandsBackThePreviousWriter) {
  ScopedLogCapture log;
  std::weak_ptr<tracelog::ILogWriter> first;
  {
    std::shared_ptr<tracelog::ILogWriter> typed = std::make_shared<TypedWriter>();
    first = typed;
    EXPECT_EQ(tracelog::SetLogWriter(typed).get(), &log.writer());
  }
  EXPECT_EQ(tracelog::GetType(), 2);
  EXPECT_EQ(tracelog::OpenLog(), 7);
  EXPECT_EQ(tracelog::CloseLog(), 9);
  EXPECT_EQ(tracelog::GetLogWriter(), first.lock());

  std::shared_ptr<tracelog::ILogWriter> previous =
      tracelog::SetLogWriter(std::make_shared<TypedWriter>());
  EXPECT_FALSE(first.expired());
  previous.reset();
  EXPECT_TRUE(first.expired());
}

// The line must show UTC plus the "timezone.cfg" offset, not the OS local time.
TEST(TraceLogTest, ConsoleWriterPrintsTheLabelledLineInTheConfiguredZone) {
  tracelog::ConsoleLogWriter console;
  EXPECT_EQ(console.Type(), 0);
  EXPECT_EQ(console.Result(), -1);
  EXPECT_EQ(console.Closed(), 1);
  EXPECT_EQ(console.OpenLog(), 0);
  EXPECT_EQ(console.CloseLog(), 0);

  // The test creates the one-byte timezone.cfg, whose value 3 is the hour offset checked below,
  // inside a fresh temporary directory and works from there.
  char dir[] = "/tmp/tracelog_tz_XXXXXX";
  ASSERT_NE(test_support::MakeTempDir(dir), nullptr);
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  FILE* cfg = std::fopen("timezone.cfg", "wb");
  ASSERT_NE(cfg, nullptr);
  std::fputc(0x03, cfg);
  std::fclose(cfg);
  const char* old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  test_support::SetEnv("TZ", "XYZ-7");  // the OS local time is UTC+7
  tzset();

  ScopedLogCapture log(tracelog::LEVEL_FATAL);
  // At FATAL level the Error call writes nothing, so stdout should hold exactly one line.
  tracelog::SetLogWriter(std::make_shared<tracelog::ConsoleLogWriter>());
  const std::time_t before = std::time(nullptr);
  testing::internal::CaptureStdout();
  tracelog::Fatal("x=%d", 5);
  tracelog::Error("hidden");
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::time_t after = std::time(nullptr);

  std::remove("timezone.cfg");
  EXPECT_EQ(chdir(old_cwd), 0);
  rmdir(dir);
  if (old_tz) {
    test_support::SetEnv("TZ", saved_tz.c_str());
  } else {
    test_support::SetEnv("TZ", nullptr);
  }
  tzset();

  // One candidate line is built per second between the two clock reads, using UTC plus three
  // hours. Output stamped in the UTC+7 system zone matches none of them.
  std::vector<std::string> accepted;
  for (std::time_t t = before; t <= after; ++t) {
    const std::time_t local = t + 3 * 3600;
    std::tm tm{};
    test_support::UtcTime(local, &tm);
    char line[64];
    std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d:%02d [FATAL] x=5\n",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    accepted.push_back(line);
  }
  EXPECT_NE(std::find(accepted.begin(), accepted.end(), out), accepted.end()) << out;
}

// A writer that logs from inside WriteLog; the nested message is dropped.
class ReentrantWriter : public RecordingLogWriter {
 public:
  // Logging again while the outer write is still running must neither block nor be recorded, and
  // GetType must return 0 here.
  void WriteLog(std::string const& text) override {
    RecordingLogWriter::WriteLog(text);
    tracelog::Fatal("nested");
    EXPECT_EQ(tracelog::GetType(), 0);
  }
};

TEST(TraceLogTest, WriterLoggingFromItsOwnWriteDoesNotDeadlock) {
  ScopedLogCapture log;
  auto writer = std::make_shared<ReentrantWriter>();
  tracelog::SetLogWriter(writer);
  tracelog::Fatal("outer");
  EXPECT_EQ(writer->Texts(), std::vector<std::string>({"outer"}));
}

// Counts messages into a shared total; lives as long as the trace log holds it.
class CountingWriter : public tracelog::ILogWriter {
 public:
  // Every instance adds to one caller-owned total, so counts span all the writers swapped in.
  // broken_ counts any text other than the exact "tick 7".
  explicit CountingWriter(std::atomic<int>& total) : total_(total) {}
  void WriteLog(std::string const& text) override {
    if (text != "tick 7") ++broken_;
    ++total_;
  }
  int OpenLog() override { return 0; }
  int CloseLog() override { return 0; }
  static std::atomic<int> broken_;

 private:
  std::atomic<int>& total_;
};
std::atomic<int> CountingWriter::broken_{0};

// Each completed Info call must reach exactly one writer while the writer is being replaced, so
// the total written equals the count logged and no message arrives garbled.
TEST(TraceLogTest, ReplacingTheWriterWhileOthersLogLosesNoMessage) {
  ScopedLogCapture log;
  std::atomic<int> total{0};
  tracelog::SetLogWriter(std::make_shared<CountingWriter>(total));
  constexpr int kThreads = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&stop, &logged] {
      while (!stop) {
        tracelog::Info("tick %d", 7);
        ++logged;
      }
    });
  }
  while (logged < 100) std::this_thread::yield();
  // The wait above ensures the four threads are already logging, so these 3000 replacements
  // overlap their writes.
  for (int i = 0; i < 3000; ++i) tracelog::SetLogWriter(std::make_shared<CountingWriter>(total));
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(total.load(), logged.load());
  EXPECT_EQ(CountingWriter::broken_.load(), 0);
}

}  // namespace
