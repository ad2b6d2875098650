/*
 * Exercises ex::ParserINI, which loads an INI file and answers lookups by section and key as text,
 * as a 32-bit integer or as hex, returning the given default when nothing matches. Each test
 * writes the file into a fresh temporary folder, builds a parser on it and checks lookups against
 * tables of cases. The cases cover line endings, headers, comments, duplicates and number limits.
 * One test shows that lookups keep trying to load a missing file until it appears, and that the
 * file is reread only after SetFileName.
 */
#include "foundation/ex/parserini.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ParserINITest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tg_parserini_XXXXXX";
    ASSERT_NE(test_support::MakeTempDir(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/test.ini";
  }
  void TearDown() override {
    // The file is removed before the folder, because removing a folder succeeds only when it is
    // empty.
    std::remove(path_.c_str());
    std::remove(dir_.c_str());
  }
  void Write(std::string const& content) {
    // Binary mode with truncation replaces the previous case's file byte for byte, so CR and CRLF
    // line ends reach the parser unchanged.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << content;
  }

  std::string dir_;
  std::string path_;
};

struct StrCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  const char* expected;  // "<def>" when the default must come back
};

TEST_F(ParserINITest, GetStrFollowsTheLineRules) {
  // Values are trimmed but keep ";" and any further "=". Lines whose first non-blank is ";" or "#"
  // are comments. The first duplicate key wins, repeated sections merge, and names are
  // case-sensitive. A header line without "]" is ignored, so the section before it continues.
  const StrCase cases[] = {
      {"LF line ends", "[Log]\nLevel=3\nType=1\n", "Log", "Type", "1"},
      {"CRLF line ends", "[Log]\r\nLevel=3\r\nType=1\r\n", "Log", "Type", "1"},
      {"CR line ends", "[Log]\rLevel=3\rType=1", "Log", "Type", "1"},
      {"last line without terminator", "[a]\nx=1", "a", "x", "1"},
      {"key before first header", "x=1\n[a]\ny=2\n", "a", "x", "<def>"},
      {"header without ] keeps section", "[a]\nx=1\n[b\ny=2\n", "a", "y", "2"},
      {"header without ] is no section", "[a]\n[b\ny=2\n", "b", "y", "<def>"},
      {"line without =", "[a]\nx\nx=2\n", "a", "x", "2"},
      {"blanks inside brackets", "[  Log \t]\nLevel=3\n", "Log", "Level", "3"},
      {"text behind ] ignored", "[a] trailing\nx=1\n", "a", "x", "1"},
      {"semicolon belongs to value", "[Log]\nLevel = 3 ; three\n", "Log", "Level", "3 ; three"},
      {"comment lines", "[a]\n;x=1\n  # x=2\n\tx=3\n", "a", "x", "3"},
      {"first duplicate wins", "[a]\nx=1\nx=2\n", "a", "x", "1"},
      {"further = belong to value", "[a]\nx=b=c\n", "a", "x", "b=c"},
      {"empty value is not the default", "[a]\nx=\n", "a", "x", ""},
      {"case preserved", "[Log]\nLevel=3\n", "log", "Level", "<def>"},
      {"key case preserved", "[Log]\nLevel=3\n", "Log", "level", "<def>"},
      {"empty header ends section", "[a]\n[  ]\nx=1\n", "a", "x", "<def>"},
      {"repeated section merges", "[a]\nx=1\n[b]\ny=0\n[a]\nz=2\n", "a", "z", "2"},
      {"byte-order mark hides first header", "\xEF\xBB\xBF[Log]\nLevel=3\n[b]\ny=2\n", "Log",
       "Level", "<def>"},
      {"byte-order mark: next header read", "\xEF\xBB\xBF[Log]\nLevel=3\n[b]\ny=2\n", "b", "y",
       "2"},
      {"empty section argument", "[a]\nx=1\n", "", "x", "<def>"},
      {"empty key argument", "[a]\n=1\n", "a", "", "<def>"},
  };
  for (const StrCase& c : cases) {
    Write(c.content);
    ex::ParserINI ini(path_);
    // "<def>" becomes "DEF", which is also the default passed in, so the two outcomes can be told
    // apart.
    const std::string want = std::string(c.expected) == "<def>" ? "DEF" : c.expected;
    EXPECT_EQ(ini.GetStr(c.section, c.key, "DEF"), want) << c.what;
  }
}

