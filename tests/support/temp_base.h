// Test fixture: engines kept away from any "cashier.ini", with a fresh base
// folder for the test's lifetime and the log captured.
#ifndef TILLGATE_TESTS_SUPPORT_TEMP_BASE_H
#define TILLGATE_TESTS_SUPPORT_TEMP_BASE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/tillgate.h"
#include "support/local_env.h"
#include "support/platform.h"
#include "support/recording_log_writer.h"

namespace test_support {

// An engine whose parameter and setting stores the test reads directly.
class OpenEngine : public tillgate::Cashier {
 public:
  using Cashier::parameters;
  using Cashier::settings;
};

class TempBaseTest : public ::testing::Test {
 protected:
  TempBaseTest() : dir_(NewDir()), base_(tillgate::cfg_env_name, dir_.c_str()) {}
  ~TempBaseTest() override { std::filesystem::remove_all(dir_); }

  ScopedLogCapture capture_;
  std::string dir_;
  ScopedEnv base_;

 private:
  static std::string NewDir() {
    char tmpl[] = "/tmp/tg_mapping_XXXXXX";
    return MakeTempDir(tmpl);
  }
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_TEMP_BASE_H
