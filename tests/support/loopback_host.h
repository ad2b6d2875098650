// Test fixture: a TCP host on 127.0.0.1:<ephemeral> playing a remote host
// that the cash register connects to. Every accepted connection runs the
// script on a thread of its own and is closed when the script returns. Every
// wait here is bounded, so a faulty peer fails a test instead of hanging it.
#ifndef TILLGATE_TESTS_SUPPORT_LOOPBACK_HOST_H
#define TILLGATE_TESTS_SUPPORT_LOOPBACK_HOST_H

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Open descriptors of this process.
inline size_t OpenDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

inline sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

inline uint16_t LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
inline uint16_t UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = LoopbackAddress(0);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  uint16_t port = LocalPort(fd);
  close(fd);
  return port;
}

// Up to n bytes, stopping at the peer's close or after timeout_ms without data.
inline std::string ReadUpTo(int fd, size_t n, int timeout_ms = 5000) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// True when the peer closes within timeout_ms; bytes still arriving are dropped.
inline bool WaitPeerClosed(int fd, int timeout_ms = 5000) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    ssize_t r = recv(fd, buf, sizeof(buf), 0);
    if (r == 0) return true;
    if (r < 0) return false;
  }
}

inline bool WriteAll(int fd, std::string const& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

class LoopbackHost {
 public:
  // script(fd, n): the n-th accepted connection (from 0).
  using Script = std::function<void(int fd, int n)>;

  explicit LoopbackHost(Script script) : script_(std::move(script)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = LoopbackAddress(0);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    listen(listen_fd_, 16);
    port_ = LocalPort(listen_fd_);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // Stops accepting and waits for every script to end.
  ~LoopbackHost() {
    stop_ = true;
    acceptor_.join();
    JoinScripts();
    close(listen_fd_);
  }
  LoopbackHost(LoopbackHost const&) = delete;
  LoopbackHost& operator=(LoopbackHost const&) = delete;

  uint16_t port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  int Accepted() const { return accepted_; }
  // Waits up to timeout_ms until n connections have been accepted: a
  // connection the kernel completed may still wait in the backlog.
  bool WaitAccepted(int n, int timeout_ms) {
    for (int waited = 0; accepted_ < n && waited < timeout_ms; waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return accepted_ >= n;
  }
  // Waits for the scripts of the connections accepted so far.
  void JoinScripts() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(scripts_);
    }
    for (std::thread& t : threads) t.join();
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      const int n = accepted_++;
      std::lock_guard<std::mutex> lock(mutex_);
      scripts_.emplace_back([this, fd, n] {
        script_(fd, n);
        close(fd);
      });
    }
  }

  Script script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::thread> scripts_;
  std::thread acceptor_;
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_LOOPBACK_HOST_H
