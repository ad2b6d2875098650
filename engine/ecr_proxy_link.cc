/*
 * Runs a link script one step at a time. Set parses the script and queues its items, and each Step
 * turns the front item into one link command. state_ goes from idle to connect pending on Set, to
 * running after the connect, and back to idle with the disconnect once the queue is empty.
 */
#include "engine/ecr_proxy_link.h"

#include <vector>

#include "engine/protocol.h"
#include "foundation/ex/file.h"
#include "foundation/ex/packer.h"
#include "foundation/ex/string.h"
#include "foundation/pl/clock.h"
#include "foundation/tlv/tlvbuff.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"
#include "net/Net_Link.h"

namespace pos_ecr {

namespace {

// The link command of a reply while no script runs (tag::LinkCommand); the
// others are those of the link service.
constexpr unsigned char kNoScript = 0;

constexpr int kIdle = -1;
constexpr int kConnectPending = 0;
constexpr int kRunning = 1;

// The only link id a script uses.
constexpr int kScriptLinkId = 1;

}  // namespace

EcrProxyLink::EcrProxyLink() : state_(kIdle), timeout_10ms_(0) {}

EcrProxyLink::~EcrProxyLink() {}

// Host, port and timeout are replaced whenever there are four pieces, even if every item is empty
// and the state stays as it was.
void EcrProxyLink::Set(const std::string& text) {
  std::vector<std::string> pieces;
  ex::string::Explode(text, "//", pieces);
  if (pieces.size() < 4) return;
  host_ = pieces[0];
  port_ = pieces[1];
  timeout_10ms_ = utils::conv::ToInt(pieces[2]);
  for (size_t i = 3; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    queue_.push_back(pieces[i]);
    state_ = kConnectPending;
  }
}

void EcrProxyLink::Step(TlvBuff& reply) {
  using namespace tillgate;
  // Every reply, even with no script, carries the communication class, an Ok result and link id 1.
  reply.set(tag::CommandClass, cls::Communication);
  reply.set(tag::Result, outcome::Ok);
  reply.set(tag::LinkId, kScriptLinkId);

  if (state_ == kConnectPending) {
    reply.set(tag::LinkCommand, link::Connect);
    reply.set(pos_net::LINK_TAG_HOST, host_);
    reply.set(pos_net::LINK_TAG_PORT, port_);
    reply.set(tag::LinkTimeout, timeout_10ms_);
    state_ = kRunning;
    return;
  }
  if (state_ != kRunning) {
    reply.set(tag::LinkCommand, kNoScript);
    return;
  }
  if (queue_.empty()) {
    reply.set(tag::LinkCommand, link::Disconnect);
    state_ = kIdle;
    return;
  }

  const std::string item = queue_.front();
  if (item[0] == '!') {
    const int count = item.size() == 1 ? 1 : utils::conv::ToInt(item.substr(1));
    reply.set(tag::LinkCommand, link::Receive);
    reply.set(tag::LinkWantedLength, count);
    queue_.pop_front();
  } else if (item[0] == '{') {
    StepFile(reply);
  } else {
    reply.set(tag::LinkCommand, link::Send);
    reply.set(tag::LinkSendData, item);
    queue_.pop_front();
  }
}

void EcrProxyLink::StepFile(TlvBuff& reply) {
  using namespace tillgate;
  ex::Packer packer;
  // The JSON item is popped before the file is checked, so a missing or unnamed file drops it for
  // good.
  packer.ParseJson(queue_.front());
  queue_.pop_front();
  const std::string file = packer.Get("file", "").as_string();
  const int repeat = packer.Get("repeat", 1);
  const int delay_ms = packer.Get("delay", 0);
  if (file.empty()) return;
  if (!ex::file::Exist(file)) {
    ex::file::ReportNotRegular(file);
    return;
  }

  const std::string content = ex::File(file).Str();
  reply.set(tag::LinkCommand, link::Send);
  reply.set(tag::LinkSendData, content);
  // Sends left after this one; compared before subtracting, so that a repeat
  // of INT_MIN cannot overflow.
  if (repeat > 1) {
    packer.Set("repeat", repeat - 1);
    queue_.push_back(packer.MakeJson(true));
  }
  // The receive of the file's size goes after the repeat. For repeat 2 the queue becomes [repeat
  // 1, !n], then [!n, !n], so both receives follow the two sends.
  queue_.push_back("!" + std::to_string(content.size()));
  // The sleep blocks this thread after the reply is filled and before Step returns it.
  if (delay_ms > 0) {
    tracelog::Info("Proxy link Sleep: %d", delay_ms);
    pl::Sleep(static_cast<unsigned int>(delay_ms));
  }
}

}  // namespace pos_ecr
