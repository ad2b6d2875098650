// The engine object: base directory, "cashier.ini", trace level and writer,
// the name rule, the parameter and setting store, Stop and Run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <tillgate.h>

#include "engine/file_log_writer.h"
#include "engine/tillgate.h"
#include "foundation/tracelog/tracelog.h"
#include "support/deadline.h"
#include "support/local_env.h"
#include "support/platform.h"
#include "support/recording_log_writer.h"

namespace {

// Exposes the engine's members to the tests.
class Engine : public tillgate::Cashier {
 public:
  using Cashier::base_dir;
  using Cashier::message_pipe;
  using Cashier::parameters;
  using Cashier::settings;
};

using test_support::ScopedEnv;

// A fresh directory, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tg_engine_XXXXXX";
    // MakeTempDir rewrites the XXXXXX in tmpl in place and returns the path it made.
    path_ = test_support::MakeTempDir(tmpl);
  }
  // The directory and everything written into it are removed when the object goes out of scope.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string const& path() const { return path_; }
  void Write(std::string const& name, std::string const& text) const {
    // Binary mode writes text byte for byte, so the "\n" line ends are kept as they are on every
    // system.
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
  }

 private:
  std::string path_;
};

// Every test runs with the log writer and level restored afterwards.
class EngineTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order. dir_ must come before env_, whose initializer
  // reads dir_.path(). On teardown the order reverses, so the variable is restored before the
  // folder is removed.
  test_support::ScopedLogCapture capture_;
  TempDir dir_;
  ScopedEnv env_{tillgate::cfg_env_name, dir_.path().c_str()};
};

