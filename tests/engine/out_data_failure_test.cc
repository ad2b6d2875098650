// An out-data file that cannot be written whole, with the limits set in
// child processes: a file size limit, no descriptors left, a missing folder,
// a file behind a link and a full tmpfs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/tillgate.h"
#include "support/in_child.h"
#include "support/platform.h"
#include "support/recording_log_writer.h"
#include "support/temp_base.h"

namespace {

namespace fs = std::filesystem;

using Engine = test_support::OpenEngine;

using MappingTest = test_support::TempBaseTest;

// Names in folder other than the wanted one: what a replace left behind.
std::vector<std::string> Others(std::string const& folder, std::string const& wanted) {
  std::vector<std::string> others;
  for (auto const& e : fs::directory_iterator(folder))
    if (e.path().filename() != wanted) others.push_back(e.path().filename().string());
  return others;
}

// A mounted tmpfs of 16 KiB, filled up but for the old out-data file's page;
// unmounted at the end. Mounting needs root: Mounted() is false without it.
class FullDisk {
 public:
  explicit FullDisk(std::string const& dir) : dir_(dir) {
    fs::create_directory(dir_);
    mounted_ = ::mount("tg_full", dir_.c_str(), "tmpfs", 0, "size=16k,mode=0700") == 0;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  // Fills every page left after the old file.
  void Fill(std::string const& old_file) {
    std::ofstream(old_file) << "response_code=0\n";
    std::ofstream filler(dir_ + "/filler", std::ios::binary);
    std::string const page(4096, 'f');
    for (int i = 0; i < 8 && filler.write(page.data(), page.size()); ++i) {
      filler.flush();
    }
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// An out-data file that cannot be written whole does not stay behind with an
// earlier operation's result: it is removed and the failure logged at ERROR.
// Each case runs WriteTags in a child process, which takes the limits it
// sets with it.
TEST_F(MappingTest, OutDataFileThatCannotBeWrittenWholeIsRemoved) {
  auto earlier_result = [](std::string const& folder) {
    fs::create_directory(folder);
    std::ofstream(folder + "/outdata.txt") << "response_code=0\n";
  };
  struct Case {
    const char* name;
    std::string folder;                               // of the out-data file
    std::function<void(std::string const&)> prepare;  // given the folder
    std::function<void()> limit;                      // in the child
  };
  FullDisk full(dir_ + "/full");
  std::vector<Case> cases = {
      {"file size limit", dir_ + "/size", earlier_result,
       [] {
         ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit r = {64, 64};
         ::setrlimit(RLIMIT_FSIZE, &r);
       }},
      {"descriptors used up", dir_ + "/fds", earlier_result,
       [this] {
         // Under UBSan the first call through the log writer's type checks
         // the type with a pipe, which no descriptor would be left for.
         tracelog::Error("before the limit");
         capture_.writer().Clear();
         struct rlimit r;
         ::getrlimit(RLIMIT_NOFILE, &r);
         r.rlim_cur = 0;
         ::setrlimit(RLIMIT_NOFILE, &r);
       }},
      {"folder missing", dir_ + "/missing", [](std::string const&) {}, [] {}},
      // The file behind the link goes, not the link alone.
      {"file behind a link", dir_ + "/link",
       [](std::string const& folder) {
         fs::create_directory(folder);
         std::ofstream(folder + "/earlier.txt") << "response_code=0\n";
         fs::create_symlink("earlier.txt", folder + "/outdata.txt");
       },
       [] {
         ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit r = {64, 64};
         ::setrlimit(RLIMIT_FSIZE, &r);
       }},
  };
  if (full.Mounted()) {
    cases.push_back({"full disk", dir_ + "/full",
                     [&full](std::string const& folder) { full.Fill(folder + "/outdata.txt"); },
                     [] {}});
  } else {
    std::printf("full disk case skipped: no tmpfs can be mounted here\n");
  }

  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(c.folder);
    std::string const out = c.folder + "/outdata.txt";
    Engine e;
    e.settings["outdata_file"] = out;
    e.Set("response_code", "-1", -1);
    e.Set("host_response_code", std::string(5000, 'H').c_str(), -1);  // more than a page
    tracelog::SetLevel(tracelog::LEVEL_ERROR);
    capture_.writer().Clear();
    const int status = test_support::InChild([&] {
      c.limit();
      e.WriteTags();
      for (test_support::LogLine const& line : capture_.Lines())
        if (line.label == tracelog::LVL_ERROR &&
            line.text == "Cashier: WriteTags: out-data file not written: " + out)
          return 0;
      return 1;
    });
    EXPECT_EQ(0, status) << "no ERROR line for " << out;
    EXPECT_FALSE(fs::exists(out));
    if (fs::exists(c.folder)) {
      std::vector<std::string> left = Others(c.folder, "outdata.txt");
      left.erase(std::remove(left.begin(), left.end(), "filler"), left.end());
      EXPECT_EQ(std::vector<std::string>(), left);
    }
  }
}

}  // namespace
