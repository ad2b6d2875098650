/*
 * Exercises the platform layer's path, file, folder, time and random calls against the real file
 * system. Each file-system test runs in its own temporary folder, made current by the InTempDir
 * fixture, so relative names such as "top" or "mmc:/" land there and are deleted afterwards.
 * Prefix mapping is checked first as plain string work, then through the file calls that apply it.
 * The replace tests set up links, hard links and stale side files by hand, call pl::file::replace,
 * then compare folder listings to show that nothing is left beside the target.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ex/system_info.h"
#include "foundation/pl/pl.h"
#include "support/deadline.h"
#include "support/platform.h"

namespace {

// Only the exact lower-case prefixes followed by ":/" map. Upper case, a missing slash, a prefix
// that is not at the start and the empty string all come back unchanged.
TEST(PlatformPathTest, DevicePrefixesMapToFolders) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"mmc:/a/b.txt", "mdisk/a/b.txt"},
      {"usb:/x", "udisk/x"},
      {"upd:/pkg.bin", "upd_bin/pkg.bin"},
      {"usb:/", "udisk/"},
      {"USB:/x", "USB:/x"},
      {"mmc:", "mmc:"},
      {"mmc:x", "mmc:x"},
      {"/abs/mmc:/x", "/abs/mmc:/x"},
      {"", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(c.out, pl::dir::GetPlatformPath(c.in)) << c.in;
}

// Runs each test inside a fresh temp directory as the current directory.
class InTempDir : public ::testing::Test {
 protected:
  // The order matters: TearDown goes back to old_ before deleting dir_, so the folder is never
  // deleted while the process stands in it.
  void SetUp() override {
    char tmpl[] = "/tmp/tg_pl_XXXXXX";
    // The XXXXXX is filled in within tmpl itself, which is why tmpl is copied to dir_ only after
    // the call.
    ASSERT_NE(nullptr, test_support::MakeTempDir(tmpl));
    dir_ = tmpl;
    // old_ holds 4096 bytes; a longer current path makes getcwd fail, and the test stops here.
    ASSERT_NE(nullptr, getcwd(old_, sizeof old_));
    ASSERT_EQ(0, chdir(dir_.c_str()));
  }
  void TearDown() override {
    ASSERT_EQ(0, chdir(old_));
    std::error_code error;
    // The error_code form keeps remove_all from throwing and turns a failed cleanup into a failed
    // assertion.
    std::filesystem::remove_all(dir_, error);
    ASSERT_FALSE(error) << error.message();
  }

  // Uses the layer's own open with "w", so prefixed names are mapped here as in any other call.
  // The ASSERT inside this void helper returns only from Touch, not from the test.
  static void Touch(const char* path) {
    unsigned long* f = pl::file::open(path, "w");
    ASSERT_NE(nullptr, f);
    pl::file::close(f);
  }

  std::string dir_;
  char old_[4096];
};

typedef InTempDir DirTest;

TEST_F(DirTest, CreateListRemove) {
  EXPECT_EQ(0, pl::dir::mkdir("top", 0777));
  // mkdir on an existing folder counts as success. A missing parent gives the error number ENOENT,
  // not -1.
  EXPECT_EQ(0, pl::dir::mkdir("top", 0777));  // already there
  EXPECT_EQ(ENOENT, pl::dir::mkdir("missing/child", 0777));
  EXPECT_EQ(0, pl::dir::mkdir("top/sub", 0777));
  Touch("top/a.txt");
  Touch("top/b.bin");

  void* d = pl::dir::open("top");
  ASSERT_NE(nullptr, d);
  std::set<std::string> names;
  while (const char* n = pl::dir::read(d)) EXPECT_TRUE(names.insert(n).second) << n;
  // The set's insert reports false for a repeated name, so a listing that yields any name twice
  // fails inside the loop above.
  pl::dir::close(d);
  EXPECT_EQ((std::set<std::string>{".", "..", "a.txt", "b.bin", "sub"}), names);

  pl::file::StatStruct st = {};
  ASSERT_EQ(0, pl::file::stat("top/sub", st));
  // Masks the mode down to its file-type bits: the folder and the plain file must report different
  // type values.
  EXPECT_EQ(0x4000u, st.mode & 0xF000u);
  ASSERT_EQ(0, pl::file::stat("top/a.txt", st));
  EXPECT_EQ(0x8000u, st.mode & 0xF000u);

  // rmdir and unlink report failure as -1, both for a folder that is not empty and for a name
  // already gone.
  EXPECT_EQ(-1, pl::dir::rmdir("top"));  // not empty
  EXPECT_EQ(0, pl::dir::rmdir("top/sub"));
  EXPECT_EQ(-1, pl::dir::rmdir("top/sub"));
  EXPECT_EQ(0, pl::file::unlink("top/a.txt"));
  EXPECT_EQ(-1, pl::file::unlink("top/a.txt"));
  EXPECT_EQ(0, pl::file::unlink("top/b.bin"));
  EXPECT_EQ(0, pl::dir::rmdir("top"));
  EXPECT_EQ(nullptr, pl::dir::open("top"));
}

// Each stream keeps the name it returned until its own next read: two
// listings, interleaved and on two threads, see only their own names.
TEST_F(DirTest, StreamsListedAtOnceKeepTheirOwnNames) {
  // The dot entries are included so the sets compare with full listings. b's names are longer than
  // a's, so if b's read overwrote a's returned name, the two would not compare equal.
  const std::set<std::string> names[2] = {{".", "..", "a1", "a2", "a3"},
                                          {".", "..", "b_long_name_1", "b_long_name_2"}};
  const char* const dirs[2] = {"a", "b"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, pl::dir::mkdir(dirs[i], 0777));
    for (std::string const& n : names[i])
      if (n[0] != '.') Touch((std::string(dirs[i]) + "/" + n).c_str());
  }

  void* a = pl::dir::open("a");
  void* b = pl::dir::open("b");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // The first names other than "." and "..", one of each folder.
  const char* from_a;
  // Skips the entries that begin with '.', which here are only "." and "..".
  while ((from_a = pl::dir::read(a)) != nullptr && from_a[0] == '.') {
  }
  ASSERT_NE(nullptr, from_a);
  // The copy is taken before b is read. The later check compares it with the pointer a returned
  // earlier, which must still hold a's name after b has been read.
  const std::string kept = from_a;
  const char* from_b;
  while ((from_b = pl::dir::read(b)) != nullptr && from_b[0] == '.') {
  }
  ASSERT_NE(nullptr, from_b);
  EXPECT_EQ(kept, from_a);
  // Every name in b other than the dot entries starts with 'b'.
  EXPECT_EQ('b', from_b[0]);
  pl::dir::close(a);
  pl::dir::close(b);

  // Each thread lists its own folder 200 times, so any state the two streams shared would show up
  // as a mixed set.
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 200; ++round) {
        std::set<std::string> seen;
        void* d = pl::dir::open(dirs[i]);
        ASSERT_NE(nullptr, d);
        while (const char* n = pl::dir::read(d)) seen.insert(n);
        pl::dir::close(d);
        // An ASSERT inside the lambda returns only from the lambda, ending that thread's rounds.
        ASSERT_EQ(names[i], seen) << dirs[i] << " round " << round;
      }
    });
  for (std::thread& t : threads) t.join();
}

TEST_F(DirTest, FileCallsApplyThePrefixMapping) {
  // "mmc:/" and "usb:/" map to "mdisk/" and "udisk/", which the raw ::stat calls below then find
  // in the temp folder.
  ASSERT_EQ(0, pl::dir::mkdir("mmc:/", 0777));
  ASSERT_EQ(0, pl::dir::mkdir("usb:/", 0777));
  struct stat raw;
  ASSERT_EQ(0, ::stat("mdisk", &raw));
  ASSERT_EQ(0, ::stat("udisk", &raw));

  unsigned long* f = pl::file::open("mmc:/data.txt", "wb");
  ASSERT_NE(nullptr, f);
  // Two items of two bytes each: "ab" and "\nc" are written and the final "d" is not. So the count
  // is 2 and the size below is 4.
  EXPECT_EQ(2u, pl::file::write("ab\ncd", 2, 2, f));  // whole items only
  EXPECT_EQ(0, pl::file::close(f));

  pl::file::StatStruct st = {};
  ASSERT_EQ(0, pl::file::stat("mdisk/data.txt", st));
  EXPECT_EQ(4, st.size);
  // rename maps both names, moving the file from the mdisk folder to the udisk folder.
  EXPECT_EQ(0, pl::file::rename("mmc:/data.txt", "usb:/moved.txt"));
  EXPECT_NE(0, ::stat("mdisk/data.txt", &raw));

  // A name that is already mapped passes through unchanged.
  f = pl::file::open("udisk/moved.txt", "rb");
  ASSERT_NE(nullptr, f);
  char line[8];
  // gets stops after the newline. line gets "ab\n", and the position is 3, with "c" still to read.
  ASSERT_NE(nullptr, pl::file::gets(line, sizeof line, f));
  EXPECT_STREQ("ab\n", line);
  EXPECT_EQ(3, pl::file::tell(f));
  EXPECT_EQ(0, pl::file::seek(f, 1, SEEK_SET));
  char c = 0;
  EXPECT_EQ(1u, pl::file::read(&c, 1, 1, f));
  EXPECT_EQ('b', c);
  EXPECT_EQ(0, pl::file::close(f));
  EXPECT_EQ(0, pl::file::unlink("usb:/moved.txt"));
}

TEST_F(DirTest, StatKeepsLargeSizesAndLeavesRecordOnFailure) {
  // (5 << 30) + 3 = 5368709123. Cut to 32 bits it would read as 1073741827, so the size check
  // catches any truncation.
  const long long kSize = (5LL << 30) + 3;  // beyond 32 bits, sparse
  Touch("big.bin");
  std::error_code error;
  std::filesystem::resize_file("big.bin", static_cast<uintmax_t>(kSize), error);
  // resize_file fails where the file system cannot hold a file this large without writing it.
  if (error) GTEST_SKIP() << "no sparse files here";
  pl::file::StatStruct st = {};
  ASSERT_EQ(0, pl::file::stat("big.bin", st));
  EXPECT_EQ(kSize, st.size);

  pl::file::StatStruct untouched = {};
  // The value 77 is a marker: a failed stat must leave the record as it was.
  untouched.size = 77;
  EXPECT_EQ(-1, pl::file::stat("nothing-here", untouched));
  EXPECT_EQ(77, untouched.size);
  EXPECT_EQ(nullptr, pl::file::open("nothing-here", "r"));
}

TEST_F(DirTest, DirectoriesAreRefused) {
  ASSERT_EQ(0, pl::dir::mkdir("sub", 0755));
  // A folder does not open as a file, with or without a trailing slash.
  EXPECT_EQ(nullptr, pl::file::open("sub", "rb"));
  EXPECT_EQ(nullptr, pl::file::open("sub/", "r"));
}

// For reading only a regular file opens: a device or a FIFO would give no
// settings, and a FIFO without a writer would hold the open for ever. Writing
// a device stays possible.
TEST_F(DirTest, ReadingTakesRegularFilesOnly) {
  Touch("plain.txt");
  ASSERT_EQ(0, pl::dir::mkdir("sub", 0755));
  // Windows has no /dev/null; NUL is its null device.
  const char* device = test_support::OnWindows() ? "NUL" : "/dev/null";
  EXPECT_FALSE(pl::file::not_regular("plain.txt"));
  // not_regular is false for a missing path, so only something that exists and is not regular
  // counts.
  EXPECT_FALSE(pl::file::not_regular("missing"));
  EXPECT_TRUE(pl::file::not_regular("sub"));
  for (const char* mode : {"r", "rb", "r+"}) {
    unsigned long* f = pl::file::open("plain.txt", mode);
    EXPECT_NE(nullptr, f) << mode;
    pl::file::close(f);
    // Every read mode, "r+" included, is refused on the device by both open and open_private.
    EXPECT_EQ(nullptr, pl::file::open(device, mode)) << mode;
    EXPECT_EQ(nullptr, pl::file::open_private(device, mode)) << mode;
  }
  // Write-only modes still open the device.
  unsigned long* f = pl::file::open(device, "wb");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1u, pl::file::write("x", 1, 1, f));
  pl::file::close(f);

  if (!test_support::MakeFifo("fifo")) GTEST_SKIP() << "no FIFOs here";
  // A link to the FIFO must also be refused, so the regularity check looks through links.
  ASSERT_TRUE(test_support::MakeSymlink("fifo", "link"));
  EXPECT_TRUE(pl::file::not_regular("fifo"));
  // Guards the loop below, which would block if an open reached the FIFO while no writer is
  // present.
  test_support::Deadline guard(60, "open of a FIFO for reading");
  for (const char* path : {"fifo", "link"}) {
    for (const char* mode : {"r", "rb", "r+"}) {
      EXPECT_EQ(nullptr, pl::file::open(path, mode)) << path << " " << mode;
      EXPECT_EQ(nullptr, pl::file::open_private(path, mode)) << path << " " << mode;
    }
  }
}

TEST_F(DirTest, LinksDescribedNotFollowed) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows gives programs no symbolic links";
  ASSERT_EQ(0, pl::dir::mkdir("sub", 0755));
  ASSERT_TRUE(test_support::MakeSymlink("sub", "link"));
  pl::file::StatStruct st = {};
  // stat follows the link and sees the folder; lstat describes the link itself.
  ASSERT_EQ(0, pl::file::stat("link", st));
  EXPECT_EQ(pl::file::kModeDirectory, st.mode & pl::file::kModeTypeMask);
  ASSERT_EQ(0, pl::file::lstat("link", st));
  EXPECT_NE(pl::file::kModeDirectory, st.mode & pl::file::kModeTypeMask);
  EXPECT_EQ(-1, pl::file::lstat("nothing-here", st));
}

TEST_F(DirTest, PrivateFilesAndFoldersAreForTheOwnerOnly) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows has no POSIX modes";
  struct stat raw;
  ASSERT_EQ(0, pl::dir::mkdir_private("logs"));
  // Like mkdir, mkdir_private succeeds when the folder already exists.
  ASSERT_EQ(0, pl::dir::mkdir_private("logs"));  // already there
  ASSERT_EQ(0, ::stat("logs", &raw));
  EXPECT_EQ(0700u, raw.st_mode & 0777u);

  // The file is unlinked at the end of each round, so every mode creates it anew and its
  // permission bits come from open_private.
  for (const char* mode : {"a", "w", "wb+"}) {
    unsigned long* f = pl::file::open_private("logs/x.log", mode);
    ASSERT_NE(nullptr, f) << mode;
    EXPECT_EQ(1u, pl::file::write("y", 1, 1, f));
    pl::file::close(f);
    ASSERT_EQ(0, ::stat("logs/x.log", &raw));
    EXPECT_EQ(0600u, raw.st_mode & 0777u) << mode;
    ASSERT_EQ(0, pl::file::unlink("logs/x.log"));
  }
  // open_private refuses a folder both for reading and for appending, and refuses the unknown mode
  // "q".
  EXPECT_EQ(nullptr, pl::file::open_private("logs", "r"));
  EXPECT_EQ(nullptr, pl::file::open_private("logs", "a"));
  EXPECT_EQ(nullptr, pl::file::open_private("logs/x.log", "q"));

  Touch("logs/x.log");
  // same_file compares the files themselves, not the path strings, so a path through ".." still
  // matches. A missing file gives false.
  EXPECT_TRUE(pl::file::same_file("logs/x.log", "./logs/../logs/x.log"));
  EXPECT_FALSE(pl::file::same_file("logs/x.log", "logs"));
  EXPECT_FALSE(pl::file::same_file("logs/x.log", "logs/missing"));
}

std::string Content(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DirTest, ReplaceRenamesAWholeNewFileOverTheOldOne) {
  { std::ofstream("out.txt") << "an older and longer content\n"; }
  // Starting at 0644 shows that the 0600 checked later comes from replace.
  ASSERT_EQ(0, ::chmod("out.txt", 0644));
  // A nonzero id shows the file identity can be read, so the later comparison means something.
  const uint64_t before = test_support::FileId("out.txt");
  ASSERT_NE(0u, before);

  // The new content is shorter than the old one, so a leftover tail would show in the content
  // check.
  ASSERT_EQ(0, pl::file::replace("out.txt", "new\n", 4));
  EXPECT_EQ("new\n", Content("out.txt"));
  struct stat after;
  ASSERT_EQ(0, ::stat("out.txt", &after));
  // Windows has no POSIX modes.
  if (!test_support::OnWindows()) {
    EXPECT_EQ(0600u, after.st_mode & 07777u);
  }
  // A different id means a new file was renamed over the old one, not written in place.
  EXPECT_NE(before, test_support::FileId("out.txt"));

  // Zero bytes is valid input and leaves an empty file.
  ASSERT_EQ(0, pl::file::replace("out.txt", "", 0));
  EXPECT_EQ("", Content("out.txt"));

  // Nothing can replace a folder; nothing is left beside it either.
  ASSERT_EQ(0, pl::dir::mkdir("folder", 0777));
  // A folder target and a missing parent folder both fail with -1. The listing below shows that
  // neither attempt left a side file.
  EXPECT_EQ(-1, pl::file::replace("folder", "x", 1));
  EXPECT_EQ(-1, pl::file::replace("missing/out.txt", "x", 1));
  void* d = pl::dir::open(".");
  std::set<std::string> names;
  while (const char* n = pl::dir::read(d)) names.insert(n);
  pl::dir::close(d);
  EXPECT_EQ((std::set<std::string>{".", "..", "folder", "out.txt"}), names);
}

// The names in the current folder but "." and "..".
std::set<std::string> Names(std::string const& folder = ".") {
  std::set<std::string> names;
  // directory_iterator leaves out "." and "..", unlike pl::dir::read.
  for (auto const& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// Through a symbolic link the file it names is replaced, in that file's own
// folder, and the link stays: a reader that opens the link reads the new
// content. A dangling link's target is made; links in a loop fail.
TEST_F(DirTest, ReplaceWritesTheFileALinkNames) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows gives programs no symbolic links";
  ASSERT_EQ(0, pl::dir::mkdir("real", 0755));
  ASSERT_EQ(0, pl::dir::mkdir("sub", 0755));
  // The cases run in order and their links accumulate: "chain" points at "direct", made in the
  // round before it.
  struct Case {
    std::string link;
    std::string target;  // as the link holds it
    std::string file;    // what it names from here
  } const cases[] = {
      {"direct", "real/out.txt", "real/out.txt"},
      {"chain", "direct", "real/out.txt"},
      {"sub/up", "../real/out.txt", "real/out.txt"},
      {"absolute", dir_ + "/real/out.txt", "real/out.txt"},
      {"dangling", "real/new.txt", "real/new.txt"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.link);
    { std::ofstream("real/out.txt") << "response_code=0\n"; }
    // Reset each round, so the 0600 checked later is set by this round's replace.
    ASSERT_EQ(0, ::chmod("real/out.txt", 0644));
    // Keeps the "dangling" case dangling at its start; remove simply returns false when the file
    // is absent.
    std::filesystem::remove("real/new.txt");
    ASSERT_TRUE(test_support::MakeSymlink(c.target.c_str(), c.link.c_str()));

    // 17 is the length of "response_code=-1\n": 16 characters plus the newline.
    ASSERT_EQ(0, pl::file::replace(c.link.c_str(), "response_code=-1\n", 17));
    EXPECT_TRUE(std::filesystem::is_symlink(c.link));
    // resolve follows every link to the final file, so its result must itself not be a link.
    const std::string resolved = pl::file::resolve(c.link.c_str());
    EXPECT_FALSE(std::filesystem::is_symlink(resolved)) << resolved;
    EXPECT_TRUE(pl::file::same_file(resolved.c_str(), c.file.c_str())) << resolved;
    EXPECT_EQ("response_code=-1\n", Content(c.link));
    EXPECT_EQ("response_code=-1\n", Content(c.file));
    struct stat st;
    ASSERT_EQ(0, ::stat(c.file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777u);
    std::set<std::string> expected = {"out.txt"};
    // Only the dangling link creates a new file, namely its own target.
    if (c.file == "real/new.txt") expected.insert("new.txt");
    EXPECT_EQ(expected, Names("real"));  // nothing left beside it
  }
  // Nor beside the links.
  EXPECT_EQ((std::set<std::string>{"absolute", "chain", "dangling", "direct", "real", "sub"}),
            Names());
  EXPECT_EQ(std::set<std::string>{"up"}, Names("sub"));

  // The two links point at each other, so following them never ends. replace fails, and resolve
  // returns an empty string.
  ASSERT_TRUE(test_support::MakeSymlink("loop2", "loop1"));
  ASSERT_TRUE(test_support::MakeSymlink("loop1", "loop2"));
  EXPECT_EQ(-1, pl::file::replace("loop1", "x", 1));
  EXPECT_EQ("", pl::file::resolve("loop1"));
}

// A file with another name is written in place, so that both names read the
// new content; it is made owner-only all the same.
TEST_F(DirTest, ReplaceWritesAFileWithOtherNamesInPlace) {
  { std::ofstream("a.txt") << "an older and longer content\n"; }
  std::error_code error;
  // The error_code form lets file systems without hard links skip the test instead of throwing.
  std::filesystem::create_hard_link("a.txt", "b.txt", error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  const uint64_t before = test_support::FileId("a.txt");

  ASSERT_EQ(0, pl::file::replace("a.txt", "new\n", 4));
  EXPECT_EQ("new\n", Content("a.txt"));
  EXPECT_EQ("new\n", Content("b.txt"));
  // Both names keep the old id: the shared file was rewritten, not replaced by a new one.
  EXPECT_EQ(before, test_support::FileId("a.txt"));
  EXPECT_EQ(before, test_support::FileId("b.txt"));
  if (!test_support::OnWindows()) {
    struct stat st;
    ASSERT_EQ(0, ::stat("b.txt", &st));
    EXPECT_EQ(0600u, st.st_mode & 07777u);
  }
  EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), Names());
}

// A replace killed before its rename leaves its new file behind; the next
// replace of the same file removes such files once they are a minute old. A
// fresh one (a replace under way elsewhere), those of other files and names
// of other forms stay, on every system.
TEST_F(DirTest, ReplaceRemovesNewFilesThatEarlierReplacesLeft) {
  using Clock = std::filesystem::file_time_type::clock;
  // Writes a small file, makes it owner-only on POSIX and sets its modification time back by age_s
  // seconds.
  auto make = [](std::string const& name, int age_s) {
    { std::ofstream(name) << "response_code=0\n"; }
    if (!test_support::OnWindows()) ::chmod(name.c_str(), 0600);
    std::filesystem::last_write_time(name, Clock::now() - std::chrono::seconds(age_s));
  };
  make("out.txt", 0);
  // Side files named after the target with ".tmp-" and six letters or digits. These two are older
  // than a minute, so the replace below removes them.
  make("out.txt.tmp-Ab12Cd", 120);  // killed two minutes ago
  make("out.txt.tmp-zzzzzz", 86400);
  // These stay: a fresh file, another target's file, a seven-character suffix, a suffix with an
  // underscore, and a folder.
  const std::set<std::string> kept = {
      "out.txt",
      "out.txt.tmp-Fresh1",    // still being written
      "other.txt.tmp-Ab12Cd",  // another file's
      "out.txt.tmp-Ab12Cde",   // not the form
      "out.txt.tmp-Ab_2Cd",
      "out.txt.tmp-folder",
  };
  make("out.txt.tmp-Fresh1", 0);
  make("other.txt.tmp-Ab12Cd", 120);
  make("out.txt.tmp-Ab12Cde", 120);
  make("out.txt.tmp-Ab_2Cd", 120);
  ASSERT_EQ(0, pl::dir::mkdir("out.txt.tmp-folder", 0700));
  // The error is ignored: if the backdating fails, the folder is merely young, and it must stay
  // either way.
  std::error_code ignored;  // not every system dates folders back
  std::filesystem::last_write_time("out.txt.tmp-folder", Clock::now() - std::chrono::hours(1),
                                   ignored);
  std::set<std::string> expected = kept;
  if (!test_support::OnWindows()) {
    // Given 0644, this file matches the name form and the age but not the owner-only mode, so it
    // is kept.
    make("out.txt.tmp-Shared", 120);  // not owner-only: not one of ours
    ::chmod("out.txt.tmp-Shared", 0644);
    expected.insert("out.txt.tmp-Shared");
  }

  // This replace reads the folder for out.txt and removes Ab12Cd and zzzzzz.
  ASSERT_EQ(0, pl::file::replace("out.txt", "response_code=-1\n", 17));
  EXPECT_EQ("response_code=-1\n", Content("out.txt"));
  EXPECT_EQ(expected, Names());

  // The folder is read once a minute for each file: one left after that
  // read stays until the next.
  make("out.txt.tmp-Late12", 120);
  // Made after the first replace's look, within the same minute, so the second replace does not
  // read the folder again and the file stays.
  expected.insert("out.txt.tmp-Late12");
  ASSERT_EQ(0, pl::file::replace("out.txt", "response_code=0\n", 16));
  EXPECT_EQ(expected, Names());
}

TEST_F(DirTest, ResetFilesDeletesDataFilesNotKept) {
  const char* files[] = {"tms_menu.bin", "cron.bin", "ow_cfg.bin", "mon_cfg.bin", "other.bin"};
  for (const char* f : files) Touch(f);
  // The files named in the list must stay; every other file made here must be gone afterwards.
  pl::system::ResetFiles({"cron.bin", "other.bin"});
  struct stat raw;
  for (const char* f : files) {
    bool kept = std::string(f) == "cron.bin" || std::string(f) == "other.bin";
    EXPECT_EQ(kept, ::stat(f, &raw) == 0) << f;
  }
}

TEST_F(DirTest, TerminalIdentityDefaultsWithoutResourceFile) {
  // The temp folder holds no resource file, so the identity calls fall back to these values.
  EXPECT_EQ("1234567890", pl::system::GetTerminalSerialNumber());
  EXPECT_EQ("Desktop", pl::system::GetTerminalModel());
  EXPECT_EQ("Windows", pl::system::GetTerminalVendor());
}

// The cases cover the epoch, one second before it (the previous day, so negative times must round
// down), the leap day of 2000, 2^31 seconds (past the 32-bit signed range) and the day after 28
// February 2100, a century year with no 29 February.
TEST(TimeTest, UtcBreakdown) {
  struct {
    long long ts;
    int year, month, day, hour, minute, second, weekday;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 4},
      {-1, 1969, 12, 31, 23, 59, 59, 3},
      {951825600, 2000, 2, 29, 12, 0, 0, 2},
      {2147483648LL, 2038, 1, 19, 3, 14, 8, 2},
      {4107542400LL, 2100, 3, 1, 0, 0, 0, 1},
  };
  for (auto const& c : cases) {
    pl::time::DateTime t = {};
    EXPECT_EQ(0, pl::time::GetUtcTime(c.ts, &t));
    EXPECT_EQ(c.year, t.year) << c.ts;
    EXPECT_EQ(c.month, t.month) << c.ts;
    EXPECT_EQ(c.day, t.day) << c.ts;
    EXPECT_EQ(c.hour, t.hour) << c.ts;
    EXPECT_EQ(c.minute, t.minute) << c.ts;
    EXPECT_EQ(c.second, t.second) << c.ts;
    EXPECT_EQ(c.weekday, t.weekday) << c.ts;
  }
  // A null output pointer is accepted and still returns 0.
  EXPECT_EQ(0, pl::time::GetUtcTime(0, nullptr));
}

TEST(TimeTest, SleepAndTick) {
  unsigned long long start = pl::GetTickCount();
  pl::Sleep(60);
  unsigned long long elapsed = pl::GetTickElapsed(start);
  // Sleep and tick may differ by the platform's tick lag, so the lower bound allows it. The upper
  // bound only catches a sleep far too long.
  EXPECT_GE(elapsed + test_support::TickLagMs(), 59u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(RandomTest, BytesComeFromTheSecureSource) {
  // Zero bytes gives an empty vector. Two 32-byte draws are expected to differ.
  EXPECT_TRUE(pl::system::GetRandomData(0).empty());
  std::vector<unsigned char> a = pl::system::GetRandomData(32);
  std::vector<unsigned char> b = pl::system::GetRandomData(32);
  ASSERT_EQ(32u, a.size());
  ASSERT_EQ(32u, b.size());
  EXPECT_NE(a, b);
}

}  // namespace
