// The legacy adapter: construction from the registry and the legacy files,
// the run table, and the response-code conversion into "rc.out", the result
// values and a caller's structure, with runs that find no terminal.
#include "legacy/ecr_custom.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/file_log_writer.h"
#include "foundation/ex/exception.h"
#include "legacy/legacy_install.h"
#include "support/deadline.h"
#include "support/platform.h"
#include "support/scripted_terminal.h"
#include "support/timing.h"

namespace {

using test_support::LegacyInstall;
using test_support::ReadFile;

// Exposes the engine's members to the tests.
class Adapter : public CustomCashier {
 public:
  using CustomCashier::base_dir;
  using CustomCashier::parameters;
  using CustomCashier::settings;

  // Looks the name up as a tag number. "(absent)" tells a missing parameter apart from one set to
  // an empty string.
  std::string Param(const char* name) {
    auto it = parameters.find(static_cast<unsigned int>(GetTagName(name)));
    return it == parameters.end() ? "(absent)" : it->second;
  }
};

// Builds an adapter and returns what it printed.
std::string Build(std::unique_ptr<Adapter>& a) {
  testing::internal::CaptureStdout();
  // The new adapter is built before reset deletes the old one, so output from both the
  // construction and the destruction is captured.
  a.reset(new Adapter());
  return testing::internal::GetCapturedStdout();
}

// The cases cover several rules: empty keys keep their built-ins; "\\.\" is removed from port
// names; numeric parity 1 and 2 become O and E; letter parity and any stop count pass through
// unchanged; key names ignore case. USEAPPLOG alone sets level 0, while USEAPPLOG=0 keeps 3.
TEST(CustomCashierBuild, SettingsFromCashregIni) {
  struct Case {
    const char* cashreg;  // null: no file
    const char* connection;
    const char* tcp_id;  // null: not set by the adapter
    int level;
  } const cases[] = {
      // Built-ins: the numeric serial codes become a parity letter and a stop-bit count.
      {nullptr, "com:COM1:1000:115200:8:N:1", nullptr, 3},
      {"PORT=ETH\n", "tcp:127.0.0.1:8000", "", 3},
      {"port=ETH\nADDR_IP=10.1.2.3\nPORT_IP=\nMARVO_ID=77\n", "tcp:10.1.2.3:5530", "77", 3},
      {"PORT=\\\\.\\COM12\nSPEED=9600\nBYTE=7\nPARITY=\nSTOP=\nTIMEOUT=\n",
       "com:COM12:5000:9600:7:N:1", nullptr, 3},
      {"PORT=COM3\nPARITY=2\nSTOP=2\n", "com:COM3:1000:115200:8:E:2", nullptr, 3},
      {"PORT=COM3\nPARITY=1\nSTOP=1\n", "com:COM3:1000:115200:8:O:1", nullptr, 3},
      {"PORT=COM3\nPARITY=E\nSTOP=7\n", "com:COM3:1000:115200:8:E:7", nullptr, 3},
      // Not "COM" at the start: anywhere in the name will do.
      {"PORT=xCOMy\n", "com:xCOMy:1000:115200:8:N:1", nullptr, 3},
      {"USEAPPLOG\n", "com:COM1:1000:115200:8:N:1", nullptr, 0},
      {"USEAPPLOG=0\n", "com:COM1:1000:115200:8:N:1", nullptr, 3},
      {"useppadtrace\nUSEAPPLOG\n", "com:COM1:1000:115200:8:N:1", nullptr, 4},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.cashreg ? c.cashreg : "(no file)");
    LegacyInstall inst;
    if (c.cashreg) inst.Install("cashreg.ini", c.cashreg);
    std::unique_ptr<Adapter> a;
    EXPECT_EQ("", Build(a));
    EXPECT_EQ(c.connection, a->settings["connection"]);
    if (c.tcp_id) {
      EXPECT_EQ(c.tcp_id, a->settings["tcp_id"]);
    } else {
      EXPECT_EQ("", a->settings["tcp_id"]);  // the engine's own, from no "cashier.ini"
    }
    // The trace level is global, so it is read right after each build.
    EXPECT_EQ(c.level, tracelog::GetLevel());
  }
}

