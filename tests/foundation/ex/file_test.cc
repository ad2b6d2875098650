/*
 * Exercises three things: ex::File, which loads a whole file into memory and hands out its bytes
 * and lines; the ex::file functions for existence, size, writing, copying, deleting, naming,
 * listing and clearing folders; and ex::FileCache, a reader that buffers its input. The fixture
 * makes a fresh temporary folder for each test and removes it afterwards. Put writes inputs into
 * that folder and Read loads outputs back, so every path lies under dir_. Where a test needs to
 * know which log lines a call writes, it captures the log.
 */
#include "foundation/ex/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include "support/deadline.h"
#include "support/recording_log_writer.h"
#include "support/platform.h"

namespace {

namespace fs = std::filesystem;
typedef std::vector<unsigned char> Bytes;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // dir_ is built from tmpl after the call, so MakeTempDir is expected to leave the created
    // folder's name in tmpl. The ASSERT stops SetUp if no folder was made.
    char tmpl[] = "/tmp/tg_file_test_XXXXXX";
    ASSERT_NE(nullptr, test_support::MakeTempDir(tmpl));
    // The trailing slash lets tests join names by plain concatenation. Some tests strip it to
    // check that both forms of a folder path are accepted.
    dir_ = std::string(tmpl) + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Parent folders are created first, so nested names such as "y/inner" work. The full path is
  // returned for use in checks.
  std::string Put(std::string const& name, std::string const& content) {
    std::string path = dir_ + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Binary mode keeps CR and NUL bytes as they are. A missing file reads as an empty string.
  static std::string Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The queue is taken by value, so draining it leaves the caller's list intact. Sorting makes the
  // comparison independent of the order of the folder listing.
  static std::vector<std::string> Sorted(std::queue<std::string> q) {
    std::vector<std::string> v;
    for (; !q.empty(); q.pop()) v.push_back(q.front());
    std::sort(v.begin(), v.end());
    return v;
  }

  std::string dir_;
};

TEST_F(FileTest, UnreadableFileBehavesAsEmpty) {
  // The three paths are a missing file, an empty path and a folder (dir_ itself), and each must
  // act like an empty file.
  for (std::string path : {dir_ + "missing", std::string(), dir_}) {
    SCOPED_TRACE("[" + path + "]");
    ex::File f(path);
    // Presetting 99 shows that Data really writes 0 through the pointer and does not just leave it
    // alone.
    size_t size = 99;
    EXPECT_EQ(nullptr, f.Data(&size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0u, f.Size());
    EXPECT_EQ("", f.Str());
    EXPECT_EQ("", f.GetLine());
    EXPECT_EQ(0u, f.Cursor());
  }
}

// What is there but is no regular file is not read, and an ERROR line names
// it; a missing file is not worth one. A FIFO without a writer does not hold
// the reader.
TEST_F(FileTest, NoRegularFileIsNotReadAndSaysWhy) {
  test_support::ScopedLogCapture log;
  std::vector<std::string> refused = {dir_ + "folder"};
  fs::create_directory(refused[0]);
  // If MakeFifo fails, only the folder is checked.
  if (test_support::MakeFifo((dir_ + "fifo").c_str())) refused.push_back(dir_ + "fifo");
  // Opening a FIFO can wait for a writer, so the Deadline bounds how long this section may run
  // instead of letting the test hang.
  test_support::Deadline guard(60, "reading a FIFO");
  std::vector<std::string> expected;
  for (std::string const& path : refused) {
    SCOPED_TRACE(path);
    ex::File f(path);
    EXPECT_EQ(nullptr, f.Data(nullptr));
    EXPECT_EQ("", f.Str());
    EXPECT_FALSE(ex::file::Exist(path));
    EXPECT_TRUE(ex::file::ReportNotRegular(path));
    // Each refused path is expected to log exactly twice, once when the File is built and once
    // from ReportNotRegular. Data, Str and Exist add no lines.
    expected.insert(expected.end(), 2, "File [" + path + "]: not a regular file");
  }
  // This File is built only to show that a missing path logs nothing.
  ex::File missing(dir_ + "missing");
  EXPECT_FALSE(ex::file::ReportNotRegular(dir_ + "missing"));
  EXPECT_FALSE(ex::file::ReportNotRegular(Put("plain", "x")));
  std::vector<std::string> texts;
  for (test_support::LogLine const& line : log.Lines()) {
    // Every captured line must be at ERROR level, and together they must match the expected list
    // in order.
    EXPECT_EQ(tracelog::LVL_ERROR, line.label) << line.text;
    texts.push_back(line.text);
  }
  EXPECT_EQ(expected, texts);
}

TEST_F(FileTest, WholeFileIsBinarySafeAndNulTerminated) {
  // The length argument keeps the embedded NUL from ending the literal, so all five bytes reach
  // the file.
  const std::string content("a\0b\xFF\n", 5);
  ex::File f(Put("bin", content));
  size_t size = 0;
  const char* data = f.Data(&size);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(5u, size);
  // A NUL is placed after the last byte, so data[size] can be read and is 0, which lets the buffer
  // be used as C text.
  EXPECT_EQ('\0', data[5]);
  EXPECT_EQ(content, f.Str());
  // A second call returns the same buffer instead of reading the file again.
  EXPECT_EQ(data, f.Data(nullptr));

  ex::File empty(Put("empty", ""));
  // Unlike a missing file, an empty regular file gives a non-null pointer with size 0.
  EXPECT_NE(nullptr, empty.Data(nullptr));
  EXPECT_EQ(0u, empty.Size());
  EXPECT_EQ("", empty.Str());
}

TEST_F(FileTest, GetLineSplitsAtLineFeedsAndTrimsTheRight) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } const cases[] = {
      {"a\r\n\nb", {"a", "", "b"}},
      {"x \t\r\n  y\n", {"x", "  y"}},
      {"\n\n", {"", ""}},
      {"last", {"last"}},
      {std::string("k\0v\n", 4), {std::string("k\0v", 3)}},
  };
  // GetLine trims whitespace and CR on the right, keeps leading blanks and embedded NULs, and adds
  // no empty line after a final line feed. For example, "x \t\r\n  y\n" gives "x" and "  y".
  for (auto const& c : cases) {
    SCOPED_TRACE(c.content);
    const ex::File f(Put("lines", c.content));
    std::vector<std::string> lines;
    while (f.Cursor() < f.Size()) lines.push_back(f.GetLine());
    EXPECT_EQ(c.lines, lines);
    // Past the end, GetLine keeps returning "" and the cursor stays at Size().
    EXPECT_EQ("", f.GetLine());
    EXPECT_EQ("", f.GetLine());
    EXPECT_EQ(f.Size(), f.Cursor());
  }
}

