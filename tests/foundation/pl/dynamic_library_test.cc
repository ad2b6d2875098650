// The dynamic loader: library names and the null handle.
#include "foundation/pl/dynamic_library.h"

#include <gtest/gtest.h>

#include "support/platform.h"

namespace {

// On Windows every name stays as given.
TEST(DynamicLibraryTest, WindowsNamesBecomeSharedObjectNames) {
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"quenvar.dll", "libquenvar.so"},
      {"libtillgate.dll", "libtillgate.so"},
      {"./libtillgate.so", "./libtillgate.so"},
      {"./quenvar.dll", "./quenvar.dll"},  // a path is left as given
      {"C:\\x\\quenvar.dll", "C:\\x\\quenvar.dll"},
      {".dll", ".dll"},
      {"quenvar.dll.bak", "quenvar.dll.bak"},
      {"libc.so.6", "libc.so.6"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test_support::OnWindows() ? c.name : c.file, pl::LibraryFileName(c.name)) << c.name;
}

TEST(DynamicLibraryTest, MissingLibraryAndNullHandle) {
  EXPECT_EQ(nullptr, pl::OpenLibrary(pl::LibraryFileName("tg-no-such-library.dll").c_str()));
  EXPECT_EQ(nullptr, pl::FindFunction(nullptr, "DialogCreate"));
  pl::CloseLibrary(nullptr);
}

}  // namespace
