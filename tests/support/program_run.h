// Test fixture: a program run as a subprocess in a folder of its own, its
// standard output kept.
#ifndef TILLGATE_TESTS_SUPPORT_PROGRAM_RUN_H
#define TILLGATE_TESTS_SUPPORT_PROGRAM_RUN_H

#include <map>
#include <string>
#include <vector>

#include "support/platform.h"
#include "support/timing.h"

namespace test_support {

struct ProgramRun {
  std::string out;  // standard output
  int status;       // the exit status as main returned it; -1000 when it did not exit
};

// Runs program with args in dir; env adds to (or replaces in) this process's
// environment. A run that does not end within kChildMs (a minute) fails.
inline ProgramRun RunProgram(std::string const& program, std::vector<std::string> const& args,
                             std::string const& dir,
                             std::map<std::string, std::string> const& env = {}) {
  ChildProcess child(program, args, dir, env);
  if (!child.started()) return {"start failed", ChildProcess::kNotExited};
  std::string out = child.ReadAll(kChildMs);
  return {out, child.Wait(kChildMs)};
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_PROGRAM_RUN_H
