// Test fixture: the process environment and loopback ports of one test.
#ifndef TILLGATE_TESTS_SUPPORT_LOCAL_ENV_H
#define TILLGATE_TESTS_SUPPORT_LOCAL_ENV_H

#include <cstdlib>
#include <string>

#include "support/platform.h"

namespace test_support {

// Sets or unsets an environment variable for the scope's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    SetEnv(name, value);
  }
  ~ScopedEnv() { SetEnv(name_.c_str(), had_ ? old_.c_str() : nullptr); }
  ScopedEnv(ScopedEnv const&) = delete;
  ScopedEnv& operator=(ScopedEnv const&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// A loopback TCP port that nothing listens on: connecting is refused at once.
inline int ClosedPort() {
  Socket s = BindLoopback();
  if (s == kNoSocket) return -1;
  int port = SocketPort(s);
  CloseSocket(s);
  return port;
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_LOCAL_ENV_H
