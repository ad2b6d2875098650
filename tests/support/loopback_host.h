// Test fixture: a TCP host on 127.0.0.1:<ephemeral> playing a remote host
// that the cash register connects to. Every accepted connection runs the
// script on a thread of its own and is closed when the script returns. Every
// wait here is bounded, so a faulty peer fails a test instead of hanging it.
#ifndef TILLGATE_TESTS_SUPPORT_LOOPBACK_HOST_H
#define TILLGATE_TESTS_SUPPORT_LOOPBACK_HOST_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/platform.h"
#include "support/timing.h"

namespace test_support {

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
inline uint16_t UnusedPort() {
  Socket s = BindLoopback();
  uint16_t port = SocketPort(s);
  CloseSocket(s);
  return port;
}

// Up to n bytes, stopping at the peer's close or after timeout_ms without data.
inline std::string ReadUpTo(Socket s, size_t n, int timeout_ms = kEventMs) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    if (WaitSocket(s, false, timeout_ms) <= 0) break;
    int64_t r = ReceiveSocket(s, buf, std::min(sizeof(buf), n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// True when the peer closes within timeout_ms; bytes still arriving are dropped.
inline bool WaitPeerClosed(Socket s, int timeout_ms = kEventMs) {
  char buf[4096];
  for (;;) {
    if (WaitSocket(s, false, timeout_ms) <= 0) return false;
    int64_t r = ReceiveSocket(s, buf, sizeof(buf));
    if (r == 0) return true;
    if (r < 0) return false;
  }
}

inline bool WriteAll(Socket s, std::string const& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int64_t r = SendSocket(s, bytes.data() + done, bytes.size() - done);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

class LoopbackHost {
 public:
  // script(s, n): the n-th accepted connection (from 0).
  using Script = std::function<void(Socket s, int n)>;

  explicit LoopbackHost(Script script) : script_(std::move(script)) {
    listen_socket_ = ListenLoopback(0, 16);
    port_ = SocketPort(listen_socket_);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // Stops accepting and waits for every script to end.
  ~LoopbackHost() {
    stop_ = true;
    acceptor_.join();
    JoinScripts();
    CloseSocket(listen_socket_);
  }
  LoopbackHost(LoopbackHost const&) = delete;
  LoopbackHost& operator=(LoopbackHost const&) = delete;

  uint16_t port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  int Accepted() const { return accepted_; }
  // Waits up to timeout_ms until n connections have been accepted: a
  // connection the kernel completed may still wait in the backlog.
  bool WaitAccepted(int n, int timeout_ms = kEventMs) {
    return WaitUntil([&] { return accepted_ >= n; }, timeout_ms);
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
      if (WaitSocket(listen_socket_, false, 20) <= 0) continue;
      Socket s = AcceptSocket(listen_socket_);
      if (s == kNoSocket) continue;
      const int n = accepted_++;
      std::lock_guard<std::mutex> lock(mutex_);
      scripts_.emplace_back([this, s, n] {
        script_(s, n);
        CloseSocket(s);
      });
    }
  }

  Script script_;
  Socket listen_socket_ = kNoSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::thread> scripts_;
  std::thread acceptor_;
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_LOOPBACK_HOST_H
