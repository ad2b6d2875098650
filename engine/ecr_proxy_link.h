// The proxy-link service: hands the terminal, one step per proxy-link request,
// the link commands of the `proxy_data` script (connect, send, receive,
// disconnect). One per engine, as long-lived as the engine: the script's state
// and queue carry over from one operation to the next. Used on the session
// loop's thread only.
#ifndef TILLGATE_ENGINE_ECR_PROXY_LINK_H
#define TILLGATE_ENGINE_ECR_PROXY_LINK_H

#include <deque>
#include <string>

class TlvBuff;

namespace pos_ecr {

class EcrProxyLink {
 public:
  EcrProxyLink();
  virtual ~EcrProxyLink();

  EcrProxyLink(EcrProxyLink const&) = delete;
  EcrProxyLink& operator=(EcrProxyLink const&) = delete;

  // Loads a script "host//port//timeout//item//item...". Fewer than four pieces
  // change nothing; empty items are skipped. Items still queued stay in front
  // of the new ones, and the next step is a connect when an item was added.
  // Items: "!n" receive n bytes ("!" alone: 1); a JSON object with `file`,
  // `repeat`, `delay` sends a file; any other text is sent as it is.
  virtual void Set(const std::string& text);
  // Writes the next step of the script into reply, after the elements the
  // reply already holds.
  virtual void Step(TlvBuff& reply);

 private:
  // Sends the file of the JSON item at the front of the queue and queues its
  // repeat and receive; drops the item when it names no existing file.
  void StepFile(TlvBuff& reply);

  int state_;  // -1 idle, 0 connect pending, 1 running
  std::string host_;
  std::string port_;
  int timeout_10ms_;  // passed on unchanged
  std::deque<std::string> queue_;
};

}  // namespace pos_ecr

#endif  // TILLGATE_ENGINE_ECR_PROXY_LINK_H
