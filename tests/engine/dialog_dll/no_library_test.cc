// The library presenter.
#include "engine/dialog_dll.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ecr_display.h"

namespace {

using tillgate::DialogDll;

TlvBuff StatusCtx() {
  TlvBuff ctx;
  pos_ecr::EcrDisplay::MakeStatus(pos_ui::StatusProp("T", "X"), ctx);
  return ctx;
}

// No library on the search path: every dialog is refused and no key comes.
TEST(DialogDllTest, WithoutTheLibraryNothingSucceeds) {
  testing::internal::CaptureStdout();
  std::unique_ptr<DialogDll> dll(new DialogDll());
  EXPECT_EQ("ERROR: dialog DLL not loaded: quenvar.dll", testing::internal::GetCapturedStdout());

  std::string text = "keep";
  EXPECT_EQ(-1, dll->ShowStatus(StatusCtx()));
  EXPECT_EQ(-1, dll->ShowDialogBox(StatusCtx()));
  EXPECT_EQ(-1, dll->ShowMenu(StatusCtx()));
  EXPECT_EQ(-1, dll->ShowInput(StatusCtx(), &text));
  EXPECT_EQ("keep", text);
  dll->RequestKeyEntry();
  EXPECT_FALSE(dll->IsKeyPressed());
  EXPECT_EQ(-1, dll->GetKey());
}

}  // namespace