// The work folder holds the base folder, the work folder and the receipt file. OutDataFile from
// cashier.ini is resolved against the base folder.
TEST(CustomCashierBuild, FilesFollowTheWorkFolderExceptOutData) {
  LegacyInstall inst;
  inst.Install("cashreg.ini", "CHEQ_FILE=slip.txt\nPRINTERCHARSET=cp1251\nNFILES=7\n");
  std::ofstream(inst.base + "/cashier.ini") << "[Receipt]\nOutDataFile=out.txt\n";
  std::unique_ptr<Adapter> a;
  Build(a);
  EXPECT_EQ(inst.work + "/", a->base_dir);
  EXPECT_EQ(inst.work + "/", a->GetWorkDir());
  EXPECT_EQ(inst.work + "/slip.txt", a->settings["receipt_file"]);
  EXPECT_EQ(inst.base + "/out.txt", a->settings["outdata_file"]);
  EXPECT_EQ("cp1251", a->settings["receipt_encoding"]);
  EXPECT_EQ("7", a->settings["log_max_count"]);

  // "\" separates folders in the legacy files too; Windows takes it as it is.
  inst.Install("cashreg.ini", "CHEQ_FILE=slips\\slip.txt\n");
  Build(a);
  EXPECT_EQ(inst.work + (test_support::OnWindows() ? "/slips\\slip.txt" : "/slips/slip.txt"),
            a->settings["receipt_file"]);

  // A fresh install with no legacy files, so the receipt name, the encoding and the log count take
  // their built-in values.
  LegacyInstall defaults;
  Build(a);
  EXPECT_EQ(defaults.work + "/cheq.out", a->settings["receipt_file"]);
  EXPECT_EQ("utf8", a->settings["receipt_encoding"]);
  EXPECT_EQ("100", a->settings["log_max_count"]);
  // The writer installed is the file log writer.
  EXPECT_NE(nullptr, dynamic_cast<tillgate::FileLogWriter*>(tracelog::GetLogWriter().get()));
}

// Legacy files that are FIFOs no one writes, or folders, are not read: the
// adapter is built at once with the built-in values.
TEST(CustomCashierBuild, LegacyFilesThatAreNoRegularFilesAreNotRead) {
  LegacyInstall inst;
  // If FIFOs cannot be made, folders stand in their place. ops.ini is always a folder.
  const bool fifos = test_support::MakeFifo((inst.install + "/cashreg.ini").c_str()) &&
                     test_support::MakeFifo((inst.install + "/rc_conv.ini").c_str());
  if (!fifos) {
    std::filesystem::create_directory(inst.install + "/cashreg.ini");
    std::filesystem::create_directory(inst.install + "/rc_conv.ini");
  }
  std::filesystem::create_directory(inst.install + "/ops.ini");
  std::unique_ptr<Adapter> a;
  {
    // Fails the test instead of hanging if the build blocks opening a FIFO that has no writer.
    test_support::Deadline guard(60, "adapter over FIFOs");
    EXPECT_EQ("", Build(a));
  }
  EXPECT_EQ("com:COM1:1000:115200:8:N:1", a->settings["connection"]);
  EXPECT_EQ(3, tracelog::GetLevel());
}

// With no registry key, the build prints "---", leaves the base folder empty and resolves file
// names relative to the current folder.
TEST(CustomCashierBuild, WithoutRegistryKeyEverythingIsRelative) {
  LegacyInstall inst(false);
  std::unique_ptr<Adapter> a;
  EXPECT_EQ("---\n", Build(a));
  EXPECT_EQ("", a->base_dir);
  EXPECT_EQ("cheq.out", a->settings["receipt_file"]);
}