struct IntCase {
  const char* what;
  std::string content;  // entries under [s], looked up with key k
  int32_t expected;
};

TEST_F(ParserINITest, GetIntReadsDecimalAndHexWith32BitLimits) {
  const int32_t def = -7;
  // Only a lower-case "0x" switches to hex. Invalid hex skips that entry and tries the next one
  // with the same key. Results saturate at the 32-bit limits: 0x80000000 and 4294967296 both give
  // INT32_MAX. A word such as "yes" reads as 0, not as the default.
  const IntCase cases[] = {
      {"decimal", "k=42", 42},
      {"negative", "k=-5", -5},
      {"leading digits only", "k=12ab", 12},
      {"comment behind value", "k = 3 ; three", 3},
      {"word reads 0, not default", "k=yes", 0},
      {"empty value reads 0", "k=", 0},
      {"hex", "k=0x1F", 31},
      {"capital X is decimal", "k=0X1F", 0},
      {"bare 0x is decimal", "k=0x", 0},
      {"invalid hex alone gives default", "k=0x1G", def},
      {"invalid hex falls through", "k=0x1G\nk=5", 5},
      {"invalid hex falls through to hex", "k=0xZZ\nk=0x10", 16},
      {"other keys skipped", "j=9\nk=0x1G\nj=8\nk=6", 6},
      {"hex above 32-bit long saturates", "k=0xFFFFFFFF", INT32_MAX},
      {"hex sign bit saturates", "k=0x80000000", INT32_MAX},
      {"largest hex", "k=0x7FFFFFFF", INT32_MAX},
      {"negative hex", "k=0x-1", -1},
      {"decimal above 32 bits saturates", "k=4294967296", INT32_MAX},
      {"decimal below 32 bits saturates", "k=-4294967296", INT32_MIN},
      {"decimal 2^31", "k=2147483648", INT32_MAX},
      {"missing key", "j=1", def},
  };
  for (const IntCase& c : cases) {
    // Each case is placed under [s] and ends with a line feed.
    Write("[s]\n" + c.content + "\n");
    ex::ParserINI ini(path_);
    EXPECT_EQ(ini.GetInt("s", "k", def), c.expected) << c.what;
  }
}

TEST_F(ParserINITest, GetIntWithEmptyKeyGivesDefault) {
  Write("[s]\n=5\n");
  ex::ParserINI ini(path_);
  EXPECT_EQ(ini.GetInt("s", "", -1), -1);
  EXPECT_EQ(ini.GetInt("", "k", -1), -1);
  std::vector<ex::ParserINI::Data> entries;
  // The entry with an empty key is stored, as GetSection shows, but GetInt with an empty key or an
  // empty section still returns the default.
  ini.GetSection("s", &entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "");
  EXPECT_EQ(entries[0].value, "5");
}

struct HexCase {
  const char* what;
  std::string content;
  uint32_t expected;
};

