/*
 * Carries out the terminal's link commands, connect, disconnect, send and receive, over TCP links
 * kept in a map from link id to the link and the interface that made it. Execute reads the
 * command, Run dispatches it and writes the result and any error text into the reply, and Execute
 * then stamps the class and command. Each command method turns its exceptions into a -1 result
 * through Failed, which stores the text that GetLastError later returns. Send and Recv reach their
 * link only through ConnectedLink, which demands an existing, connected link.
 */
#include "engine/ecr_communication.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "engine/protocol.h"
#include "foundation/ex/exception.h"
#include "foundation/tlv/carddata.h"
#include "foundation/tlv/tlvbuff.h"
#include "foundation/tracelog/tracelog.h"
#include "net/Net_Factory.h"
#include "net/Net_Interface.h"
#include "net/Net_Link.h"

namespace pos_ecr {

namespace {

namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace link = tillgate::link;

// A receive wanting fewer bytes than this takes, without waiting, whatever
// else is already waiting, up to this many bytes in all.
const size_t kSpareReceive = 10240;
// The receive buffer grows by at most this much per call of the link, so a
// large wanted length costs only what actually arrives.
const size_t kReceiveBlock = 65536;

}  // namespace

EcrCommunication::EcrCommunication() {}

EcrCommunication::~EcrCommunication() {
  // Frees the link and its interface together; nothing is disconnected first.
  for (auto& entry : links_) {
    delete entry.second.first;
    delete entry.second.second;
  }
}

unsigned char EcrCommunication::CommandOf(TlvBuffView const& request) {
  return request.get(tag::LinkCommand).value<unsigned char>(0);
}

void EcrCommunication::Execute(TlvBuffView const& request, TlvBuff& reply) {
  Execute(CommandOf(request), request, reply);
}

void EcrCommunication::Execute(unsigned char command, TlvBuffView const& request, TlvBuff& reply) {
  Run(command, request, reply);
  // Set after Run, so every reply carries class and command, even for an unsupported command.
  reply.set<unsigned char>(tag::CommandClass, cls::Communication);
  reply.set<unsigned char>(tag::LinkCommand, command);
}

int EcrCommunication::Run(unsigned char command, TlvBuffView const& request, TlvBuff& reply) {
  tracelog::Debug("EcrCommunication: command: %d", command);
  int result;
  switch (command) {
    case link::Connect:
      result = Connect(request);
      break;
    case link::Disconnect:
      result = Disconnect(request);
      break;
    case link::Send: {
      int sent = 0;
      result = Send(request, sent);
      reply.set<int>(tag::LinkDataLength, sent);
      break;
    }
    case link::Receive: {
      std::string data;
      result = Recv(request, data);
      if (result == link::Ok) reply.set(tag::LinkData, data.data(), data.size());
      break;
    }
    default:
      tracelog::Error("EcrCommunication: not supported command: %d", command);
      // This path returns early and never calls Failed, so GetLastError keeps the text of an
      // earlier failure.
      reply.set<int>(tag::Result, link::Failed);
      reply.set<std::string>(tag::LinkErrorText, ex::Format("not supported command: %d", command));
      return link::Failed;
  }
  reply.set<int>(tag::Result, result);
  // Any result but Ok adds the text the last Failed stored.
  if (result != link::Ok) reply.set<std::string>(tag::LinkErrorText, GetLastError());
  return result;
}

unsigned int EcrCommunication::GetLinkID(TlvBuffView const& request) {
  const tlvtag_t id = request.get(tag::LinkId);
  // An absent tag throws; each command catches it and returns -1.
  if (!id) throw ex::Exception("no link id tag");
  return id.value<unsigned int>(0);
}

pos_net::INet_Interface* EcrCommunication::GetIface() {
  TlvBuff cfg;
  cfg.append<std::string>(pos_net::IFACE_TAG_DHCP, "1");
  pos_net::Net_Factory factory;
  return factory.getInterfaceEth(cfg);
}

void EcrCommunication::CloseLink(unsigned int id) {
  auto it = links_.find(id);
  if (it == links_.end()) return;
  pos_net::INet_Link* link = it->second.first;
  if (link != nullptr) link->Disconnect();
  delete link;
  delete it->second.second;
  links_.erase(it);
  tracelog::Debug("EcrCommunication: CloseLink: %u", id);
}

int EcrCommunication::Connect(TlvBuffView const& request) {
  try {
    const unsigned int id = GetLinkID(request);
    // Reconnecting under an id in use first closes the old link, so with 16 links open a reconnect
    // on one of them passes the limit while a new id fails.
    CloseLink(id);
    if (links_.size() >= kMaxLinks) throw ex::Exception("too many links");
    std::unique_ptr<pos_net::INet_Interface> iface(GetIface());
    if (!iface) throw ex::Exception("DHCP interface not created");
    LinkData& entry = links_[id];
    // The entry is stored before the link exists, so the map owns the interface even if GetLink or
    // Connect fails below; such an entry stays until a disconnect, a reconnect under its id or
    // destruction.
    entry = LinkData(nullptr, iface.release());

    tracelog::Debug("EcrCommunication: Connect: parameters");
    carddata::Dump(tracelog::LEVEL_DEBUG, carddata::kNone, request.getdata(), request.getlength(),
                   0);
    const std::string none;
    const std::string host = request.get(pos_net::LINK_TAG_HOST).value<std::string>(none);
    const std::string port = request.get(pos_net::LINK_TAG_PORT).value<std::string>(none);
    // -1 marks an absent time-out, which is then left out of the settings.
    const int timeout = request.get(tag::LinkTimeout).value<int>(-1);
    carddata::Write(tracelog::LEVEL_INFO, "EcrCommunication: Connect: [%s] [%s] [%d]", host.c_str(),
                    port.c_str(), timeout);

    TlvBuff settings;
    settings.set<std::string>(pos_net::LINK_TAG_PROTOCOL, "TCP");
    settings.set<std::string>(pos_net::LINK_TAG_HOST, host);
    settings.set<std::string>(pos_net::LINK_TAG_PORT, port);
    if (timeout >= 0)
      settings.set<std::string>(pos_net::LINK_TAG_TIMEOUT, ex::Format("%d", timeout));

    entry.first = entry.second->GetLink(settings);
    if (entry.first == nullptr) throw ex::Exception("no link");
    const int r = entry.first->Connect();
    // The unconnected link stays in the map; later sends and receives on it get "not connected".
    if (r != 0) return Failed("Connect", ex::Format("connection fail: %d", r), link::ConnectFailed);
    tracelog::Debug("EcrCommunication: Connect: OK");
    return link::Ok;
  } catch (ex::Exception const& e) {
    return Failed("Connect", e.WhatStr(), link::Failed);
  } catch (...) {
    return Failed("Connect", "exception", link::Failed);
  }
}

int EcrCommunication::Disconnect(TlvBuffView const& request) {
  tracelog::Info("EcrCommunication: Disconnect");
  try {
    CloseLink(GetLinkID(request));
    tracelog::Debug("EcrCommunication: Disconnect: OK");
    return link::Ok;
  } catch (ex::Exception const& e) {
    return Failed("Disconnect", e.WhatStr(), link::Failed);
  } catch (...) {
    return Failed("Disconnect", "exception", link::Failed);
  }
}

int EcrCommunication::Send(TlvBuffView const& request, int& sent) {
  sent = 0;
  tracelog::Debug("EcrCommunication: Send");
  try {
    pos_net::INet_Link* link = ConnectedLink(GetLinkID(request));
    const tlvtag_t data = request.get(tag::LinkSendData);
    if (!data) throw ex::Exception("no send data");
    const int timeout = request.get(tag::LinkTimeout).value<int>(default_timeout);
    // Clamped only for the messages; the send uses the full data length.
    const int length = static_cast<int>(std::min<size_t>(data.length, INT_MAX));

    tracelog::Debug("EcrCommunication: Send: send length: [%d]", length);
    // Host messages carry track data: shown as bytes from outside.
    carddata::Dump(tracelog::LEVEL_DEBUG, carddata::kHostData, data.value(), data.length, 0);
    const int n = link->Send(data.value(), data.length, timeout);
    sent = n;
    // Sending 100 bytes when the link reports 60 leaves sent at 60 and gives -1 with "60!=100" in
    // the error text.
    if (n >= 0 && static_cast<size_t>(n) == data.length) return link::Ok;
    throw ex::Exception("send data length not equal base size: %d!=%d", n, length);
  } catch (ex::Exception const& e) {
    return Failed("Send", e.WhatStr(), link::Failed);
  } catch (...) {
    return Failed("Send", "exception", link::Failed);
  }
}

int EcrCommunication::Recv(TlvBuffView const& request, std::string& data) {
  data.clear();
  tracelog::Debug("EcrCommunication: Recv");
  try {
    pos_net::INet_Link* link = ConnectedLink(GetLinkID(request));
    const tlvtag_t wanted_tag = request.get(tag::LinkWantedLength);
    if (!wanted_tag) throw ex::Exception("no recv data length");
    const unsigned int wanted = wanted_tag.value<unsigned int>(0);
    const int timeout = request.get(tag::LinkTimeout).value<int>(default_timeout);
    tracelog::Debug("EcrCommunication: Recv: wait length: [%d] [%d]", static_cast<int>(wanted),
                    timeout);

    // The terminal may want up to 4 GiB: it gets at most kMaxReceiveBytes,
    // and the buffer grows with what arrives. Block by block the link waits
    // as it would in one call, where every wait for more bytes is the whole
    // time-out again.
    const size_t limit = std::min<size_t>(wanted, kMaxReceiveBytes);
    std::string buffer;
    size_t n = 0;
    for (;;) {
      // A limit of 200000 asks for 65536, 65536, 65536, then 3392 bytes, stopping sooner at any
      // short read.
      const size_t ask = std::min(limit - n, kReceiveBlock);
      buffer.resize(n + ask);
      const int r = link->Receive(&buffer[n], ask, timeout);
      if (r < 0) {
        // A failure before any byte makes the command fail; after some bytes they are returned
        // with Ok.
        if (n == 0) throw ex::Exception("recv fails: %d", r);
        break;  // the link ended; what came before it stands
      }
      n += static_cast<size_t>(r);
      // A short read or a full limit ends the loop.
      if (static_cast<size_t>(r) < ask || n == limit) break;
    }
    carddata::Dump(tracelog::LEVEL_TRACE, carddata::kHostData, buffer.data(), n, 0);

    // Only when exactly the wanted amount arrived and it is under 10240: wanting 100 and getting
    // 100 adds a read of up to 10140 more with time-out 0.
    if (n == wanted && n < kSpareReceive) {
      buffer.resize(kSpareReceive);
      const int m = link->Receive(&buffer[n], kSpareReceive - n, 0);
      // A failure or an empty result of this extra read is ignored.
      if (m > 0) {
        n += static_cast<size_t>(m);
        tracelog::Debug("EcrCommunication: Recv: with buffered: [%d]", static_cast<int>(n));
      }
    }
    // Trims to the bytes actually received.
    buffer.resize(n);
    // Hands the bytes to data by swap, with no copy.
    data.swap(buffer);
    return link::Ok;
  } catch (ex::Exception const& e) {
    return Failed("Recv", e.WhatStr(), link::Failed);
  } catch (...) {
    return Failed("Recv", "exception", link::Failed);
  }
}

std::string EcrCommunication::GetLastError() { return last_error_; }

pos_net::INet_Link* EcrCommunication::ConnectedLink(unsigned int id) {
  auto it = links_.find(id);
  // An entry whose interface gave no link has nothing to use either.
  if (it == links_.end() || it->second.first == nullptr) throw ex::Exception("no link");
  // Any link status but connected is refused.
  if (it->second.first->GetLinkStatus() != pos_net::LINK_CONNECTED)
    throw ex::Exception("not connected");
  return it->second.first;
}

int EcrCommunication::Failed(const char* op, std::string const& text, int result) {
  // Only failures write last_error_; a later success leaves the old text in place.
  last_error_ = text;
  tracelog::Error("EcrCommunication: %s: %s", op, text.c_str());
  return result;
}

}  // namespace pos_ecr