TEST(CustomCashierBuild, UnsupportedPortType) {
  // "com1" fails while "xCOMy" passes, so the COM match is case-sensitive. An empty port also
  // fails.
  for (const char* port : {"eth", "Eth", "LPT1", "com1", ""}) {
    SCOPED_TRACE(port);
    LegacyInstall inst;
    inst.Install("cashreg.ini", std::string("PORT=") + port + "\n");
    // The constructor throws ex::Exception carrying the message. ADD_FAILURE flags a build that
    // succeeds.
    try {
      Adapter a;
      ADD_FAILURE() << "built";
    } catch (ex::Exception const& e) {
      EXPECT_EQ(std::string("unsupported port type: ") + port, e.What());
    }
  }
}

TEST(CustomCashierBuild, LogNameFromLocalTime) {
  LegacyInstall inst;
  std::unique_ptr<Adapter> a;
  std::string name;
  std::string expected;
  // Retried while the second changes during construction, as it may again
  // and again on a busy machine.
  const auto start = std::chrono::steady_clock::now();
  // The empty check forces at least one pass. Retries stop after kEventMs, and the last pair is
  // then compared.
  while ((name.empty() || name != expected) &&
         test_support::MsSince(start) < test_support::kEventMs) {
    time_t now = ::time(nullptr);
    struct tm t;
    test_support::LocalTime(now, &t);
    char buf[32];
    // The name is yyMMddhhmmss: tm_year % 100 keeps the year's last two digits, and tm_mon counts
    // from 0, so 1 is added.
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d.log", t.tm_year % 100, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    expected = buf;
    Build(a);
    name = a->settings["log_file_name"];
  }
  EXPECT_EQ(expected, name);
}

// A key=value file from a map, for the legacy tables.
class CustomCashierRun : public ::testing::Test {
 protected:
  void SetUp() override {}
  // An adapter over ops.ini with the given lines and no terminal.
  Adapter& Make(std::string const& ops, std::string const& cashreg_extra = std::string()) {
    inst_.Install("ops.ini", ops);
    inst_.NoTerminal(cashreg_extra);
    Build(adapter_);
    log_ = &inst_.Log();
    return *adapter_;
  }
  // Runs op and returns what it printed.
  std::string Run(int op, int& result) {
    testing::internal::CaptureStdout();
    result = adapter_->Run(op);
    return testing::internal::GetCapturedStdout();
  }

  LegacyInstall inst_;
  std::unique_ptr<Adapter> adapter_;
  test_support::RecordingLogWriter* log_ = nullptr;
};

// The engine command for each code is read from the log. "20=1,1" gives 1, "21=0,224" gives 9,
// "22=2,21,LOYALTY" gives 1200, "23=9,8" gives 28, "24=3,5" gives 1102 and "25=0,187" gives 1107.
// Type 9 without a session returns 999 and logs no run. A line that cannot be read, like
// "nothing", is reported as "-1 -1".
TEST_F(CustomCashierRun, LegacyCodesToEngineCommands) {
  struct Case {
    int op;
    int command;  // engine command expected; -1: no session
    int result;
    const char* printed;
  } const cases[] = {
      {20, 1, -1, ""},
      {21, 9, -1, ""},
      {22, 1200, -1, ""},
      {23, 28, -1, ""},
      {24, 1102, -1, ""},
      {25, 1107, -1, ""},
      {30, -1, 999, ""},
      {31, -1, 999, ""},
      {40, -1, 999, "ERROR: CustomCashier: Run: command ID not supported: 40 = 1 6\n"},
      {41, -1, 999, "ERROR: CustomCashier: Run: command ID not supported: 41 = 0 -2\n"},
      {42, -1, 999, "ERROR: CustomCashier: Run: command class not supported: 42 = 4 1\n"},
      {43, -1, 999, "ERROR: CustomCashier: Run: command class not supported: 43 = -1 -1\n"},
      {99, -1, 999, "ERROR: CustomCashier: Run: command not exist: 99\n"},
  };
  Make(
      "20=1,1\n21=0,224\n22=2,21,LOYALTY\n23=9,8\n24=3,5\n25=0,187\n"
      "30=9,0\n31=9,-1\n40=1,6\n41=0,-2\n42=4,1\n43=nothing\n");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.op);
    log_->Clear();
    int result = 0;
    EXPECT_EQ(c.printed, Run(c.op, result));
    EXPECT_EQ(c.result, result);
    std::vector<std::string> runs;
    for (std::string const& t : log_->Texts()) {
      // The prefix is 14 characters, so only lines with a digit right after "Cashier: Run: " count
      // as runs.
      if (t.rfind("Cashier: Run: ", 0) == 0 && t.find_first_of("0123456789") == 14)
        runs.push_back(t);
    }
    if (c.command < 0) {
      EXPECT_TRUE(runs.empty());
    } else {
      ASSERT_EQ(1u, runs.size());
      EXPECT_EQ("Cashier: Run: " + std::to_string(c.command), runs[0]);
    }
  }
}

