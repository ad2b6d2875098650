// libtillgate as a legacy caller sees it: every name of both families is
// found through the system's dynamic loader alone, and the legacy ones answer
// through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/pl/dynamic_library.h"
#include "legacy/legacy_install.h"

namespace {

// The handle family; together with the three arrays below it makes up every name the test looks up
// in the loaded library.
const char* const kHandleFamily[] = {"CashierCreate", "CashierDelete", "CashierClear", "CashierSet",
                                     "CashierGet",    "CashierRun",    "CashierStop"};
// The legacy family; NorpadRun, ProcessOw and ProcessOwIdFull from it are called further down
// against a terminal that refuses every connection.
const char* const kLegacyFamily[] = {"CreateNorpad", "DeleteNorpad",  "NorpadSet",
                                     "NorpadGet",    "NorpadRun",     "NorpadClear",
                                     "Stop",         "ProcessOw",     "ProcessOwEx",
                                     "ProcessOwId",  "ProcessOwFull", "ProcessOwIdFull"};
// Names that must return 0 when called with no arguments.
const char* const kReturnZero[] = {"BrovProcessOw", "TeskProcessOw", "qyvGetAuthResult"};
// Names that, called with no arguments, must return -1 and print one "function <name> not
// supported !!!" line on standard output.
const char* const kNotSupported[] = {"NorpadRunCmd",
                                     "ReadBarcode",
                                     "GetCardTrack",
                                     "GetEncPinBlock",
                                     "PosInit",
                                     "GetSerialNumber",
                                     "GetDialogsConfig",
                                     "ReadCardHash",
                                     "ReadCardHash2",
                                     "ReadCard2",
                                     "SetBasketOfGoodsCB",
                                     "SetBasketOfGoodsWithCountCB",
                                     "SetDialogsCBs",
                                     "SetQ518DialogsCBs",
                                     "SetProcessingResultStruct",
                                     "SignCapture",
                                     "WaitResponse",
                                     "GetMarvoVersion",
                                     "SetAmountUpdateCB",
                                     "SetAmountUpdateCB2",
                                     "SetMarvoIniPath",
                                     "SetMarvoWorkPath",
                                     "PrintBuffer",
                                     "FileProcess",
                                     "GetCardNumber",
                                     "GetLastCardNumber",
                                     "GetPinBlock",
                                     "Init",
                                     "ROZIR_Auth",
                                     "ROZIR_Call",
                                     "ROZIR_GetCardNumber",
                                     "ROZIR_GetLastCardNumber"};

// Signatures the found addresses are cast to before the calls below; only the shapes this test
// calls are declared.
typedef int (*NoArgs)();
typedef void* (*CreateFn)();
typedef void (*HandleFn)(void*);
typedef int (*RunFn)(void*, int);
typedef int (*StructFn)(void*);
typedef int (*FullFn)(const char*, void*, int);

TEST(LegacyLibrary, AllNamesThroughTheDynamicLoader) {
  test_support::LegacyInstall inst;
  inst.Install("ops.ini", "20=1,1\n");
  inst.NoTerminal();
  // Standard output is captured across the load because a lookup that finds no key prints "---",
  // as the registry tests expect, so empty output shows the fixture's key was read.
  testing::internal::CaptureStdout();
  pl::LibraryHandle lib = pl::OpenLibrary(TG_LIBTILLGATE);
  std::string const loaded = testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, lib);
  EXPECT_EQ("", loaded);  // the registry key is found at load

  std::vector<const char*> all;
  all.insert(all.end(), std::begin(kHandleFamily), std::end(kHandleFamily));
  all.insert(all.end(), std::begin(kLegacyFamily), std::end(kLegacyFamily));
  all.insert(all.end(), std::begin(kReturnZero), std::end(kReturnZero));
  all.insert(all.end(), std::begin(kNotSupported), std::end(kNotSupported));
  // 7 + 12 + 3 + 32 names, so the count fails if any array gains or loses an entry without this
  // number changing.
  EXPECT_EQ(54u, all.size());
  for (const char* name : all) EXPECT_NE(nullptr, pl::FindFunction(lib, name)) << name;

  for (const char* name : kReturnZero) {
    EXPECT_EQ(0, reinterpret_cast<NoArgs>(pl::FindFunction(lib, name))()) << name;
  }
  for (const char* name : kNotSupported) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, reinterpret_cast<NoArgs>(pl::FindFunction(lib, name))()) << name;
    EXPECT_EQ(std::string("function ") + name + " not supported !!!\n",
              testing::internal::GetCapturedStdout());
  }

  auto create = reinterpret_cast<CreateFn>(pl::FindFunction(lib, "CreateNorpad"));
  auto del = reinterpret_cast<HandleFn>(pl::FindFunction(lib, "DeleteNorpad"));
  auto run = reinterpret_cast<RunFn>(pl::FindFunction(lib, "NorpadRun"));
  auto process = reinterpret_cast<StructFn>(pl::FindFunction(lib, "ProcessOw"));
  auto full = reinterpret_cast<FullFn>(pl::FindFunction(lib, "ProcessOwIdFull"));
  // Operation 20 is listed in ops.ini, but the terminal refuses the connection, so the run fails
  // with -1; once the adapter is deleted, the work folder's rc.out holds "999".
  void* h = create();
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(-1, run(h, 20));
  del(h);
  EXPECT_EQ("999", inst.WorkFile("rc.out"));

  // A zero-filled 976-byte structure with byte 8 set to 20, the code ops.ini lists; the call fails
  // on the closed terminal and leaves the text "999" at byte 258.
  std::vector<unsigned char> s(976, 0);
  s[8] = 20;
  EXPECT_EQ(-1, process(s.data()));
  EXPECT_EQ("999", std::string(reinterpret_cast<char*>(&s[258])));
  // The same check through ProcessOwIdFull, with a 3361-byte buffer whose size is passed as the
  // third argument; its result text sits at the same offset, 258.
  std::vector<unsigned char> f(3361, 0);
  f[8] = 20;
  EXPECT_EQ(-1, full("1", f.data(), static_cast<int>(f.size())));
  EXPECT_EQ("999", std::string(reinterpret_cast<char*>(&f[258])));
  pl::CloseLibrary(lib);
}

}  // namespace