TEST_F(FileTest, ExistFolderExistAndSize) {
  std::string file = Put("f.txt", "12345");
  std::string empty = Put("e.txt", "");
  struct Case {
    std::string path;
    bool exist, folder;
    int size;
  } const cases[] = {
      {file, true, false, 5},
      {empty, true, false, 0},
      {dir_ + "none", false, false, -1},
      {"", false, false, -1},
      {dir_ + "f.txt/x", false, false, -1},
  };
  // Size is -1 for anything that cannot be read as a file, including a path that runs through a
  // regular file. FolderExist is false for files.
  for (auto const& c : cases) {
    EXPECT_EQ(c.exist, ex::file::Exist(c.path)) << c.path;
    EXPECT_EQ(c.folder, ex::file::FolderExist(c.path)) << c.path;
    EXPECT_EQ(c.size, ex::file::Size(c.path)) << c.path;
  }
  EXPECT_TRUE(ex::file::FolderExist(dir_));
  // FolderExist accepts a folder path both with and without its trailing slash.
  EXPECT_TRUE(ex::file::FolderExist(dir_.substr(0, dir_.size() - 1)));
}

TEST_F(FileTest, WriteCreatesOrTruncates) {
  std::string path = Put("out.txt", "old content");
  // An empty text returns -1, yet the file is still opened and truncated, as the next checks show.
  EXPECT_EQ(-1, ex::file::Write(path, std::string()));
  EXPECT_TRUE(ex::file::Exist(path));
  EXPECT_EQ("", Read(path)) << "an empty text still truncates";

  // The result is 1 when bytes are written. The embedded NUL is written too, because the length of
  // 9 is kept.
  EXPECT_EQ(1, ex::file::Write(path, std::string("a=1\nb\0=2\n", 9)));
  EXPECT_EQ(std::string("a=1\nb\0=2\n", 9), Read(path));
  EXPECT_EQ(1, ex::file::Write(path, std::string("z")));
  EXPECT_EQ("z", Read(path));

  // Null data returns -1, but the existing file is still emptied, as the following read shows.
  EXPECT_EQ(-1, ex::file::Write(path, nullptr, 4));
  EXPECT_EQ("", Read(path));
  // An empty path, missing parent folders and a folder as the target each return -1.
  EXPECT_EQ(-1, ex::file::Write("", "x", 1));
  EXPECT_EQ(-1, ex::file::Write(dir_ + "no/such/dir/f", "x", 1));
  EXPECT_EQ(-1, ex::file::Write(dir_, "x", 1));
}