// An unknown code leaves results untouched: rc.out is not written again, and the response code set
// by hand stays "005".
TEST_F(CustomCashierRun, FailedRunLeavesResultsAsTheyWere) {
  Make("20=1,1\n");
  int result = 0;
  Run(20, result);
  ASSERT_EQ("999", inst_.WorkFile("rc.out"));
  adapter_->Set("response_code", "005", -1);
  std::filesystem::remove(inst_.work + "/rc.out");
  EXPECT_EQ("ERROR: CustomCashier: Run: command not exist: 21\n", Run(21, result));
  EXPECT_EQ(999, result);
  EXPECT_FALSE(inst_.WorkFileExists("rc.out"));
  EXPECT_EQ("005", adapter_->Param("response_code"));
}

// original_response_code stays "999" in every case. Conversion through rc_conv sets rc.out and the
// text message, and the received text is looked up in rc_res by the converted code. USEORIGINALRC
// gives a text message of "-1". An empty DEFAULT_RC_STRING empties the default received text.
// RESULT_FILE moves the file, and "\" in it separates folders.
TEST_F(CustomCashierRun, EndAfterAnEngineFailure) {
  struct Case {
    const char* cashreg;
    const char* conv;
    const char* res;
    const char* result_file;  // under the work folder
    const char* rc_out;
    const char* text_message;
    const char* received;
  } const cases[] = {
      {"", "", "", "rc.out", "999", "999", "See Term Screen"},
      {"DEFAULT_RC_STRING=\n", "", "", "rc.out", "999", "999", ""},
      {"USEORIGINALRC\n", "", "999=no link\n", "rc.out", "999", "-1", "no link"},
      {"", "999=5\n", "999=no link\n5=declined\n", "rc.out", "005", "5", "declined"},
      {"RESULT_FILE=result.txt\n", "999=17\n", "", "result.txt", "017", "17", "See Term Screen"},
      {"RESULT_FILE=sub\\result.txt\n", "", "", "sub/result.txt", "999", "999", "See Term Screen"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.cashreg) + c.conv);
    LegacyInstall inst;
    inst.Install("ops.ini", "20=1,1\n");
    inst.Install("rc_conv.ini", c.conv);
    inst.Install("rc_res.ini", c.res);
    inst.NoTerminal(c.cashreg);
    // Gives the case with a subfolder in RESULT_FILE a folder to write into.
    std::filesystem::create_directory(inst.work + "/sub");
    std::unique_ptr<Adapter> a;
    Build(a);
    EXPECT_EQ(-1, a->Run(20));
    EXPECT_EQ(c.rc_out, inst.WorkFile(c.result_file));
    EXPECT_EQ(c.rc_out, a->Param("response_code"));
    EXPECT_EQ("999", a->Param("original_response_code"));
    EXPECT_EQ(c.text_message, a->Param("text_message"));
    EXPECT_EQ(c.received, a->Param("received_text_message"));
  }
}

TEST_F(CustomCashierRun, TypeNineWithoutSessionReportsFailure) {
  Make("30=9,0\n");
  // Preset to a success code, which the failed type-9 run must overwrite with 999.
  adapter_->Set("response_code", "0", -1);
  EXPECT_EQ(999, adapter_->Run(30));
  EXPECT_EQ("999", inst_.WorkFile("rc.out"));
  EXPECT_EQ("999", adapter_->Param("response_code"));
}

