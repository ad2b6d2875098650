// Test fixture: a program run as a subprocess in a folder of its own, its
// standard output kept. Everything the child needs is prepared before the
// fork, so a test that runs threads of its own (a scripted terminal) can
// start it safely.
#ifndef TILLGATE_TESTS_SUPPORT_PROGRAM_RUN_H
#define TILLGATE_TESTS_SUPPORT_PROGRAM_RUN_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct ProgramRun {
  std::string out;  // standard output
  int status;       // the exit status as main returned it; -1000 when it did not exit
};

// Runs program with args in dir; env adds to (or replaces in) this process's
// environment.
inline ProgramRun RunProgram(std::string const& program, std::vector<std::string> const& args,
                             std::string const& dir,
                             std::map<std::string, std::string> const& env = {}) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto const& kv : env) all[kv.first] = kv.second;
  std::vector<std::string> env_texts, arg_texts;
  for (auto const& kv : all) env_texts.push_back(kv.first + "=" + kv.second);
  arg_texts.push_back(program);
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> envp, argv;
  for (std::string& s : env_texts) envp.push_back(&s[0]);
  for (std::string& s : arg_texts) argv.push_back(&s[0]);
  envp.push_back(nullptr);
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {"pipe failed", -1000};
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {"fork failed", -1000};
  }
  if (pid == 0) {
    ::dup2(fds[1], 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(100);
    // A run that hangs or grows without bound fails instead of taking the
    // machine with it.
    ::alarm(60);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit memory{};
    memory.rlim_cur = memory.rlim_max = 2ull << 30;
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(101);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return {out, -1000};
  return {out, static_cast<signed char>(WEXITSTATUS(status))};
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_PROGRAM_RUN_H
