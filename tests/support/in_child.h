// Test helper: runs a body in a forked child process, so that the limits,
// identities and mounts it changes go with the child.
#ifndef TILLGATE_TESTS_SUPPORT_IN_CHILD_H
#define TILLGATE_TESTS_SUPPORT_IN_CHILD_H

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace test_support {

// The child's exit status (body's result, 0 to 255); -1 when it did not exit.
inline int InChild(std::function<int()> const& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_IN_CHILD_H
