// Test fixture: a program started in the background (a test terminal), its
// standard output and error read line by line while the test goes on. Killed
// when still running at destruction.
#ifndef TILLGATE_TESTS_SUPPORT_SPAWNED_PROGRAM_H
#define TILLGATE_TESTS_SUPPORT_SPAWNED_PROGRAM_H

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class SpawnedProgram {
 public:
  // argv[0] is the program's path.
  explicit SpawnedProgram(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_fd_ = fds[0];
  }
  ~SpawnedProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }
  SpawnedProgram(SpawnedProgram const&) = delete;
  SpawnedProgram& operator=(SpawnedProgram const&) = delete;

  // Output up to and including the next line feed (or the end), waiting at most 10 s.
  std::string ReadLine() {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      struct pollfd p = {out_fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(out_fd_, &c, 1) != 1) break;
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // The rest of the output and the exit status (-1 when it did not end within 10 s).
  int Wait(std::string* rest) {
    for (std::string line; !(line = ReadLine()).empty();) *rest += line;
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(100000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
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
