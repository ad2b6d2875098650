// The library presenter against a fake dialog library that lacks ShowMenu.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/dialog_dll.h"
#include "engine/ecr_display.h"
#include "foundation/pl/dynamic_library.h"
#include "tests/engine/dialog_dll/fake_quenvar.h"

namespace {

TEST(DialogDllMissingFunctionTest, NamesTheFunctionAndNeverCreates) {
  pl::LibraryHandle library = pl::OpenLibrary(pl::LibraryFileName("quenvar.dll").c_str());
  ASSERT_NE(nullptr, library);
  // Confirms the library found is the build without ShowMenu before the presenter is checked
  // against it.
  ASSERT_EQ(nullptr, pl::FindFunction(library, "ShowMenu"));
  FakeQuenvar* fake = static_cast<FakeQuenvar*>(pl::FindFunction(library, "fake_quenvar"));
  ASSERT_NE(nullptr, fake);

  testing::internal::CaptureStdout();
  std::unique_ptr<tillgate::DialogDll> dll(new tillgate::DialogDll());
  // The presenter prints the name of the missing function. Because the log stays empty, it never
  // called DialogCreate, ShowStatus, IsKeyPressed or DialogDelete either.
  EXPECT_EQ("ERROR: ShowMenu", testing::internal::GetCapturedStdout());

  TlvBuff ctx;
  pos_ecr::EcrDisplay::MakeStatus(pos_ui::StatusProp("T", "X"), ctx);
  EXPECT_EQ(-1, dll->ShowStatus(ctx));
  fake->key_pressed = 1;
  EXPECT_FALSE(dll->IsKeyPressed());
  dll.reset();
  EXPECT_EQ("", std::string(fake->calls, fake->calls_length));
  pl::CloseLibrary(library);
}

}  // namespace
