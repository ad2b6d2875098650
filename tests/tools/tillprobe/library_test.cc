// libtillgate as a caller sees it: loaded by the system's dynamic loader alone,
// it exports the seven handle functions and the 47 legacy names, and nothing
// else.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "foundation/pl/dynamic_library.h"
#include "support/platform.h"

namespace {

// These are the handle functions' signatures as the test calls them through a raw symbol lookup.
// The reinterpret_casts below trust them, so the compiler cannot check them against the library.
typedef void* (*CreateFn)();
typedef void (*HandleFn)(void*);
typedef int (*SetFn)(void*, const char*, const char*, int);
typedef int (*GetFn)(void*, const char*, char*, int);
typedef int (*RunFn)(void*, int);
typedef int (*StopFn)(void*);

TEST(Library, ExportsOnlyTheApi) {
  if (test_support::OnWindows())
    GTEST_SKIP() << "Windows has no nm (WindowsBuild.DllExportsAndImports reads the DLL)";
  std::string out;
  // nm -D --defined-only prints each dynamic symbol that the library defines, one per line as
  // address, type letter and name. The loop keeps the third field of each line.
  ASSERT_EQ(0,
            test_support::ReadCommand(std::string("nm -D --defined-only ") + TG_LIBTILLGATE, &out));
  std::set<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string address, type, name;
    in >> address >> type >> name;
    names.insert(name);
  }
  std::set<std::string> const expected = {
      "CashierClear", "CashierCreate", "CashierDelete", "CashierGet", "CashierRun", "CashierSet",
      "CashierStop",
      // The legacy family.
      "CreateNorpad", "DeleteNorpad", "NorpadSet", "NorpadGet", "NorpadRun", "NorpadClear", "Stop",
      "ProcessOw", "ProcessOwEx", "ProcessOwId", "ProcessOwFull", "ProcessOwIdFull",
      "BrovProcessOw", "TeskProcessOw", "qyvGetAuthResult", "NorpadRunCmd", "ReadBarcode",
      "GetCardTrack", "GetEncPinBlock", "PosInit", "GetSerialNumber", "GetDialogsConfig",
      "ReadCardHash", "ReadCardHash2", "ReadCard2", "SetBasketOfGoodsCB",
      "SetBasketOfGoodsWithCountCB", "SetDialogsCBs", "SetQ518DialogsCBs",
      "SetProcessingResultStruct", "SignCapture", "WaitResponse", "GetMarvoVersion",
      "SetAmountUpdateCB", "SetAmountUpdateCB2", "SetMarvoIniPath", "SetMarvoWorkPath",
      "PrintBuffer", "FileProcess", "GetCardNumber", "GetLastCardNumber", "GetPinBlock", "Init",
      "ROZIR_Auth", "ROZIR_Call", "ROZIR_GetCardNumber", "ROZIR_GetLastCardNumber"};
  // A std::set folds duplicate literals, so checking the count catches a repeated or dropped name
  // in the list itself before the two sets are compared.
  EXPECT_EQ(54u, expected.size());
  EXPECT_EQ(expected, names);
}

TEST(Library, DrivenThroughTheDynamicLoaderAlone) {
  // TILLGATE_PATH names a folder that does not exist. The receipt_file read below is that path
  // with check.txt appended, which shows that the default comes from this variable.
  test_support::SetEnv("TILLGATE_PATH", "/nonexistent/tg_library/");
  pl::LibraryHandle lib = pl::OpenLibrary(TG_LIBTILLGATE);
  ASSERT_NE(nullptr, lib);
  auto create = reinterpret_cast<CreateFn>(pl::FindFunction(lib, "CashierCreate"));
  auto del = reinterpret_cast<HandleFn>(pl::FindFunction(lib, "CashierDelete"));
  auto clear = reinterpret_cast<HandleFn>(pl::FindFunction(lib, "CashierClear"));
  auto set = reinterpret_cast<SetFn>(pl::FindFunction(lib, "CashierSet"));
  auto get = reinterpret_cast<GetFn>(pl::FindFunction(lib, "CashierGet"));
  auto run = reinterpret_cast<RunFn>(pl::FindFunction(lib, "CashierRun"));
  auto stop = reinterpret_cast<StopFn>(pl::FindFunction(lib, "CashierStop"));
  ASSERT_TRUE(create && del && clear && set && get && run && stop);

  void* h = create();
  ASSERT_NE(nullptr, h);
  char buf[64];
  // A length of -1 passes a NUL-terminated value. The get under the lower-case name finds the
  // value set as Currency and returns its length, 3 for "643".
  EXPECT_EQ(0, set(h, "Currency", "643", -1));
  EXPECT_EQ(3, get(h, "currency", buf, sizeof(buf)));
  EXPECT_STREQ("643", buf);
  EXPECT_EQ(std::string("/nonexistent/tg_library/check.txt").size(),
            static_cast<size_t>(get(h, "receipt_file", buf, sizeof(buf))));
  EXPECT_STREQ("/nonexistent/tg_library/check.txt", buf);
  clear(h);
  // Once cleared, the setting is gone and get returns -1.
  EXPECT_EQ(-1, get(h, "currency", buf, sizeof(buf)));
  EXPECT_EQ(0, stop(h));
  // With no connection configured, run fails with -1 and leaves a response_code whose value is two
  // characters long.
  EXPECT_EQ(-1, run(h, 1));
  EXPECT_EQ(2, get(h, "response_code", buf, sizeof(buf)));
  del(h);
  // A null handle is expected to make run return -1 rather than touch memory.
  EXPECT_EQ(-1, run(nullptr, 1));
  // The variable is unset so that later tests in this process do not inherit the folder.
  test_support::SetEnv("TILLGATE_PATH", nullptr);
}

}  // namespace
