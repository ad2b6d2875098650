// The offset is read once per process, so every case runs in a fresh process
// (a re-executed death-test child) inside a temp directory of its own.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/pl/pl.h"
#include "support/platform.h"

namespace {

// Creates a temp directory, makes it current and writes "timezone.cfg" there
// (unless content is null). Returns the directory.
std::string EnterTempDirWith(const std::string* content) {
  char tmpl[] = "/tmp/tg_tz_XXXXXX";
  if (!test_support::MakeTempDir(tmpl) || chdir(tmpl) != 0) _exit(90);
  if (content) {
    FILE* f = fopen("timezone.cfg", "wb");
    if (!f) _exit(91);
    fwrite(content->data(), 1, content->size(), f);
    fclose(f);
  }
  return tmpl;
}

std::string ReadConfig() {
  std::string s;
  if (FILE* f = fopen("timezone.cfg", "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    fclose(f);
  }
  return s;
}

void LeaveTempDir(std::string const& dir) {
  unlink((dir + "/timezone.cfg").c_str());
  if (chdir("/") != 0) _exit(92);
  rmdir(dir.c_str());
}

// Child: the offset read from content, as exit code 100 + hours.
void ExitWithOffset(const std::string* content) {
  std::string dir = EnterTempDirWith(content);
  int h = pl::time::timezone::GetTimezone();
  int padding = pl::time::timezone::GetTimezonePadding();
  LeaveTempDir(dir);
  _exit(padding == h * 3600 ? 100 + h : 93);
}

class TimezoneTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TimezoneTest, OneSignedByteInRangeIsTheOffset) {
  struct Case {
    const char* name;
    std::string bytes;
    int hours;
  } cases[] = {
      {"+3", std::string("\x03", 1), 3},
      {"-3", std::string("\xFD", 1), -3},
      {"+12", std::string("\x0C", 1), 12},
      {"-12", std::string("\xF4", 1), -12},
      {"zero", std::string("\x00", 1), 0},
      {"-13", std::string("\xF3", 1), 0},
      {"+13", std::string("\x0D", 1), 0},
      {"text", "+3", 0},
      {"two bytes", std::string("\x03\x03", 2), 0},
      {"empty", "", 0},
  };
  for (auto const& c : cases) {
    EXPECT_EXIT(ExitWithOffset(&c.bytes), ::testing::ExitedWithCode(100 + c.hours), "") << c.name;
  }
  EXPECT_EXIT(ExitWithOffset(nullptr), ::testing::ExitedWithCode(100), "") << "no file";
}

// Child: with +3, local time and timestamps run three hours ahead, and the
// offset stays as first read when the file changes or goes.
void CheckPlusThree() {
  std::string three("\x03", 1);
  std::string dir = EnterTempDirWith(&three);
  int failures = 0;

  // First reads race from several threads; all must see the same offset.
  std::vector<int> seen(8, -100);
  std::vector<pl::thread> readers(seen.size());
  for (size_t i = 0; i < readers.size(); ++i) {
    auto f = [&seen, i]() { seen[i] = pl::time::timezone::GetTimezone(); };
    readers[i].start(pl::thread_internals::Routine<decltype(f)>(f));
  }
  for (auto& t : readers) t.join();
  for (int h : seen) failures += h != 3;

  long long utc = pl::time::GetUtcTimestamp();
  long long local = pl::time::GetTimestamp();
  failures += (local - utc < 10800 || local - utc > 10801);

  // 2024-02-28 22:30:15 UTC is 2024-02-29 01:30:15 local (a Thursday).
  pl::time::DateTime t = {};
  failures += pl::time::GetLocalTime(1709159415LL, &t) != 0;
  failures += !(t.year == 2024 && t.month == 2 && t.day == 29 && t.hour == 1 && t.minute == 30 &&
                t.second == 15 && t.weekday == 4);
  failures += pl::time::GetLocalTime(0, nullptr) != 0;

  FILE* f = fopen("timezone.cfg", "wb");
  fputc(0x05, f);
  fclose(f);
  pl::time::timezone::ReadTimezone();
  failures += pl::time::timezone::GetTimezone() != 3;
  unlink("timezone.cfg");
  failures += pl::time::timezone::GetTimezone() != 3;

  LeaveTempDir(dir);
  _exit(failures);
}

TEST_F(TimezoneTest, OffsetAppliesToLocalTimeAndIsReadOnce) {
  EXPECT_EXIT(CheckPlusThree(), ::testing::ExitedWithCode(0), "");
}

// Child: SetTimezone writes only in-range offsets, as one signed byte.
void CheckSetTimezone() {
  std::string dir = EnterTempDirWith(nullptr);
  int failures = 0;
  pl::time::timezone::SetTimezone(13);
  failures += access("timezone.cfg", F_OK) == 0;
  pl::time::timezone::SetTimezone(-5);
  failures += ReadConfig() != std::string("\xFB", 1);
  failures += pl::time::timezone::GetTimezone() != -5;
  failures += pl::time::timezone::GetTimezonePadding() != -18000;
  pl::time::timezone::SetTimezone(-13);
  failures += pl::time::timezone::GetTimezone() != -5;
  failures += ReadConfig() != std::string("\xFB", 1);
  LeaveTempDir(dir);
  _exit(failures);
}

TEST_F(TimezoneTest, SetTimezoneWritesOneByte) {
  EXPECT_EXIT(CheckSetTimezone(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
