// pl::file::replace where the folder takes no new file, as an unprivileged
// user in a child process with a limit on the file size.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/pl/pl.h"
#include "support/in_child.h"

namespace {

std::string Content(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In a folder that takes no new file the file is written in place, made
// owner-only all the same; a write that fails there leaves it empty, not cut
// short. Runs as an unprivileged user (root may always add files).
TEST(DirTest, ReplaceWritesInPlaceWhereTheFolderTakesNoNewFile) {
  const int kNoUser = 77;
  const int status = test_support::InChild([] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return kNoUser;
    char tmpl[] = "/tmp/tg_pl_replace_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 1;
    const std::string dir = tmpl;
    const std::string path = dir + "/out.txt";
    { std::ofstream(path) << "an older and longer content\n"; }
    struct stat before, after;
    if (::chmod(path.c_str(), 0644) != 0 || ::stat(path.c_str(), &before) != 0) return 2;
    if (::chmod(dir.c_str(), 0500) != 0) return 3;

    int failed = 0;
    if (pl::file::replace(path.c_str(), "new\n", 4) != 0) failed = 10;
    if (!failed && Content(path) != "new\n") failed = 11;
    if (!failed && ::stat(path.c_str(), &after) != 0) failed = 12;
    if (!failed && (after.st_mode & 07777u) != 0600u) failed = 13;
    if (!failed && after.st_ino != before.st_ino) failed = 14;

    // A file may not grow past 2 bytes: the write cannot be whole.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {2, 2};
    if (!failed && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) failed = 20;
    if (!failed && pl::file::replace(path.c_str(), "more than two", 13) != -1) failed = 21;
    if (!failed && Content(path) != "") failed = 22;

    ::chmod(dir.c_str(), 0700);
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return failed;
  });
  if (status == kNoUser) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(0, status) << "the child's failed check";
}

}  // namespace