// Calls End without a run. An absent code counts as 0, so rc_conv gives "005". "12abc" keeps its
// leading digits as "012". "-1" ends up as 999.
TEST_F(CustomCashierRun, EndConvertsTheCodeAsItStands) {
  struct Case {
    const char* response_code;  // null: absent
    const char* rc_out;
    const char* original;
  } const cases[] = {
      {nullptr, "005", "000"},     {"00", "005", "000"},    {"-1", "999", "999"},
      {"-5000", "-4000", "-4000"}, {"12abc", "012", "012"},
  };
  // Installed before Make, since the conversion table is read when the adapter is built.
  inst_.Install("rc_conv.ini", "0=5\n");
  Make("");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.response_code ? c.response_code : "(absent)");
    adapter_->Clear();
    if (c.response_code) adapter_->Set("response_code", c.response_code, -1);
    adapter_->End(nullptr);
    EXPECT_EQ(c.rc_out, inst_.WorkFile("rc.out"));
    EXPECT_EQ(c.rc_out, adapter_->Param("response_code"));
    EXPECT_EQ(c.original, adapter_->Param("original_response_code"));
  }
}

// A zero-filled structure with old text in the fields End writes.
std::vector<unsigned char> Structure() {
  // Laid out as a 976-byte UserAuthInt by raw offsets. 258 holds the 4-byte response code, 506
  // takes the received text and 586 the text message, as the checks show.
  std::vector<unsigned char> s(976, 0);
  std::memcpy(&s[258], "12\0", 3);
  std::memcpy(&s[506], "an earlier long text", 20);
  std::memcpy(&s[586], "an earlier long text", 20);
  return s;
}

std::string Field(std::vector<unsigned char> const& s, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(&s[offset]),
                     ::strnlen(reinterpret_cast<const char*>(&s[offset]), width));
}

// The run converts 999 to 5. End must reuse that result, since converting again through 5=7 would
// give "007".
TEST_F(CustomCashierRun, StructureReusesTheRunsConversion) {
  // Not idempotent: a second conversion would give 007.
  inst_.Install("rc_conv.ini", "999=5\n5=7\n");
  inst_.Install("rc_res.ini", "5=declined\n999=no link\n");
  Make("20=1,1\n", "USEORIGINALRC\n");
  EXPECT_EQ(-1, adapter_->Run(20));
  ASSERT_TRUE(adapter_->RunConverted());
  std::vector<unsigned char> s = Structure();
  adapter_->End(reinterpret_cast<UserAuthInt*>(s.data()));
  EXPECT_EQ("005", inst_.WorkFile("rc.out"));
  EXPECT_EQ("005", adapter_->Param("response_code"));
  EXPECT_EQ("005", Field(s, 258, 4));
  EXPECT_EQ("declined", Field(s, 506, 80));
  EXPECT_EQ("-1", Field(s, 586, 80));
  // Nothing beyond the three fields is touched.
  std::vector<unsigned char> untouched = Structure();
  for (size_t i = 0; i < s.size(); ++i) {
    // The two 80-byte texts are adjacent, so 506 to 665 covers both of them.
    bool in_field = (i >= 258 && i < 262) || (i >= 506 && i < 666);
    if (!in_field) {
      ASSERT_EQ(untouched[i], s[i]) << i;
    }
  }
}

// With no run, End converts once: "-1" becomes 999, which becomes 5. There is no received text, so
// that field keeps its old content. The structure gets "5" as its text message, while the
// text_message parameter stays absent.
TEST_F(CustomCashierRun, StructureWithoutARunConvertsOnce) {
  inst_.Install("rc_conv.ini", "999=5\n5=7\n");
  Make("", "DEFAULT_RC_STRING=\n");
  adapter_->Set("response_code", "-1", -1);
  std::vector<unsigned char> s = Structure();
  adapter_->End(reinterpret_cast<UserAuthInt*>(s.data()));
  EXPECT_EQ("005", inst_.WorkFile("rc.out"));
  EXPECT_EQ("005", Field(s, 258, 4));
  EXPECT_EQ("an earlier long text", Field(s, 506, 80));  // no text: left as it was
  EXPECT_EQ("5", Field(s, 586, 80));
  EXPECT_EQ("(absent)", adapter_->Param("text_message"));
}

