// pl::file::replace on Windows where the file cannot be moved over: a reader
// holds it open without sharing its deletion, as Windows programs do.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "foundation/pl/pl.h"
#include "support/platform.h"

namespace {

std::string Content(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(std::string const& dir) {
  std::set<std::string> names;
  for (auto const& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

class ReplaceWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "tg_replace_XXXXXX";
    ASSERT_NE(nullptr, test_support::MakeTempDir(&tmpl[0]));
    dir_ = tmpl;
    path_ = dir_ + "/out.txt";
    std::ofstream(path_, std::ios::binary) << "an older and longer content\n";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The file opened for reading, sharing what share says.
  HANDLE Hold(DWORD share) {
    return ::CreateFileA(path_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  std::string dir_;
  std::string path_;
};

// A reader that lets others write but keeps the file: after the tries to
// rename, the file is written in place, the reader's handle reads the new
// content and nothing is left beside it.
TEST_F(ReplaceWin32, FileHeldWithoutSharingDeletionIsWrittenInPlace) {
  HANDLE reader = Hold(FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  const uint64_t before = test_support::FileId(path_);

  EXPECT_EQ(0, pl::file::replace(path_.c_str(), "new\n", 4));
  char buf[64];
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(reader, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ("new\n", std::string(buf, got));
  EXPECT_EQ(before, test_support::FileId(path_));
  ::CloseHandle(reader);
  EXPECT_EQ("new\n", Content(path_));
  EXPECT_EQ(std::set<std::string>{"out.txt"}, Names(dir_));
}

// A reader that lets no one write or rename while the replace begins, and
// lets go as soon as it sees the new file: the replace waits for it and
// renames.
TEST_F(ReplaceWin32, FileHeldForAMomentIsReplacedOnceLetGo) {
  HANDLE reader = Hold(FILE_SHARE_READ);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  const uint64_t before = test_support::FileId(path_);
  HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE give_up = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(ready != nullptr && give_up != nullptr);
  std::thread holder([&] {
    for (;;) {
      if (Names(dir_).size() > 1) {
        ::CloseHandle(reader);
        ::SetEvent(ready);
        return;
      }
      if (::WaitForSingleObject(give_up, 1) == WAIT_OBJECT_0) break;
    }
    ::CloseHandle(reader);
  });

  const int result = pl::file::replace(path_.c_str(), "new\n", 4);
  ::SetEvent(give_up);
  holder.join();
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ready, 0)) << "no new file was seen";
  EXPECT_EQ(0, result);
  EXPECT_EQ("new\n", Content(path_));
  EXPECT_NE(before, test_support::FileId(path_));  // renamed over, not written in place
  EXPECT_EQ(std::set<std::string>{"out.txt"}, Names(dir_));
  ::CloseHandle(ready);
  ::CloseHandle(give_up);
}

// A reader that shares nothing but reading and keeps the file: after its
// tries neither way is open, the old content stays and the new file beside
// it is removed.
TEST_F(ReplaceWin32, FileHeldAgainstWritesKeepsItsContent) {
  HANDLE reader = Hold(FILE_SHARE_READ);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  EXPECT_EQ(-1, pl::file::replace(path_.c_str(), "new\n", 4));
  ::CloseHandle(reader);
  EXPECT_EQ("an older and longer content\n", Content(path_));
  EXPECT_EQ(std::set<std::string>{"out.txt"}, Names(dir_));
}

}  // namespace
