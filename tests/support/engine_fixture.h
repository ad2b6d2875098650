// Test fixture: engines whose base folder is a fresh folder named after the
// test, with TILLGATE_PATH pointing at it, and small readers of engines and
// terminal messages.
#ifndef TILLGATE_TESTS_SUPPORT_ENGINE_FIXTURE_H
#define TILLGATE_TESTS_SUPPORT_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <filesystem>

#include "engine/tillgate.h"
#include "foundation/tracelog/tracelog.h"
#include "support/scripted_terminal.h"
#include "support/platform.h"

namespace test_support {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // With "/" between folders on every system (JSON texts of the proxy
    // script hold it).
    dir_ = std::filesystem::path(::testing::TempDir()).generic_string() + info->test_suite_name() +
           "_" + info->name() + "/";
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    std::filesystem::create_directories(dir_, ignored);
    test_support::SetEnv("TILLGATE_PATH", dir_.c_str());
  }
  // Engines may install a log writer for the whole process.
  void TearDown() override { tracelog::SetLogWriter(nullptr); }

  // Writes "cashier.ini": [Main] with the connection, then the extra lines.
  void WriteIni(std::string const& connection, std::string const& extra = "") {
    std::ofstream(dir_ + "cashier.ini") << "[Main]\nConnection=" << connection << "\n" << extra;
  }

  // A new engine whose connection reaches term.
  std::unique_ptr<tillgate::Cashier> Engine(ScriptedTerminal const& term,
                                            std::string const& extra = "") {
    WriteIni(term.Connection(), extra);
    return std::unique_ptr<tillgate::Cashier>(new tillgate::Cashier());
  }

  // A parameter's or setting's value; "" when missing or empty.
  static std::string Get(tillgate::Cashier& c, const char* name) {
    std::vector<char> buf(4096);
    int n = c.Get(name, buf.data(), static_cast<int>(buf.size()));
    return n < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(n));
  }

  std::string dir_;
};

// The tags of a message's context, in order.
inline std::vector<uint32_t> Tags(Message const& m) {
  std::vector<uint32_t> tags;
  for (auto const& e : m.ctx.elements()) tags.push_back(e.tag);
  return tags;
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_ENGINE_FIXTURE_H