// Copy returns 0 on success, -1 when the source cannot be opened and -2 when the target cannot be
// created. With stop_at_nul it copies only the bytes before the first NUL.
TEST_F(FileTest, CopyResults) {
  std::string big;
  // i % 255 + 1 runs from 1 to 255, so no byte is NUL until the next line puts one at offset 1500.
  for (int i = 0; i < 3000; ++i) big += static_cast<char>(i % 255 + 1);  // > 2 blocks
  big[1500] = '\0';  // first NUL in the second block
  std::string src = Put("src.bin", big);
  std::string cut = Put("cut.bin", std::string("ab\0cd", 5));
  std::string keep = Put("keep.txt", "keep me");

  struct Case {
    std::string from, to;
    bool stop_at_nul;
    int result;
    std::string content;  // of to afterwards; "-" when it must not exist
  } const cases[] = {
      {src, dir_ + "c1", false, 0, big},
      {src, dir_ + "c2", true, 0, big.substr(0, 1500)},
      {cut, dir_ + "c3", true, 0, "ab"},
      {cut, dir_ + "c4", false, 0, std::string("ab\0cd", 5)},
      {dir_ + "missing", keep, false, -1, "keep me"},  // never opened, so kept
      {src, dir_ + "no/dir/c5", false, -2, "-"},
      {"", dir_ + "c6", false, -1, "-"},
      {src, "", false, -2, "-"},
      {Put("zero", ""), dir_ + "c7", false, 0, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(c.result, ex::file::Copy(c.from, c.to, c.stop_at_nul));
    if (c.content == "-") {
      // "-" means the target must not exist. An empty target path passes because there is no path
      // to test.
      EXPECT_FALSE(!c.to.empty() && fs::exists(c.to));
    } else {
      EXPECT_EQ(c.content, Read(c.to));
    }
  }
}

TEST_F(FileTest, DeleteResults) {
  std::string path = Put("d.txt", "x");
  // An empty path counts as success, while deleting a file that is already gone returns -1.
  EXPECT_EQ(0, ex::file::Delete(""));
  EXPECT_EQ(0, ex::file::Delete(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(-1, ex::file::Delete(path));
}

// The cases cover both kinds of separator, several dots, a leading dot and a trailing dot. The
// extension is taken only from the last part of the path, so "a.b/c" has none, and "name." gives
// an empty one.
TEST(FileNames, ExtensionAndName) {
  struct Case {
    std::string path, extension, name;
  } const cases[] = {
      {"a/b.txt", "txt", "b"},
      {"a.b/c", "", "a"},
      {"archive.tar.gz", "gz", "archive.tar"},
      {"dir/file.txt", "txt", "file"},
      {"README", "", ""},
      {"C:\\logs\\x.log", "log", "x"},
      {"a\\b.c\\d", "", "b"},
      {"/abs/.hidden", "hidden", ""},
      {"name.", "", "name"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.extension, ex::file::Extension(c.path)) << c.path;
    EXPECT_EQ(c.name, ex::file::Name(c.path)) << c.path;
  }
}

TEST_F(FileTest, GetFileListNamesEntriesOneLevelDeep) {
  Put("x", "1");
  Put("y/inner", "2");
  std::queue<std::string> list;
  list.push("stale");
  // The stale entry disappears, so the list is replaced rather than appended to. With the flag
  // false, the folder "y" is left out, and nothing inside a subfolder is listed.
  ex::file::GetFileList(dir_, list, false);
  EXPECT_EQ(std::vector<std::string>({"x"}), Sorted(list));
  // With the flag true, folders are listed with a trailing slash. The folder path also works
  // without its own trailing slash.
  ex::file::GetFileList(dir_.substr(0, dir_.size() - 1), list, true);
  EXPECT_EQ(std::vector<std::string>({"x", "y/"}), Sorted(list));
  ex::file::GetFileList(dir_ + "none", list, true);
  EXPECT_TRUE(list.empty());
  list.push("stale");
  // A missing folder or an empty path leaves the list empty, even when it held a stale entry
  // before.
  ex::file::GetFileList("", list, true);
  EXPECT_TRUE(list.empty());
}

TEST_F(FileTest, ClearFolderOfAFileDeletesItWithOneWarning) {
  // Lines are captured from WARNING level up, which is where ClearFolder reports each deletion.
  test_support::ScopedLogCapture log(tracelog::LEVEL_WARNING);
  std::string path = Put("lone.txt", "x");
  ex::file::ClearFolder(path, false);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(1u, log.Lines().size());
  EXPECT_EQ("File [" + path + "] deleted", log.Lines()[0].text);
  // The label is compared exactly, including its trailing space.
  EXPECT_EQ("WARN ", log.Lines()[0].label);

  // A missing path deletes and logs nothing, whatever the flag.
  ex::file::ClearFolder(dir_ + "missing", true);
  EXPECT_EQ(1u, log.Lines().size());
}

TEST_F(FileTest, ClearFolderRecursesAndRemovesSelfOnRequest) {
  test_support::ScopedLogCapture log(tracelog::LEVEL_WARNING);
  std::string root = dir_ + "root/";
  Put("root/a", "1");
  Put("root/sub/b", "2");
  Put("root/sub/deeper/c", "3");
  // With the flag false, the contents are removed but root itself stays.
  ex::file::ClearFolder(root, false);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(fs::is_empty(root));
  EXPECT_TRUE(log.Contains("File [" + root + "sub/deeper/c] deleted"));
  EXPECT_TRUE(log.Contains("Directory [" + root + "sub/deeper/] deleted"));
  EXPECT_TRUE(log.Contains("Directory [" + root + "sub/] deleted"));
  // Five lines: three files (a, b and c) and two subfolders (sub/deeper/ and sub/). Root gets no
  // line because it is kept.
  EXPECT_EQ(5u, log.Lines().size());

  Put("root/again", "4");
  ex::file::ClearFolder(root, true);
  EXPECT_FALSE(fs::exists(root));
  // With the flag true, root itself goes as well, and its line keeps the trailing slash.
  EXPECT_TRUE(log.Contains("Directory [" + root + "] deleted"));
}

TEST_F(FileTest, ClearFolderRemovesLinksWithoutFollowingThem) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows gives programs no symbolic links";
  test_support::ScopedLogCapture log(tracelog::LEVEL_WARNING);
  std::string outside = Put("outside/precious", "keep");
  Put("victim/own", "x");
  std::string victim = dir_ + "victim/";
  // Three links are made: one to a folder outside, one to a file outside, and one to a path that
  // does not exist.
  fs::create_directory_symlink(dir_ + "outside", victim + "dirlink");
  fs::create_symlink(outside, victim + "filelink");
  fs::create_symlink(dir_ + "nowhere", victim + "dangling");

  ex::file::ClearFolder(victim, true);
  // symlink_status is used so that a dangling link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
  // The target of each link survives, which shows that the links were removed and not followed.
  EXPECT_EQ("keep", Read(outside));
  EXPECT_TRUE(fs::is_directory(dir_ + "outside"));
}

TEST_F(FileTest, FileCacheReadsInOrderThroughASmallBuffer) {
  std::string path = Put("ten", "0123456789");
  // A capacity of 4 is smaller than the 10-byte file, so reads must refill the buffer.
  ex::FileCache cache(path, 4);
  ASSERT_EQ(1, cache.Status());
  std::string got;
  unsigned char buf[16];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(3, cache.Read(buf, 3));
    got.append(reinterpret_cast<char*>(buf), 3);
  }
  EXPECT_EQ("012345678", got);
  // Tell counts bytes delivered, here 3 reads of 3 bytes.
  EXPECT_EQ(9, cache.Tell());
  // A request past the end returns only the byte that is left, and a further read returns 0
  // without moving Tell.
  EXPECT_EQ(1, cache.Read(buf, 5));
  EXPECT_EQ('9', buf[0]);
  EXPECT_EQ(10, cache.Tell());
  EXPECT_EQ(0, cache.Read(buf, 2));
  EXPECT_EQ(10, cache.Tell());
}

TEST_F(FileTest, FileCacheLargeReadsGoStraightToTheFile) {
  std::string path = Put("ten", "0123456789");
  ex::FileCache cache(path, 4);
  unsigned char buf[16] = {};
  ASSERT_EQ(2, cache.Read(buf, 2));
  // Asking for more than the capacity takes the buffered remainder and then reads straight from
  // the file.
  EXPECT_EQ(8, cache.Read(buf, 12)) << "2 buffered + 6 read directly";
  EXPECT_EQ("23456789", std::string(reinterpret_cast<char*>(buf), 8));
  EXPECT_EQ(10, cache.Tell()) << "only delivered bytes count";
  EXPECT_EQ(0, cache.Read(buf, 9));
  EXPECT_EQ(10, cache.Tell());
}

TEST_F(FileTest, FileCacheSeeksForward) {
  std::string path = Put("ten", "0123456789");
  ex::FileCache cache(path, 4);
  unsigned char b[4] = {};
  ASSERT_EQ(1, cache.Read(b, 1));  // buffer holds 1 2 3
  // A whence of 1 is relative. A zero offset returns the current position, 1.
  EXPECT_EQ(1, cache.Seek(0, 1));
  EXPECT_EQ(3, cache.Seek(2, 1)) << "inside the buffer: new position";
  ASSERT_EQ(1, cache.Read(b, 1));  // buffer now holds 4 5 6 7
  EXPECT_EQ('3', b[0]);
  // A 5-byte step from position 4 passes the buffered bytes 4 to 7, so the file's own seek runs
  // and its 0 is returned. The position becomes 9.
  EXPECT_EQ(0, cache.Seek(5, 1)) << "beyond the buffer: the file seek's result";
  EXPECT_EQ(9, cache.Tell());
  ASSERT_EQ(1, cache.Read(b, 1));
  EXPECT_EQ('9', b[0]);
  // A whence of 0 is absolute and also returns the file seek's result.
  EXPECT_EQ(0, cache.Seek(2, 0));
  EXPECT_EQ(2, cache.Tell());
  ASSERT_EQ(2, cache.Read(b, 2));
  EXPECT_EQ('2', b[0]);
  EXPECT_EQ('3', b[1]);
  // A backward relative step and a whence of 2 are both refused with -1, and the position stays at
  // 4.
  EXPECT_EQ(-1, cache.Seek(-1, 1));
  EXPECT_EQ(-1, cache.Seek(1, 2));
  EXPECT_EQ(4, cache.Tell());
}

TEST_F(FileTest, FileCacheRefusesWhenNotOpen) {
  std::string path = Put("ten", "0123456789");
  unsigned char b[4];
  struct Case {
    std::string path;
    int capacity;
  } const cases[] = {{dir_ + "missing", 4}, {"", 4}, {path, 0}, {path, -3}};
  for (auto const& c : cases) {
    ex::FileCache cache(c.path, c.capacity);
    EXPECT_EQ(0, cache.Status()) << c.path << " " << c.capacity;
    EXPECT_EQ(-1, cache.Read(b, 1));
    EXPECT_EQ(-1, cache.Seek(0, 0));
    EXPECT_EQ(0, cache.Tell());
  }
  ex::FileCache open(path, 4);
  // Even an open cache refuses a zero length or a null buffer with -1.
  EXPECT_EQ(-1, open.Read(b, 0));
  EXPECT_EQ(-1, open.Read(nullptr, 1));
}

}  // namespace