TEST_F(EngineTest, BaseDirectoryFromEnvironment) {
  struct Case {
    const char* env;  // null: unset
    std::string base_dir;
  } const cases[] = {
      {nullptr, "./"},
      // Windows keeps no empty variable: set empty, it reads as unset.
      {"", test_support::OnWindows() ? "./" : ""},
      {"C:\\pos\\till", "C:/pos/till/"},
      {"/opt/till/", "/opt/till/"},
      {"rel\\dir\\", "rel/dir/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    // This inner ScopedEnv overrides the fixture's own for the lifetime of this one engine.
    ScopedEnv env(tillgate::cfg_env_name, c.env);
    Engine e;
    EXPECT_EQ(c.base_dir, e.base_dir);
    // Both file settings are derived from the base folder. When the base is empty they are bare
    // names relative to the working directory.
    EXPECT_EQ(c.base_dir + "check.txt", e.settings["receipt_file"]);
    EXPECT_EQ(c.base_dir + "outdata.txt", e.settings["outdata_file"]);
  }
}

TEST_F(EngineTest, ReadsIniFromBackslashPathWithoutFinalSeparator) {
  dir_.Write("cashier.ini", "[Main]\nConnection = tcp:127.0.0.1:9\n");
  std::string windowsish = dir_.path();
  for (char& c : windowsish) {
    if (c == '/') c = '\\';
  }
  ScopedEnv env(tillgate::cfg_env_name, windowsish.c_str());
  Engine e;
  // The backslash path is turned back to slashes and gets a final "/", so the ini beneath it is
  // still found.
  EXPECT_EQ(dir_.path() + "/", e.base_dir);
  // Both the section "[Main]" and the key "Connection" are matched without regard to case; the
  // setting is stored lowercase as "connection".
  EXPECT_EQ("tcp:127.0.0.1:9", e.settings["connection"]);
  EXPECT_EQ(dir_.path() + "/check.txt", e.settings["receipt_file"]);
}

// The settings of an engine whose base folder is base and that has read no
// "cashier.ini".
std::map<std::string, std::string> DefaultSettings(std::string const& base) {
  return {
      {"dialog", "0"},
      {"connection", ""},
      {"receipt_encoding", "utf8"},
      {"receipt_maxwidth", ""},
      {"receipt_file", base + "check.txt"},
      {"outdata_file", base + "outdata.txt"},
      {"auth_code", "0"},
      {"log_max_count", "100"},
      {"encrypt_key", ""},
      {"time_sync", "0"},
      {"time_zone", ""},
      {"tcp_id", ""},
  };
}

TEST_F(EngineTest, SettingsDefaultsWithoutIni) {
  // A base that already ends in "/" is kept as it is, with no second slash added.
  ScopedEnv env(tillgate::cfg_env_name, (dir_.path() + "/").c_str());
  Engine e;
  EXPECT_EQ(DefaultSettings(dir_.path() + "/"), e.settings);
  // No parameter exists until Set or Get creates one.
  EXPECT_TRUE(e.parameters.empty());
}

// A "cashier.ini" that is a folder, or a FIFO that no one writes, is not
// read: the engine is built at once with the defaults.
TEST_F(EngineTest, SettingsFileThatIsNoRegularFileLeavesTheDefaults) {
  std::string const ini = dir_.path() + "/cashier.ini";
  struct Case {
    const char* name;
    bool (*make)(std::string const& path);
  } const cases[] = {
      {"folder", [](std::string const& path) { return std::filesystem::create_directory(path); }},
      {"FIFO", [](std::string const& path) { return test_support::MakeFifo(path.c_str()); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ini);
    // On systems where a folder or FIFO cannot be made at the ini's path, the case is skipped with
    // a printed note instead of failing.
    if (!c.make(ini)) {
      std::printf("%s case skipped: none can be made here\n", c.name);
      continue;
    }
    test_support::Deadline guard(60, std::string("CashierCreate with a ") + c.name);
    testing::internal::CaptureStdout();
    CashierHandle h = CashierCreate();
    const std::string said = testing::internal::GetCapturedStdout();
    // The complaint is printed to stdout and starts with "ERROR: Cashier: ". The engine is still
    // created.
    EXPECT_EQ(0u, said.rfind("ERROR: Cashier: ", 0)) << said;
    EXPECT_NE(std::string::npos, said.find("cashier.ini: not a regular file\n")) << said;
    ASSERT_NE(nullptr, h);
    for (auto const& setting : DefaultSettings(dir_.path() + "/")) {
      if (setting.first == "auth_code") continue;  // the name reads the parameter
      char value[256] = {};
      const int n = CashierGet(h, setting.first.c_str(), value, sizeof value);
      // CashierGet returns the value's length, or -1 when the value is empty, so an empty default
      // is checked as -1 and an empty buffer.
      EXPECT_EQ(setting.second.empty() ? -1 : static_cast<int>(setting.second.size()), n)
          << setting.first;
      EXPECT_EQ(setting.second, value) << setting.first;
    }
    // With no ini read, the trace level is expected to be 0.
    EXPECT_EQ(0, tracelog::GetLevel());
    CashierDelete(h);
  }
}

TEST_F(EngineTest, SettingsFromIniWithTheirTreatment) {
  dir_.Write("cashier.ini",
             "[Main]\nDialog = 1\nConnection = COM:COM3:1000:115200:8:N:1\nAuthCode = 1\n"
             "TimeSync = 1\nTimeZone = 3\nTcpID = Till-01\n"
             "[Receipt]\nEncoding = CP1251\nMaxWidth = 42X\nFile = /abs/Receipt.txt\n"
             "OutDataFile = Out.TXT\n"
             "[Log]\nMaxCount = 7\n"
             "[Key]\nTransport = 00112233445566778899AABBCCDDEEFF\n");
  Engine e;
  std::string const base = dir_.path() + "/";
  std::map<std::string, std::string> const expected = {
      {"dialog", "1"},
      {"connection", "COM:COM3:1000:115200:8:N:1"},
      {"receipt_encoding", "cp1251"},
      {"receipt_maxwidth", "42x"},
      {"receipt_file", base + "/abs/Receipt.txt"},
      {"outdata_file", base + "Out.TXT"},
      {"auth_code", "1"},
      {"log_max_count", "7"},
      {"encrypt_key", "00112233445566778899AABBCCDDEEFF"},
      {"time_sync", "1"},
      {"time_zone", "3"},
      {"tcp_id", "Till-01"},
  };
  EXPECT_EQ(expected, e.settings);
}

TEST_F(EngineTest, TraceLevelFromIni) {
  struct Case {
    const char* level;
    int expected;
  } const cases[] = {{"3", 3}, {"5", 5}, {"0", 0}, {"6", 0}, {"7", 0}, {"-1", 0}, {"x", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    dir_.Write("cashier.ini", std::string("[Log]\nLevel = ") + c.level + "\n");
    tracelog::SetLevel(tracelog::LEVEL_DEBUG);
    Engine e;
    EXPECT_EQ(c.expected, tracelog::GetLevel());
  }
}

TEST_F(EngineTest, WriterFromIniType) {
  struct Case {
    const char* ini;
    const char* writer;  // "kept", "console" or "file"
  } const cases[] = {
      {"", "kept"},
      {"[Log]\nType = 0\n", "kept"},
      {"[Log]\nType = 1\n", "console"},
      {"[Log]\nType = 5\n", "file"},
      {"[Log]\nType = -1\n", "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    dir_.Write("cashier.ini", c.ini);
    // A recording writer is installed first, so "kept" is decided by comparing pointer identity.
    auto before = std::make_shared<test_support::RecordingLogWriter>();
    tracelog::SetLogWriter(before);
    Engine e;
    std::shared_ptr<tracelog::ILogWriter> now = tracelog::GetLogWriter();
    std::string kind = now == before                                                ? "kept"
                       : std::dynamic_pointer_cast<tillgate::FileLogWriter>(now)    ? "file"
                       : std::dynamic_pointer_cast<tracelog::ConsoleLogWriter>(now) ? "console"
                                                                                    : "other";
    EXPECT_EQ(c.writer, kind);
  }
}

TEST(NameRule, Boundaries) {
  std::string const n99(99, 'A');
  std::string const n100(100, 'a');
  struct Case {
    const char* name;
    std::string key;
  } const cases[] = {
      {nullptr, ""},
      {"", ""},
      {"a", "a"},
      {"AMOUNT", "amount"},
      {"Cashier_Data_0", "cashier_data_0"},
      {"\xC0\xDF-Z", "\xC0\xDF-z"},
      {n99.c_str(), std::string(99, 'a')},
      {n100.c_str(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key, tillgate::GetKeyValue(c.name)) << (c.name ? c.name : "(null)");
  }
  // A name without NUL among its first 100 bytes is not read further.
  char unterminated[100];
  std::memset(unterminated, 'b', sizeof(unterminated));
  // The array has no NUL at all, so the lookup must stop at 100 bytes and return the empty key.
  EXPECT_EQ("", tillgate::GetKeyValue(unterminated));
}

TEST(TagName, TableAndExactLookup) {
  // The table holds 57 names.
  EXPECT_EQ(57u, tillgate::TagName().size());
  struct Case {
    const char* name;
    int key;
  } const cases[] = {
      {"response_code", -2},
      {"Response_Code", 0},
      {"receipt_slip", -13},
      {"drop_reponse", 0x1F878702},
      {"drop_response", 0},
      {"auth_code", 0x89},
      {"cashier_data_9", 0x1F858139},
      {"amount", 0x1F8026},
      {"command", -1},
      {"host_response_code", -12},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key, tillgate::Cashier::GetTagName(c.name)) << c.name;
  }
}

TEST_F(EngineTest, SetStoresParametersAndSettings) {
  Engine e;
  // A length of -1 takes the whole C string. A tag name in the table stores a parameter under its
  // tag.
  EXPECT_EQ(0, e.Set("AMOUNT", "100", -1));
  // A positive length takes that many bytes, so "12345" with 3 stores "123", and embedded NULs are
  // kept.
  EXPECT_EQ(0, e.Set("rrn", "12345", 3));
  EXPECT_EQ(0, e.Set("terminal_id", "ab\0cd", 5));
  // A null value stores an empty string whatever the length is.
  EXPECT_EQ(0, e.Set("currency", nullptr, 7));
  EXPECT_EQ(0, e.Set("Connection", "tcp:h:1", -1));
  EXPECT_EQ(0, e.Set("receipt_file", "check.txt", -1));
  EXPECT_EQ(0, e.Set("Auth_Code", "A1", -1));  // the parameter, not the setting
  // A name not in the tag table becomes a setting; length 0 stores an empty value.
  EXPECT_EQ(0, e.Set("my_key", "v", 0));

  std::map<unsigned int, std::string> const params = {
      {0x1F8026, "100"}, {0x1F800C, "123"}, {0x9F1C, std::string("ab\0cd", 5)},
      {0x5F2A, ""},      {0x89, "A1"},
  };
  EXPECT_EQ(params, e.parameters);
  EXPECT_EQ("tcp:h:1", e.settings["connection"]);
  EXPECT_EQ("check.txt", e.settings["receipt_file"]);
  EXPECT_EQ("0", e.settings["auth_code"]);
  EXPECT_EQ("", e.settings["my_key"]);

  std::string const n100(100, 'x');
  // Null and empty names are refused, and so is a name of 100 bytes. The 99-byte name below is
  // accepted.
  EXPECT_EQ(-1, e.Set(nullptr, "v", -1));
  EXPECT_EQ(-1, e.Set("", "v", -1));
  EXPECT_EQ(-1, e.Set(n100.c_str(), "v", -1));
  EXPECT_EQ(0, e.Set(std::string(99, 'x').c_str(), "v", -1));
  EXPECT_EQ("v", e.settings[std::string(99, 'x')]);
}

TEST_F(EngineTest, GetBufferSizes) {
  Engine e;
  ASSERT_EQ(0, e.Set("amount", "100", -1));
  struct Case {
    int size;
    bool with_buf;
    int result;
    const char* buf_after;  // "#######": untouched; null: not checked
  } const cases[] = {
      {16, true, 3, "100"},    {4, true, 3, "100"},     {3, true, 3, "#######"},
      {1, true, 3, "#######"}, {0, true, 3, "#######"}, {-5, true, 3, "#######"},
      {16, false, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[8] = "#######";
    EXPECT_EQ(c.result, e.Get("Amount", c.with_buf ? buf : nullptr, c.size));
    if (c.buf_after) {
      EXPECT_STREQ(c.buf_after, buf);
    }
  }
  char buf[8] = "#######";
  std::string const n100(100, 'x');
  // A rejected name returns -1 and writes nothing into the buffer.
  EXPECT_EQ(-1, e.Get(nullptr, buf, 8));
  EXPECT_EQ(-1, e.Get("", buf, 8));
  EXPECT_EQ(-1, e.Get(n100.c_str(), buf, 8));
  EXPECT_STREQ("#######", buf);
}

TEST_F(EngineTest, GetOfValuesWithNulAndEmptyValues) {
  Engine e;
  ASSERT_EQ(0, e.Set("rrn", "ab\0c", 4));
  char buf[8];
  std::memset(buf, '#', sizeof(buf));
  EXPECT_EQ(4, e.Get("rrn", buf, 8));
  // All four bytes are copied, the inner NUL included, followed by a terminating NUL in the fifth
  // byte.
  EXPECT_EQ(0, std::memcmp("ab\0c\0", buf, 5));

  ASSERT_EQ(0, e.Set("rrn", nullptr, -1));
  // An empty value reads as -1, the same result as a missing one.
  EXPECT_EQ(-1, e.Get("rrn", buf, 8));
}

TEST_F(EngineTest, GetCreatesMissingParameterButNoSetting) {
  Engine e;
  char buf[8];
  // A Get of a known tag name inserts an empty parameter for that tag.
  EXPECT_EQ(-1, e.Get("stage_ec", buf, 8));
  ASSERT_EQ(1u, e.parameters.count(0x1F8058));
  EXPECT_EQ("", e.parameters[0x1F8058]);

  size_t settings_before = e.settings.size();
  // An unknown setting name is only looked up and never added.
  EXPECT_EQ(-1, e.Get("no_such_setting", buf, 8));
  EXPECT_EQ(settings_before, e.settings.size());
  EXPECT_EQ(-1, e.Get("connection", buf, 8));  // present but empty
  // The result is the length of "0", with the value copied into the buffer.
  EXPECT_EQ(1, e.Get("Dialog", buf, 8));
  EXPECT_STREQ("0", buf);
}

TEST_F(EngineTest, ClearEmptiesParametersOnly) {
  Engine e;
  e.Set("response_code", "0", -1);
  e.Set("receipt_slip", "text", -1);
  e.Set("amount", "1", -1);
  e.Set("connection", "tcp:h:1", -1);
  e.Clear();
  // Clear empties the parameters only. Settings such as the connection survive it.
  EXPECT_TRUE(e.parameters.empty());
  EXPECT_EQ("tcp:h:1", e.settings["connection"]);
}

TEST_F(EngineTest, StopQueuesCancelContexts) {
  Engine e;
  EXPECT_EQ(0, e.Stop());
  EXPECT_EQ(0, e.Stop());
  // Each Stop queues one message, so two calls leave two messages in the pipe.
  EXPECT_EQ(2u, e.message_pipe.Size());
  std::string msg;
  // The message read back is 9 bytes long.
  EXPECT_EQ(9u, e.message_pipe.ReadMessage(msg, 0));
  EXPECT_EQ(std::string("\x1F\x02\x01\x01\x1F\x20\x02\x04\x00", 9), msg);
}

TEST_F(EngineTest, RunWithoutSessionEngineReportsFailure) {
  Engine e;
  // The level is set to ERROR so that the failure line is captured.
  tracelog::SetLevel(tracelog::LEVEL_ERROR);
  e.Set("response_code", "0", -1);
  EXPECT_EQ(-1, e.Run(1));
  // Key -2 is the tag that the table gives "response_code". A failed Run overwrites the "0" set
  // above with "-1".
  EXPECT_EQ("-1", e.parameters[static_cast<unsigned int>(-2)]);
  EXPECT_TRUE(capture_.Contains("Cashier: Run: "));
}

}  // namespace
