// The programs in examples/ run against tillterm, each against a terminal of
// its own and in a fresh folder, checked by their exit status and output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "legacy/legacy_install.h"
#include "support/program_run.h"
#include "support/spawned_program.h"
#include "support/timing.h"

namespace {

// One example program's run: besides tillterm's options, the substrings each output must hold,
// each searched for on its own, so their order is not checked.
struct Example {
  const char* name;                    // examples/<name>.c
  std::vector<std::string> terminal;   // tillterm's options
  bool legacy;                         // configured by the legacy files
  std::vector<std::string> said;       // parts of the example's output
  std::vector<std::string> term_said;  // parts of tillterm's output
};

// What tillterm shows of the rrn 000000000042 sent in a first command.
const char kRrnSent[] = "1F800C=303030303030303030303432";

const Example kPurchase = {
    "purchase",
    {},
    false,
    {"result: 0\n", "rrn: 000000000042\n", "auth_code: A1B2C3\n", "approved\n"},
    {"command=1 ", "session 1 done\n"}};
// Two sessions keep tillterm up for the cancel after the refund; its output must also show
// kRrnSent, the rrn the example printed for the refund.
const Example kRefundCancel = {"refund_cancel",
                               {"--sessions", "2"},
                               false,
                               {"command 2: result 0\n", "refund rrn: 000000000042\n",
                                "command 9: result 0\n", "refund cancelled\n"},
                               {"command=2 ", "command=9 ", kRrnSent, "session 2 done\n"}};
// --wait-card 10000 keeps the session open while the example asks to cancel it.
const Example kStop = {"stop",
                       {"--wait-card", "10000"},
                       false,
                       {"cancel requested\n", "result: 4\n", "refused, as cancelled\n"},
                       {"session 1 done: cancelled by the register\n"}};
const Example kLegacyProcessOw = {"legacy_process_ow",
                                  {},
                                  true,
                                  {"result: 0\n", "response code: 000\n", "rrn: 000000000042\n"},
                                  {"command=1 ", "session 1 done\n"}};

using test_support::ReadFile;

// Runs the example against a tillterm of its own.
void RunExample(Example const& e) {
  // A folder per example, so tests never share one; removing it first drops what an earlier run
  // left.
  const std::string dir = ::testing::TempDir() + "tg_example_" + e.name + "/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "install");
  std::filesystem::create_directories(dir + "work");

  // tillterm's limit of one step: the example never keeps it waiting that long.
  std::vector<std::string> term_args = {TG_TILLTERM, "--port", "0", "--timeout",
                                        std::to_string(test_support::kEventMs)};
  // The example's own options follow the defaults; with --port 0 the port comes from TilltermPort,
  // and 0 there stops the test before the example runs.
  term_args.insert(term_args.end(), e.terminal.begin(), e.terminal.end());
  test_support::SpawnedProgram term(term_args);
  const int port = test_support::TilltermPort(term);
  ASSERT_NE(0, port);

  std::vector<std::string> args;
  std::unique_ptr<test_support::RegistryKeys> registry;
  if (e.legacy) {
    // The registry file, passed below as TILLGATE_REGISTRY, points IniPath at install and WorkPath
    // at work.
    registry.reset(new test_support::RegistryKeys(
        dir + "registry.ini",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tovrin\\Pelkor Auth Library]\nIniPath=" + dir +
            "install\nWorkPath=" + dir + "work\n"));
    // cashreg.ini sends the connection to tillterm's port on 127.0.0.1.
    std::ofstream(dir + "install/cashreg.ini")
        << "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" << port << "\n";
    std::ofstream(dir + "install/ops.ini") << "1=1,1,Purchase\n";
  } else {
    args.push_back("tcp:127.0.0.1:" + std::to_string(port));
  }
  // Both variables are set for every example; the registry file exists only for a legacy one.
  test_support::ProgramRun run = test_support::RunProgram(
      std::string(TG_EXAMPLES_DIR) + "/example_" + e.name + TG_EXE_SUFFIX, args, dir,
      {{"TILLGATE_PATH", dir}, {"TILLGATE_REGISTRY", dir + "registry.ini"}});
  run.out = test_support::FromTextFile(run.out);
  EXPECT_EQ(0, run.status) << run.out;
  for (std::string const& part : e.said)
    EXPECT_NE(std::string::npos, run.out.find(part)) << run.out;

  std::string term_out;
  // tillterm must exit by itself with status 0 once its sessions are over.
  EXPECT_EQ(0, term.Wait(&term_out)) << term_out;
  for (std::string const& part : e.term_said)
    EXPECT_NE(std::string::npos, term_out.find(part)) << part << "\n" << term_out;
  if (e.legacy) {
    // The legacy example must leave 000 in rc.out under WorkPath.
    EXPECT_EQ("000", ReadFile(dir + "work/rc.out"));
  }
  // Reached only when no ASSERT returned early; a folder left then is cleared by the next run's
  // remove_all.
  std::filesystem::remove_all(dir);
}

TEST(Examples, Purchase) { RunExample(kPurchase); }
TEST(Examples, RefundThenItsCancel) { RunExample(kRefundCancel); }
TEST(Examples, StopFromASecondThread) { RunExample(kStop); }
TEST(Examples, LegacyProcessOw) { RunExample(kLegacyProcessOw); }

}  // namespace
