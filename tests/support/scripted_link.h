// In-memory INet_Link for tests: an inbound byte queue, captured output,
// scripted hook outcomes and no real time (a receive that finds too few bytes
// ends at once with a time-out instead of waiting).
#ifndef TILLGATE_TESTS_SUPPORT_SCRIPTED_LINK_H
#define TILLGATE_TESTS_SUPPORT_SCRIPTED_LINK_H

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "net/Net_Link.h"

namespace test_support {

class ScriptedLink : public pos_net::INet_Link {
 public:
  // One scripted outcome of a send or receive hook: move at most max_bytes,
  // then end with error (0 for success).
  struct Step {
    int error;
    size_t max_bytes;
  };
  static constexpr size_t kAll = static_cast<size_t>(-1);

  // A configured link (status 3) unless configured is false (status 0).
  explicit ScriptedLink(pos_net::NET_LINK_TYPE type = pos_net::NET_LINK_TCPIP,
                        bool configured = true)
      : INet_Link(type) {
    if (configured) SetLinkStatus(pos_net::LINK_CONFIGURED);
  }

  // --- inbound bytes (what Receive hands out) ---
  void Feed(std::string const& bytes) { inbound_.append(bytes); }
  void Feed(const void* p, size_t n) { inbound_.append(static_cast<const char*>(p), n); }
  std::string const& Inbound() const { return inbound_; }
  // When set, a receive that drains the queue without being satisfied ends
  // with -1008 (peer closed) instead of -1004.
  void ClosePeerWhenDrained(bool on = true) { close_when_drained_ = on; }

  // --- captured output (everything vSend accepted, in order) ---
  std::string const& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  // Called with the bytes of every vSend call after they were captured;
  // a test may Feed() the peer's answer from here.
  std::function<void(ScriptedLink&, std::string const&)> on_send;

  // --- scripted outcomes ---
  // vConnect: sets the last error to connect_error and returns connect_result.
  void ScriptConnect(int error, int result) {
    connect_error_ = error;
    connect_result_ = result;
  }
  void ScriptConnect(int error) { ScriptConnect(error, error); }
  void ScriptDisconnect(int error) { disconnect_error_ = error; }
  // Queued outcomes, one per hook call; with the queue empty a send takes
  // everything and a receive takes what the inbound queue holds.
  void ScriptSend(int error, size_t max_bytes = kAll) {
    send_steps_.push_back(Step{error, max_bytes});
  }
  void ScriptReceive(int error, size_t max_bytes = kAll) {
    receive_steps_.push_back(Step{error, max_bytes});
  }
  void SetMaxPacketSize(unsigned int n) { max_packet_ = n; }
  void ForceStatus(int status) { SetLinkStatus(status); }
  void ForceLastError(int error) { SetLastError(error); }

  // --- observation ---
  int connect_calls = 0;
  int disconnect_calls = 0;
  int send_calls = 0;
  int receive_calls = 0;
  int clear_receive_calls = 0;
  std::vector<int> send_timeouts;  // 10 ms units, as given to the hooks
  std::vector<int> receive_timeouts;

 protected:
  int vConnect() override {
    ++connect_calls;
    SetLastError(connect_error_);
    return connect_result_;
  }

  int vDisconnect() override {
    ++disconnect_calls;
    SetLastError(disconnect_error_);
    return disconnect_error_;
  }

  int vSend(const void* data, size_t n, int timeout_10ms) override {
    ++send_calls;
    send_timeouts.push_back(timeout_10ms);
    Step step = Next(send_steps_);
    size_t count = std::min(n, step.max_bytes);
    std::string bytes(static_cast<const char*>(data), count);
    output_.append(bytes);
    SetLastError(step.error);
    if (on_send) on_send(*this, bytes);
    return static_cast<int>(count);
  }

  int vReceive(void* buf, size_t n, int timeout_10ms) override {
    ++receive_calls;
    receive_timeouts.push_back(timeout_10ms);
    bool scripted = !receive_steps_.empty();
    Step step = Next(receive_steps_);
    size_t count = std::min({n, step.max_bytes, inbound_.size()});
    if (count > 0) std::memcpy(buf, inbound_.data(), count);
    inbound_.erase(0, count);
    int error = step.error;
    if (!scripted && count < n)
      error = close_when_drained_ ? pos_net::NET_ERR_CONN_LOST : pos_net::NET_ERR_TIMEOUT;
    SetLastError(error);
    return static_cast<int>(count);
  }

  void vClearReceiveBuffer() override {
    ++clear_receive_calls;
    inbound_.clear();
  }

  unsigned int vGetMaxPacketSize() const override { return max_packet_; }

 private:
  static Step Next(std::deque<Step>& steps) {
    if (steps.empty()) return Step{0, kAll};
    Step s = steps.front();
    steps.pop_front();
    return s;
  }

  std::string inbound_;
  std::string output_;
  bool close_when_drained_ = false;
  int connect_error_ = 0;
  int connect_result_ = 0;
  int disconnect_error_ = 0;
  std::deque<Step> send_steps_;
  std::deque<Step> receive_steps_;
  unsigned int max_packet_ = 65535;
};

}  // namespace test_support

#endif
