// Test fixture: a program started in the background (a test terminal), its
// standard output and error read as text line by line while the test goes on.
// Killed when still running at destruction.
#ifndef TILLGATE_TESTS_SUPPORT_SPAWNED_PROGRAM_H
#define TILLGATE_TESTS_SUPPORT_SPAWNED_PROGRAM_H

#include <cstdio>
#include <string>
#include <vector>

#include "support/platform.h"

namespace test_support {

class SpawnedProgram {
 public:
  // argv[0] is the program's path.
  explicit SpawnedProgram(std::vector<std::string> const& argv)
      : process_(argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()), std::string(),
                 {}, true) {}

  // Output up to and including the next line feed (or the end), waiting at most 10 s.
  std::string ReadLine() { return FromTextFile(process_.ReadLine(10000)); }
  // The rest of the output and the exit status (-1 when it did not end within 10 s).
  int Wait(std::string* rest) {
    *rest += FromTextFile(process_.ReadAll(10000));
    const int status = process_.Wait(10000);
    return status == ChildProcess::kNotExited ? -1 : status;
  }

 private:
  ChildProcess process_;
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
