// The library as a host loads it: load, run a purchase, delete the handle and
// unload, again and again, with every thread start delayed by the preloaded
// pthread_create shim. No thread of the library may be left once CashierRun
// or CashierDelete has returned; one that starts after the unload runs code
// that is gone and kills the host.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_purchase.h"
#include "support/scripted_terminal.h"

namespace {

using test_support::Terminal;

typedef int (*RunningFn)(pid_t);
using unload_test::CreateFn;
using unload_test::DeleteFn;
using unload_test::RunFn;
using unload_test::SetFn;

// Threads of this process (from /proc/self/task) that the shim knows as the
// library's and whose routine has not returned.
std::vector<pid_t> LibraryThreads(RunningFn running) {
  std::vector<pid_t> left;
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return left;
  while (struct dirent* e = ::readdir(d)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
    if (tid > 0 && running(tid)) left.push_back(tid);
  }
  ::closedir(d);
  return left;
}

bool Mapped(const char* path) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  return all.str().find(path) != std::string::npos;
}

TEST(Unload, NoThreadOutlivesTheCallThatStartedIt) {
  const RunningFn running =
      reinterpret_cast<RunningFn>(::dlsym(RTLD_DEFAULT, "tg_library_thread_running"));
  ASSERT_NE(nullptr, running) << "the test runs with the delayed_thread_start shim preloaded";

  char dir[] = "/tmp/tg_unload_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir));
  ::setenv("TILLGATE_PATH", dir, 1);
  // The console's dialog box reads a key: give it the end of input.
  ASSERT_NE(nullptr, std::freopen("/dev/null", "r", stdin));

  const int kCycles = 8;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    void* lib = ::dlopen(TG_LIBTILLGATE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << ::dlerror();
    const CreateFn create = reinterpret_cast<CreateFn>(::dlsym(lib, "CashierCreate"));
    const DeleteFn destroy = reinterpret_cast<DeleteFn>(::dlsym(lib, "CashierDelete"));
    const SetFn set = reinterpret_cast<SetFn>(::dlsym(lib, "CashierSet"));
    const RunFn run = reinterpret_cast<RunFn>(::dlsym(lib, "CashierRun"));
    ASSERT_TRUE(create && destroy && set && run);

    test_support::ScriptedTerminal term;
    unload_test::DialogPurchase purchase;
    term.Start([&](Terminal& t) { purchase.Play(t); });

    void* h = create();
    ASSERT_NE(nullptr, h);
    set(h, "connection", term.Connection().c_str(), -1);
    set(h, "amount", "100", -1);
    EXPECT_EQ(0, run(h, 1));
    EXPECT_EQ(std::vector<pid_t>(), LibraryThreads(running)) << "after CashierRun";
    destroy(h);
    EXPECT_EQ(std::vector<pid_t>(), LibraryThreads(running)) << "after CashierDelete";
    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    purchase.ExpectAnswered();

    ASSERT_EQ(0, ::dlclose(lib));
    EXPECT_FALSE(Mapped(TG_LIBTILLGATE)) << "the library stayed loaded";
  }
  ::unsetenv("TILLGATE_PATH");
  EXPECT_EQ(0, std::system((std::string("rm -rf '") + dir + "'").c_str()));
}

}  // namespace
