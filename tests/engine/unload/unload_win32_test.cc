// The library as a Windows host loads it: LoadLibrary, a purchase with a
// dialog box and a status, CashierDelete and FreeLibrary, again and again. No
// thread that the library started may be left once CashierRun or
// CashierDelete has returned: one still running when the library is freed
// runs code that is gone and kills the host.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dialog_purchase.h"
#include "support/platform.h"
#include "support/scripted_terminal.h"

namespace {

using test_support::Terminal;

using unload_test::CreateFn;
using unload_test::DeleteFn;
using unload_test::RunFn;
using unload_test::SetFn;

// The named function of lib as F; null when missing. GetProcAddress gives
// every function one type: the cast goes through the generic function type.
template <typename F>
F Function(HMODULE lib, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(lib, name)));
}

// The threads of this process.
std::set<DWORD> Threads() {
  std::set<DWORD> ids;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 t = {};
  t.dwSize = sizeof t;
  for (BOOL more = ::Thread32First(snap, &t); more; more = ::Thread32Next(snap, &t)) {
    if (t.th32OwnerProcessID == ::GetCurrentProcessId()) ids.insert(t.th32ThreadID);
  }
  ::CloseHandle(snap);
  return ids;
}

// Threads in now that were not in before.
std::vector<DWORD> Added(std::set<DWORD> const& before, std::set<DWORD> const& now) {
  std::vector<DWORD> added;
  for (DWORD id : now) {
    if (before.count(id) == 0) added.push_back(id);
  }
  return added;
}

TEST(Unload, NoThreadOutlivesTheCallThatStartedIt) {
  char dir[] = "/tmp/tg_unload_XXXXXX";
  ASSERT_NE(nullptr, test_support::MakeTempDir(dir));
  test_support::SetEnv("TILLGATE_PATH", dir);
  // The console's dialog box reads a key: give it the end of input.
  ASSERT_NE(nullptr, std::freopen("NUL", "r", stdin));
  const std::string file = std::filesystem::path(TG_LIBTILLGATE).filename().string();
  ASSERT_EQ(1u, Threads().count(::GetCurrentThreadId())) << "this system lists no threads";

  const int kCycles = 8;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    HMODULE lib = ::LoadLibraryA(TG_LIBTILLGATE);
    ASSERT_NE(nullptr, lib) << ::GetLastError();
    const CreateFn create = Function<CreateFn>(lib, "CashierCreate");
    const DeleteFn destroy = Function<DeleteFn>(lib, "CashierDelete");
    const SetFn set = Function<SetFn>(lib, "CashierSet");
    const RunFn run = Function<RunFn>(lib, "CashierRun");
    ASSERT_TRUE(create && destroy && set && run);

    test_support::ScriptedTerminal term;
    unload_test::DialogPurchase purchase;
    term.Start([&](Terminal& t) { purchase.Play(t); });

    void* h = create();
    ASSERT_NE(nullptr, h);
    set(h, "connection", term.Connection().c_str(), -1);
    set(h, "amount", "100", -1);
    const std::set<DWORD> before = Threads();
    EXPECT_EQ(0, run(h, 1));
    EXPECT_EQ(std::vector<DWORD>(), Added(before, Threads())) << "after CashierRun";
    destroy(h);
    EXPECT_EQ(std::vector<DWORD>(), Added(before, Threads())) << "after CashierDelete";
    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    purchase.ExpectAnswered();

    ASSERT_TRUE(::FreeLibrary(lib));
    EXPECT_EQ(nullptr, ::GetModuleHandleA(file.c_str())) << "the library stayed loaded";
  }
  test_support::SetEnv("TILLGATE_PATH", nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