TEST_F(CustomCashierRun, LongValuesAreReadWhole) {
  Make("");
  // The lengths lie on both sides of 1024, so a value that straddles any fixed read size must
  // still come back whole.
  for (size_t n : {1u, 1023u, 1024u, 5000u}) {
    SCOPED_TRACE(n);
    // A short value is set and read again each time, so a long one cannot leave stale bytes behind
    // for it.
    adapter_->SetString("short", "abc");
    EXPECT_EQ("abc", adapter_->GetValue("short"));
    std::string const value(n, static_cast<char>('a' + n % 26));
    EXPECT_EQ(0, adapter_->SetString("long", value));
    EXPECT_EQ(value, adapter_->GetValue("long"));
  }
  // A name never set and a known name never set both read as empty.
  EXPECT_EQ("", adapter_->GetValue("missing"));
  EXPECT_EQ("", adapter_->GetValue("amount"));
}

TEST_F(CustomCashierRun, BuildStampAfterTheBanner) {
  Make("20=1,1\n");
  EXPECT_EQ(-1, adapter_->Run(20));
  std::vector<test_support::LogLine> const lines = log_->Lines();
  // Finds the first line that starts with "Version: "; the build stamp must come right after it.
  size_t i = 0;
  while (i < lines.size() && lines[i].text.rfind("Version: ", 0) != 0) ++i;
  ASSERT_LT(i + 1, lines.size());
  // Checks only the shape of the stamp: day, month, day of month, time and a four-digit year
  // beginning with 20.
  EXPECT_TRUE(std::regex_match(
      lines[i + 1].text,
      std::regex("Build:   (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                 "[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] 20[0-9]{2}")))
      << lines[i + 1].text;
  EXPECT_NE(std::string::npos, lines[i + 1].label.find("WARN"));
}

// Run returns the terminal's unconverted code 5, while rc.out and response_code hold the converted
// "051". The received text is found under 51. MARVO_ID reaches the terminal as its TcpId.
TEST(CustomCashierTerminal, LegacyPurchase) {
  LegacyInstall inst;
  test_support::ScriptedTerminal term;
  inst.Install("ops.ini", "10=1,1,PURCHASE\n");
  inst.Install("rc_conv.ini", "5=51\n");
  inst.Install("rc_res.ini", "51=declined by issuer\n");
  inst.Terminal(term.Port(), "MARVO_ID=T-7\n");
  std::unique_ptr<Adapter> a;
  Build(a);
  inst.Log();
  a->Set("amount", "1500", -1);
  a->Set("currency", "643", -1);
  test_support::Message first;
  term.Start([&first](test_support::Terminal& t) {
    tillterm::Purchase purchase;
    purchase.response_code = 5;
    t.Accept();
    first = tillterm::PlayPurchase(t, purchase);
  });
  EXPECT_EQ(5, a->Run(10));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(1, first.Command());
  EXPECT_EQ("T-7", term.terminal().TcpId());
  EXPECT_EQ("051", inst.WorkFile("rc.out"));
  EXPECT_EQ("051", a->Param("response_code"));
  EXPECT_EQ("005", a->Param("original_response_code"));
  EXPECT_EQ("51", a->Param("text_message"));
  EXPECT_EQ("declined by issuer", a->Param("received_text_message"));
  EXPECT_EQ("A1B2C3", a->Param("auth_code"));
  EXPECT_EQ("000000000042", a->Param("rrn"));
  EXPECT_NE("", inst.WorkFile("cheq.out"));
  EXPECT_NE("", ReadFile(inst.base + "/outdata.txt"));
}

}  // namespace