TEST_F(ParserINITest, GetHexReadsEveryValueAsHex) {
  const uint32_t def = 0xDEAD;
  // Every value is read as hex, so "10" gives 16. A negative value wraps, so -1 gives 0xFFFFFFFF,
  // and any text after the digits makes the value invalid.
  const HexCase cases[] = {
      {"plain digits", "k=1F", 0x1F},
      {"with prefix", "k=0x1f", 0x1F},
      {"decimal-looking text is hex", "k=10", 0x10},
      {"empty value is 0", "k=", 0},
      {"full 32 bits", "k=0xFFFFFFFF", 0xFFFFFFFFu},
      {"above 32 bits saturates", "k=100000000", 0xFFFFFFFFu},
      {"negative wraps in 32 bits", "k=-1", 0xFFFFFFFFu},
      {"invalid alone gives default", "k=1G", def},
      {"invalid falls through", "k=1G\nk=2", 2},
      {"trailing comment makes it invalid", "k=1F ; x", def},
  };
  for (const HexCase& c : cases) {
    Write("[s]\n" + c.content + "\n");
    ex::ParserINI ini(path_);
    EXPECT_EQ(ini.GetHex("s", "k", def), c.expected) << c.what;
  }
}

TEST_F(ParserINITest, MissingFileIsRetriedByLookupsUntilASectionLoads) {
  ex::ParserINI ini(path_);
  EXPECT_EQ(ini.GetStr("a", "x", "def"), "def");
  EXPECT_EQ(ini.GetInt("a", "x", 4), 4);

  Write("[a]\nx=1\n");
  // IsSectionExist does not load the file, so it stays false until a lookup has loaded it.
  EXPECT_FALSE(ini.IsSectionExist("a"));  // does not read the file
  EXPECT_EQ(ini.GetStr("a", "x", "def"), "1");
  EXPECT_TRUE(ini.IsSectionExist("a"));

  // Once loaded, a changed file is seen only after SetFileName/ReadIniFile.
  Write("[a]\nx=2\n");
  EXPECT_EQ(ini.GetStr("a", "x", "def"), "1");
  // Setting the same path again makes the next lookup read the changed file.
  ini.SetFileName(path_);
  EXPECT_EQ(ini.GetStr("a", "x", "def"), "2");
}

TEST_F(ParserINITest, EmptyNameReadsNothingAndKeepsSections) {
  Write("[a]\nx=1\n");
  ex::ParserINI empty("");
  EXPECT_EQ(empty.GetStr("a", "x", "def"), "def");
  EXPECT_EQ(empty.GetFileName(), "");

  ex::ParserINI ini(path_);
  // An empty name reads nothing, and the sections already loaded stay available.
  ini.SetFileName("");
  EXPECT_EQ(ini.GetFileName(), "");
  EXPECT_EQ(ini.GetStr("a", "x", "def"), "1");
}

TEST_F(ParserINITest, SectionListingAndQueries) {
  Write("[a]\nx=1\ny=\n[B]\nk=v\n[a]\nz=3\n");
  ex::ParserINI ini(path_);

  std::vector<std::string> names;
  ini.GetSections(&names);
  // Names do not come back in file order: "B" comes before "a".
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));

  std::vector<ex::ParserINI::Data> entries;
  ini.GetSection("a", &entries);
  // The two [a] blocks merge, and their keys keep file order.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, "x");
  EXPECT_EQ(entries[1].key, "y");
  EXPECT_EQ(entries[2].key, "z");
  EXPECT_EQ(entries[2].value, "3");

  std::vector<ex::ParserINI::Data> untouched(1, ex::ParserINI::Data{"keep", "me"});
  // A missing or empty section leaves the vector as it was rather than clearing it.
  ini.GetSection("missing", &untouched);
  ini.GetSection("", &untouched);
  ASSERT_EQ(untouched.size(), 1u);
  EXPECT_EQ(untouched[0].key, "keep");

  EXPECT_TRUE(ini.IsSectionExist("B"));
  EXPECT_FALSE(ini.IsSectionExist("b"));
  EXPECT_FALSE(ini.IsSectionExist(""));

  EXPECT_TRUE(ini.IsKeysExist("a", {"nope", "x"}));
  // The check is true when at least one listed key is present with a non-empty value, so "y",
  // which is present but empty, gives false.
  EXPECT_FALSE(ini.IsKeysExist("a", {"y"}));  // present but empty
  EXPECT_FALSE(ini.IsKeysExist("missing", {"x"}));
}

}  // namespace
