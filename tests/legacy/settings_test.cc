// The legacy key=value reader and its four tables, read from files written
// by the tests.
#include "legacy/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/deadline.h"
#include "support/recording_log_writer.h"
#include "support/platform.h"

namespace {

// A temporary folder with one settings file in it.
class SettingsFile : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, removed with everything in it at TearDown.
  void SetUp() override {
    char tmpl[] = "/tmp/tg_legacy_settings_XXXXXX";
    ASSERT_NE(nullptr, test_support::MakeTempDir(tmpl));
    dir_ = tmpl;
    path_ = dir_ + "/table.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes content and reads it into table.
  void Read(std::string const& content, pos_ecr::Settings& table) {
    // Written in binary mode so "\r\n" line ends reach the reader unchanged.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    // SetFile returns 0 for a readable file; an ASSERT in a helper leaves only the helper, so the
    // test goes on but is marked failed.
    ASSERT_EQ(0, table.SetFile(path_));
  }

  std::string dir_;
  std::string path_;
};

// The values a Cashreq holds before any file is read.
TEST(Cashreq, BuiltInValues) {
  pos_ecr::Cashreq c;
  std::pair<const char*, const char*> const expected[] = {
      {"PORT", "COM1"},
      {"SPEED", "115200"},
      {"PARITY", "0"},
      {"STOP", "0"},
      {"BYTE", "8"},
      {"TIMEOUT", "1000"},
      {"ADDR_IP", "127.0.0.1"},
      {"PORT_IP", "8000"},
      {"PPAD_IDLE_TO", "120000"},
      {"RC_CONVERT_FILE", "rc_conv.ini"},
      {"RC_RESOLVE_FILE", "rc_res.ini"},
      {"PPCHARSET", "CP1251"},
      {"OPCHARSET", "CP1251"},
      {"DEFAULT_RC_STRING", "See Term Screen"},
      {"TMS_SCRIPT_FILE", "tms.ini"},
      {"LOG_FOLDER_NAME", "Logs"},
      {"LOG_FOLDER_MODE", "770"},
      {"AUTH_CODE_FULL", "1"},
      {"TRACE_FILE", "trace.txt"},
  };
  for (auto const& kv : expected) EXPECT_EQ(kv.second, c[kv.first]) << kv.first;
  // Nothing else is built in.
  for (const char* key : {"OPERATION_INI_FILE", "MARVO_ID", "CHEQ_FILE", "USEAPPLOG"}) {
    // IsExist is false for an absent key, so none of these names is built in.
    EXPECT_FALSE(c.IsExist(key)) << key;
  }
}

// Lines are trimmed at both ends, blank lines and lines starting with "#" or ";" are skipped, and
// the rest are split at the first "=", with the key upper-cased. Blanks next to "=" stay, so "
// port = ETH" gives key "PORT " and value " ETH", and "PORT" keeps its built-in "COM1". A line
// without "=" stores "1", and a "#" inside a value is kept.
TEST_F(SettingsFile, CashreqLineRules) {
  pos_ecr::Cashreq c;
  Read(
      "# comment\r\n"
      "   ; indented comment\r\n"
      "\r\n"
      " port = ETH\r\n"
      "addr_ip=10.0.0.5 # not a comment\r\n"
      "\tPORT_IP=9000\t\r\n"
      "useapplog\r\n"
      "UsePpadTrace\r\n"
      "SPEED=9600\r\n"
      "speed=19200\r\n"
      "CHEQ_FILE=a=b\r\n"
      "MARVO_ID=\r\n"
      "TIMEOUT=500",  // last line without a line end
      c);
  std::pair<const char*, const char*> const expected[] = {
      {"PORT", "COM1"},  // blanks around "=" stay in the key and the value
      {"PORT ", " ETH"},     {"ADDR_IP", "10.0.0.5 # not a comment"},
      {"PORT_IP", "9000"},   {"USEAPPLOG", "1"},
      {"USEPPADTRACE", "1"}, {"SPEED", "19200"},  // a later line wins
      {"CHEQ_FILE", "a=b"},  {"MARVO_ID", ""},
      {"TIMEOUT", "500"},
  };
  for (auto const& kv : expected) EXPECT_EQ(kv.second, c[kv.first]) << kv.first;
  EXPECT_FALSE(c.IsExist("# COMMENT"));
  EXPECT_FALSE(c.IsExist("; INDENTED COMMENT"));
}

// IsExist is false only when the stored value is exactly "0"; an empty value, "00", "no" or " 0"
// all count as present.
TEST_F(SettingsFile, CashreqIsExistIsFalseOnlyForZero) {
  struct {
    const char* line;
    bool exists;
  } const cases[] = {
      {"USEAPPLOG=0", false}, {"USEAPPLOG=", true},   {"USEAPPLOG=00", true},
      {"USEAPPLOG=no", true}, {"USEAPPLOG= 0", true}, {"useapplog", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.line);
    pos_ecr::Cashreq table;
    Read(std::string(c.line) + "\n", table);
    EXPECT_EQ(c.exists, table.IsExist("USEAPPLOG"));
  }
  // A fresh table: USEAPPLOG is not built in, and PARITY's built-in "0" reads as absent.
  pos_ecr::Cashreq table;
  EXPECT_FALSE(table.IsExist("USEAPPLOG"));
  EXPECT_FALSE(table.IsExist("port"));  // taken as given, not upper-cased
  EXPECT_TRUE(table.IsExist("PORT"));
  EXPECT_FALSE(table.IsExist("PARITY"));  // built-in "0"
}

// operator[] and GetInt upper-case the key and add an empty entry when it is absent, which IsExist
// then counts as present. GetChar keeps the low byte, so 300 - 256 = 44. Delete takes the key as
// given, so "speed" misses the upper-cased "SPEED".
TEST(Cashreq, LookupsAddEmptyEntriesAndDeleteTakesTheKeyAsGiven) {
  pos_ecr::Cashreq c;
  EXPECT_FALSE(c.IsExist("NEW_KEY"));
  EXPECT_EQ("", c["new_key"]);
  EXPECT_TRUE(c.IsExist("NEW_KEY"));  // added empty, and empty is not "0"
  EXPECT_EQ(0, c.GetInt("absent"));
  EXPECT_TRUE(c.IsExist("ABSENT"));
  c["new_key"] = "300";
  EXPECT_EQ(300, c.GetInt("NEW_KEY"));
  EXPECT_EQ(44, c.GetChar("new_key"));  // the low byte of 300
  EXPECT_EQ(115200, c.GetLong("speed"));
  c.Delete("speed");
  EXPECT_EQ("115200", c["SPEED"]);
  c.Delete("SPEED");
  EXPECT_FALSE(c.IsExist("SPEED"));
}

// A file that does not exist makes SetFile return -1 and leaves the built-in values; the path is
// logged at DEBUG and the failure as an ERROR line.
TEST_F(SettingsFile, MissingFileLeavesTheTableAndLogs) {
  test_support::ScopedLogCapture log;
  pos_ecr::Cashreq c;
  std::string const missing = dir_ + "/none.ini";
  EXPECT_EQ(-1, c.SetFile(missing));
  EXPECT_EQ("COM1", c["PORT"]);
  auto const lines = log.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("ECR custom settings file: " + missing, lines[0].text);
  EXPECT_EQ(tracelog::LVL_DEBUG, lines[0].label);
  EXPECT_EQ("ECR custom settings: file not exist: " + missing, lines[1].text);
  EXPECT_EQ(tracelog::LVL_ERROR, lines[1].label);
}

// A settings file that is a folder or a FIFO no one writes is not read: the
// table keeps its built-in values and the ERROR line says why.
TEST_F(SettingsFile, FileThatIsNoRegularFileIsNotReadAndSaysWhy) {
  // The folder case runs everywhere; the FIFO case is added only where MakeFifo succeeds.
  std::filesystem::create_directory(dir_ + "/folder.ini");
  std::vector<std::string> paths = {dir_ + "/folder.ini"};
  if (test_support::MakeFifo((dir_ + "/fifo.ini").c_str())) paths.push_back(dir_ + "/fifo.ini");
  for (std::string const& path : paths) {
    SCOPED_TRACE(path);
    test_support::ScopedLogCapture log;
    pos_ecr::Cashreq c;
    {
      // Bounds the read at 60 seconds, so a reader that blocked on the FIFO fails the test instead
      // of hanging it.
      test_support::Deadline guard(60, "reading " + path);
      EXPECT_EQ(-1, c.SetFile(path));
    }
    EXPECT_EQ("COM1", c["PORT"]);
    auto const lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("ECR custom settings file: " + path, lines[0].text);
    EXPECT_EQ("File [" + path + "]: not a regular file", lines[1].text);
    EXPECT_EQ(tracelog::LVL_ERROR, lines[1].label);
  }
}

// The path uses "\" between folders and still reaches install/cashreg.ini, so the reader takes a
// backslash as a folder separator.
TEST_F(SettingsFile, BackslashSeparatesFolders) {
  std::filesystem::create_directory(dir_ + "/install");
  std::ofstream(dir_ + "/install/cashreg.ini") << "PORT=ETH\n";
  pos_ecr::Cashreq c;
  EXPECT_EQ(0, c.SetFile(dir_ + "\\install\\cashreg.ini"));
  EXPECT_EQ("ETH", c["PORT"]);
}

// Each value reads as "type,id,name". Numbers skip leading blanks and stop at the first non-digit,
// so " 3 " is 3, "-4 trailing" is -4 and "abc" is 0. With no comma, type and id stay -1 and the
// name is empty; with a single comma the name is "NONE"; a final comma gives an empty name. Keys
// must be non-negative numbers: "0020" is 20, while "x" and "-5" are not stored.
TEST_F(SettingsFile, OperationsValues) {
  pos_ecr::Operations ops;
  Read(
      "1=0,128,Purchase\n"
      "2=1,130\n"
      "3=1, 130 ,x\n"
      "12=2,4,Name, with comma\n"
      "13=2,4,\n"
      "14=noComma\n"
      "15=\n"
      "16=9\n"
      "17=abc,def\n"
      "18= 3 ,-4 trailing,n\n"
      "0020=1,1,Twenty\n"
      "x=1,2,3\n"
      "-5=1,2,3\n"
      "21=1,1,first\n"
      "21=1,2,second\n"
      "99999999999=3,5,big\n",
      ops);
  struct {
    int code;
    int type;
    int id;
    const char* name;
  } const expected[] = {
      {1, 0, 128, "Purchase"},  {2, 1, 130, "NONE"},
      {3, 1, 130, "x"},         {12, 2, 4, "Name, with comma"},
      {13, 2, 4, ""},           {14, -1, -1, ""},  // no comma: type and id unset
      {15, -1, -1, ""},         {16, -1, -1, ""},
      {17, 0, 0, "NONE"},       {18, 3, -4, "n"},
      {20, 1, 1, "Twenty"},     {21, 1, 2, "second"},
      {INT32_MAX, 3, 5, "big"},  // saturated, not wrapped
  };
  for (auto const& e : expected) {
    SCOPED_TRACE(e.code);
    EXPECT_TRUE(ops.IsExist(e.code));
    EXPECT_EQ(e.type, ops.GetType(e.code));
    EXPECT_EQ(e.id, ops.GetId(e.code));
    EXPECT_EQ(e.name, ops.GetName(e.code));
  }
  // An absent code reads as type -1, id -1 and name "NONE".
  EXPECT_FALSE(ops.IsExist(-5));
  EXPECT_FALSE(ops.IsExist(4));
  EXPECT_EQ(-1, ops.GetType(4));
  EXPECT_EQ(-1, ops.GetId(4));
  EXPECT_EQ("NONE", ops.GetName(4));
}

// Id 7 appears under codes 9 and 4, and the lowest code's name wins whatever the file order; an
// unknown id gives "NONE".
TEST_F(SettingsFile, OperationsNameByIdTakesTheLowestCode) {
  pos_ecr::Operations ops;
  Read("9=5,7,nine\n4=1,7,four\n6=2,8,six\n", ops);
  EXPECT_EQ("four", ops.GetNameById(7));
  EXPECT_EQ("six", ops.GetNameById(8));
  EXPECT_EQ("NONE", ops.GetNameById(1));

  // Print writes one DEBUG line per entry in ascending code order, each number padded to three
  // digits.
  test_support::ScopedLogCapture log(tracelog::LEVEL_DEBUG);
  ops.Print();
  EXPECT_EQ((std::vector<std::string>{"KEY: 004 VALUE: [001] [007] [four]",
                                      "KEY: 006 VALUE: [002] [008] [six]",
                                      "KEY: 009 VALUE: [005] [007] [nine]"}),
            log.Texts());
}

// Code and result must both be plain digits. A line with a sign, a blank or a non-digit is
// ignored, and the code then maps to itself, as any absent code does, so conv[6] is 6 and conv[-8]
// is -8. "13" without "=" takes the value 1, the later "14" line wins, and too-large numbers on
// either side become INT32_MAX.
TEST_F(SettingsFile, RcConvTakesDigitsOnly) {
  pos_ecr::RcConv conv;
  Read(
      "05=7\n"
      "6=-1\n"
      "-8=1\n"
      "9=\n"
      "1a=2\n"
      "10=3x\n"
      "11 =4\n"
      "12= 4\n"
      "13\n"
      "14=1\n"
      "14=2\n"
      "99999999999=15\n"
      "16=99999999999\n",
      conv);
  std::pair<int, int> const expected[] = {
      {5, 7},   {6, 6},  {-8, -8}, {9, 9}, {10, 10},        {11, 11},
      {12, 12}, {13, 1}, {14, 2},  {0, 0}, {INT32_MAX, 15}, {16, INT32_MAX},
  };
  for (auto const& e : expected) EXPECT_EQ(e.second, conv[e.first]) << e.first;
}

// Codes must be digits ("000" is 0), while texts keep their leading blanks and any "=" after the
// first. Codes such as "7a" and "-1" are not stored, and any absent code reads as empty.
TEST_F(SettingsFile, RcResultKeepsTextsAsTheyStand) {
  pos_ecr::RcResult res;
  Read("000=Approved\n5=\n7= Declined by host\n7a=x\n-1=y\n8=a=b\n", res);
  EXPECT_EQ("Approved", res[0]);
  EXPECT_EQ("", res[5]);  // empty, the same as an absent code
  EXPECT_EQ(" Declined by host", res[7]);
  EXPECT_EQ("a=b", res[8]);
  EXPECT_EQ("", res[-1]);
  EXPECT_EQ("", res[42]);
}

}  // namespace
