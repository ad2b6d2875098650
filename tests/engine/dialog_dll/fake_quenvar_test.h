// Test fixture: an engine base directory of its own in TILLGATE_PATH and the
// fake dialog library loaded under the name the engine loads, its state
// reset, so that a test sees what the engine's presenter passed to it.
#ifndef TILLGATE_TESTS_ENGINE_DIALOG_DLL_FAKE_QUENVAR_TEST_H
#define TILLGATE_TESTS_ENGINE_DIALOG_DLL_FAKE_QUENVAR_TEST_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/tillgate.h"
#include "foundation/pl/dynamic_library.h"
#include "support/platform.h"
#include "tests/engine/dialog_dll/fake_quenvar.h"

class FakeQuenvarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = ::testing::TempDir() + "tg_dialog_dll_XXXXXX";
    ASSERT_NE(nullptr, test_support::MakeTempDir(&dir[0]));
    base_ = dir + "/";
    test_support::SetEnv(tillgate::cfg_env_name, base_.c_str());
    library_ = pl::OpenLibrary(pl::LibraryFileName("quenvar.dll").c_str());
    ASSERT_NE(nullptr, library_);
    fake_ = static_cast<FakeQuenvar*>(pl::FindFunction(library_, "fake_quenvar"));
    ASSERT_NE(nullptr, fake_);
    *fake_ = FakeQuenvar();
  }
  void TearDown() override {
    if (library_ != nullptr) pl::CloseLibrary(library_);
    test_support::SetEnv(tillgate::cfg_env_name, nullptr);
    std::error_code error;
    std::filesystem::remove_all(base_, error);
    EXPECT_FALSE(error) << error.message();
  }

  // Every call the library took, one line each.
  std::string Calls() const { return std::string(fake_->calls, fake_->calls_length); }

  std::string base_;  // ends with "/"
  pl::LibraryHandle library_ = nullptr;
  FakeQuenvar* fake_ = nullptr;
};

#endif  // TILLGATE_TESTS_ENGINE_DIALOG_DLL_FAKE_QUENVAR_TEST_H
