// Test fixture: a program started in the background (a test terminal), its
// standard output and error read as text line by line while the test goes on.
// Killed when still running at destruction. When the test failed while the
// program was there, its output is printed then, so that the failure shows
// what the program said.
#ifndef TILLGATE_TESTS_SUPPORT_SPAWNED_PROGRAM_H
#define TILLGATE_TESTS_SUPPORT_SPAWNED_PROGRAM_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/platform.h"
#include "support/timing.h"

namespace test_support {

class SpawnedProgram {
 public:
  // argv[0] is the program's path.
  explicit SpawnedProgram(std::vector<std::string> const& argv)
      : name_(argv.at(0)),
        process_(argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()), std::string(),
                 {}, true),
        parts_(Parts()) {}
  ~SpawnedProgram() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr || !test->result()->Failed() || Parts() == parts_) return;
    // Whatever came since, for a moment: a program that still runs is killed next.
    if (!process_.started()) {
      std::printf("--- %s did not start\n", name_.c_str());
      std::fflush(stdout);
      return;
    }
    said_ += FromTextFile(process_.ReadAll(1000));
    std::printf("--- %s wrote:\n%s%s--- end of %s\n", name_.c_str(), said_.c_str(),
                said_.empty() || said_.back() == '\n' ? "" : "\n", name_.c_str());
    std::fflush(stdout);
  }
  SpawnedProgram(SpawnedProgram const&) = delete;
  SpawnedProgram& operator=(SpawnedProgram const&) = delete;

  // Output up to and including the next line feed (or the end), waiting at
  // most kChildMs.
  std::string ReadLine() {
    std::string line = FromTextFile(process_.ReadLine(kChildMs));
    said_ += line;
    return line;
  }
  // The rest of the output and the exit status (-1 when it did not end within
  // kChildMs).
  int Wait(std::string* rest) {
    const std::string more = FromTextFile(process_.ReadAll(kChildMs));
    said_ += more;
    *rest += more;
    const int status = process_.Wait(kChildMs);
    return status == ChildProcess::kNotExited ? -1 : status;
  }

 private:
  // The results recorded so far in the current test (failures among them).
  static int Parts() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? 0 : test->result()->total_part_count();
  }

  std::string name_;
  ChildProcess process_;
  int parts_;
  std::string said_;  // the output read so far
};

// The port that a tillterm started with --port 0 waits on, from its first
// line; 0 when it said none.
inline int TilltermPort(SpawnedProgram& tillterm) {
  int port = 0;
  std::string banner = tillterm.ReadLine();
  return std::sscanf(banner.c_str(), "tillterm: waiting on 127.0.0.1:%d", &port) == 1 ? port : 0;
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_SPAWNED_PROGRAM_H
