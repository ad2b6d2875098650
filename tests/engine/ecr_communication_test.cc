// The link service: request contexts built here, answered by Execute, against
// scripted interfaces and links (order of creation and deletion) and against
// hosts on 127.0.0.1 playing the processing host.
#include "engine/ecr_communication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Interface.h"
#include "support/hex.h"
#include "support/loopback_host.h"
#include "support/recording_log_writer.h"
#include "support/scripted_link.h"
#include "support/timing.h"

namespace {

namespace tag = tillgate::tag;
namespace linkreq = tillgate::link;
using pos_ecr::EcrCommunication;
using test_support::Hex;
using test_support::LoopbackHost;
using test_support::ScopedLogCapture;
using test_support::ScriptedLink;

// Exec places this sequence in the reply before Execute runs. Requests carry 7, so the 0x2A in the
// expected frames shows that the reply's sequence is the one Exec set.
const unsigned char kSequence = 0x2A;

// A communication request from the terminal.
class Request {
 public:
  // Each builder below sets one element and returns *this, so requests are built by chaining.
  explicit Request(unsigned char command) {
    ctx_.set<unsigned char>(tag::Sequence, 7);
    ctx_.set<unsigned char>(tag::CommandClass, tillgate::cls::Communication);
    ctx_.set<unsigned char>(tag::LinkCommand, command);
  }
  // Built with 0, then the command element is removed entirely. The reply still names command 0.
  static Request WithoutCommand() {
    Request r(0);
    r.ctx_.erase(tag::LinkCommand);
    return r;
  }
  Request& Id(unsigned int id) { return Int(tag::LinkId, static_cast<int>(id)); }
  // Host and port go as text under the link-settings tags; the numeric Port overload writes the
  // port in decimal.
  Request& Host(std::string const& host) { return Text(pos_net::LINK_TAG_HOST, host); }
  Request& Port(std::string const& port) { return Text(pos_net::LINK_TAG_PORT, port); }
  Request& Port(uint16_t port) { return Port(std::to_string(port)); }
  Request& Timeout(int t) { return Int(tag::LinkTimeout, t); }
  Request& Data(std::string const& d) { return Text(tag::LinkSendData, d); }
  // The unsigned value is stored as an int, so 0xFFFFFFFF goes out as -1, as the receive log line
  // in the huge-length test shows.
  Request& Wanted(unsigned int n) { return Int(tag::LinkWantedLength, static_cast<int>(n)); }
  Request& Raw(uint32_t t, std::string const& value) { return Text(t, value); }

  TlvBuff const& ctx() const { return ctx_; }

 private:
  Request& Int(uint32_t t, int v) {
    ctx_.set<int>(t, v);
    return *this;
  }
  Request& Text(uint32_t t, std::string const& v) {
    ctx_.set<std::string>(t, v);
    return *this;
  }
  TlvBuff ctx_;
};

Request Connect(unsigned int id, uint16_t port) {
  Request r(linkreq::Connect);
  r.Id(id).Host("127.0.0.1").Port(port);
  return r;
}
Request Send(unsigned int id, std::string const& data) {
  Request r(linkreq::Send);
  r.Id(id).Data(data);
  return r;
}
Request Recv(unsigned int id, unsigned int wanted, int timeout) {
  Request r(linkreq::Receive);
  r.Id(id).Wanted(wanted).Timeout(timeout);
  return r;
}
Request Close(unsigned int id) {
  Request r(linkreq::Disconnect);
  r.Id(id);
  return r;
}

// The accessors return 99 or "(none)" when an element is absent, so a test can tell a missing
// element from a present zero or empty value.
struct Reply {
  TlvBuff buf;

  int result() const { return buf.get(tag::Result).value<int>(99); }
  std::string error() const { return buf.get(tag::LinkErrorText).value<std::string>("(none)"); }
  bool has(uint32_t t) const { return buf.isset(t); }
  std::string data() const { return buf.get(tag::LinkData).value<std::string>(""); }
  int sent() const { return buf.get(tag::LinkDataLength).value<int>(99); }
  // The whole encoded buffer as hex, so a test can compare the reply byte for byte against a
  // Frame.
  std::string hex() const {
    return test_support::ToHex(
        std::string(reinterpret_cast<const char*>(buf.getdata()), buf.getlength()));
  }
  std::vector<uint32_t> tags() const {
    std::vector<uint32_t> out;
    for (tag_iterator it = buf.iterator(); it.next();) out.push_back(it->tag);
    return out;
  }
};

// The reply as the session loop hands it over (the sequence element only),
// filled by Execute.
Reply Exec(EcrCommunication& svc, Request const& request) {
  Reply r;
  r.buf.set<unsigned char>(tag::Sequence, kSequence);
  svc.Execute(request.ctx(), r.buf);
  return r;
}

// One primitive element with a two-byte tag and a short value, encoded here.
std::string Tlv(uint32_t t, std::string const& value) {
  std::string out;
  out.push_back(static_cast<char>(t >> 8));
  out.push_back(static_cast<char>(t & 0xFF));
  out.push_back(static_cast<char>(value.size()));
  return out + value;
}

// The reply layout the tests expect: the sequence first, then the command's own elements, then the
// class element with byte 03 and the command echoed back.
std::string Frame(std::string const& elements, unsigned char command) {
  return Tlv(tag::Sequence, std::string(1, static_cast<char>(kSequence))) + elements +
         Tlv(tag::CommandClass, "\x03") +
         Tlv(tag::LinkCommand, std::string(1, static_cast<char>(command)));
}

// ---------------------------------------------------------------------------
// Scripted interfaces and links: every creation, disconnect and deletion is
// written to a journal that outlives the service.

struct Journal {
  std::vector<std::string> events;
  std::vector<TlvBuff> settings;  // each link-settings record, in order
  // Constructed minus destroyed; each TrackedLink and FakeIface updates its counter in its
  // constructor and destructor.
  int links_alive = 0;
  int ifaces_alive = 0;
  void Add(std::string const& e) { events.push_back(e); }
};

class TrackedLink : public ScriptedLink {
 public:
  TrackedLink(Journal& j, int n) : journal_(j), name_("link" + std::to_string(n)) {
    ++journal_.links_alive;
  }
  ~TrackedLink() override {
    --journal_.links_alive;
    journal_.Add("delete " + name_);
  }

 protected:
  // Records the disconnect, then defers to ScriptedLink so that a scripted result still applies.
  int vDisconnect() override {
    journal_.Add("disconnect " + name_);
    return ScriptedLink::vDisconnect();
  }

 private:
  Journal& journal_;
  std::string name_;
};

class FakeIface : public pos_net::INet_Interface {
 public:
  using Maker = std::function<pos_net::INet_Link*(TlvBuff const&)>;
  FakeIface(Journal& j, int n, Maker make)
      : INet_Interface(pos_net::NET_IFACE_ETH),
        journal_(j),
        name_("iface" + std::to_string(n)),
        make_(std::move(make)) {
    ++journal_.ifaces_alive;
    journal_.Add("make " + name_);
  }
  ~FakeIface() override {
    --journal_.ifaces_alive;
    journal_.Add("delete " + name_);
  }

 protected:
  // Configure, start and stop always succeed and the status is always up, so a connect fails only
  // through the modes or the link.
  int vConfigure(TlvBuff const&) override { return 0; }
  int vStart() override { return 0; }
  int vStop() override { return 0; }
  int vStatus() override { return pos_net::IFACE_UP; }
  pos_net::INet_Link* vGetLink(TlvBuff const& settings) override { return make_(settings); }

 private:
  Journal& journal_;
  std::string name_;
  Maker make_;
};

// A service whose interfaces are FakeIfaces handing out TrackedLinks.
class ScriptedService : public EcrCommunication {
 public:
  // kNoInterface makes GetIface return null, kThrows makes it throw, and kNoLink makes a FakeIface
  // whose vGetLink returns null.
  enum IfaceMode { kNormal, kNoInterface, kThrows, kNoLink };

  explicit ScriptedService(Journal& j) : journal_(j) {}

  IfaceMode mode = kNormal;
  // Applied to every new link before the service connects it.
  std::function<void(TrackedLink&)> prepare;
  TrackedLink* last_link = nullptr;  // valid until the journal says it is deleted

  // Every interface gets the next number, and the link it hands out carries the same number, so
  // events pair up as link1 with iface1.
  pos_net::INet_Interface* GetIface() override {
    if (mode == kNoInterface) return nullptr;
    if (mode == kThrows) throw std::runtime_error("boom");
    const int n = ++made_;
    // The callback reads mode when the link is asked for, not when the interface is made. It
    // records the settings even in kNoLink mode.
    return new FakeIface(journal_, n, [this, n](TlvBuff const& settings) -> pos_net::INet_Link* {
      journal_.settings.push_back(settings);
      if (mode == kNoLink) return nullptr;
      journal_.Add("make link" + std::to_string(n));
      last_link = new TrackedLink(journal_, n);
      // prepare runs before the service connects the link, so scripted connect and send results
      // take effect on first use.
      if (prepare) prepare(*last_link);
      return last_link;
    });
  }

 private:
  Journal& journal_;
  int made_ = 0;
};

// ---------------------------------------------------------------------------

TEST(EcrCommunicationTest, RepliesWithoutAUsableRequest) {
  Journal journal;
  ScriptedService svc(journal);
  // The result element holding -1 as four bytes, shared by every failure frame below.
  const std::string fail = Tlv(tag::Result, Hex("FF FF FF FF"));
  const std::string no_id = fail + Tlv(tag::LinkErrorText, "no link id tag");
  const struct {
    Request request;
    unsigned char command;
    std::string elements;  // between the sequence and the class
  } cases[] = {
      {Request::WithoutCommand(), 0, fail + Tlv(tag::LinkErrorText, "not supported command: 0")},
      {Request(5).Id(1), 5, fail + Tlv(tag::LinkErrorText, "not supported command: 5")},
      {Request(6).Id(1), 6, fail + Tlv(tag::LinkErrorText, "not supported command: 6")},
      {Request(linkreq::ProxyStep).Id(1), 7,
       fail + Tlv(tag::LinkErrorText, "not supported command: 7")},
      {Request(linkreq::Connect).Host("127.0.0.1").Port("1"), 1, no_id},
      {Request(linkreq::Disconnect), 2, no_id},
      // A send always reports its count, first.
      {Request(linkreq::Send).Data("abc"), 3, Tlv(tag::LinkDataLength, Hex("00000000")) + no_id},
      {Request(linkreq::Receive).Wanted(4), 4, no_id},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    // Compares the whole reply: for a send, the zero count comes before the result and the error
    // text.
    EXPECT_EQ(test_support::ToHex(Frame(c.elements, c.command)), Exec(svc, c.request).hex());
  }
  // No request here got as far as asking for an interface.
  EXPECT_TRUE(journal.events.empty());  // nothing was made
}

TEST(EcrCommunicationTest, ConnectBuildsTheLinkSettings) {
  const struct {
    bool has_timeout;
    int timeout;
    const char* record_timeout;  // null: no time-out element
  } cases[] = {
      {false, 0, nullptr}, {true, -1, nullptr}, {true, -500, nullptr},
      {true, 0, "0"},      {true, 250, "250"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.has_timeout ? std::to_string(c.timeout) : "absent");
    Journal journal;
    ScriptedService svc(journal);
    Request request(linkreq::Connect);
    request.Id(3).Host("10.1.2.3").Port("4711");
    if (c.has_timeout) request.Timeout(c.timeout);
    ASSERT_EQ(linkreq::Ok, Exec(svc, request).result());

    ASSERT_EQ(1u, journal.settings.size());
    TlvBuff const& rec = journal.settings[0];
    std::vector<uint32_t> order;
    // The settings record's elements must come in a fixed order: protocol, host, port, then the
    // optional time-out.
    for (tag_iterator it = rec.iterator(); it.next();) order.push_back(it->tag);
    std::vector<uint32_t> expected = {pos_net::LINK_TAG_PROTOCOL, pos_net::LINK_TAG_HOST,
                                      pos_net::LINK_TAG_PORT};
    if (c.record_timeout) expected.push_back(pos_net::LINK_TAG_TIMEOUT);
    EXPECT_EQ(expected, order);
    EXPECT_EQ("TCP", rec.get(pos_net::LINK_TAG_PROTOCOL).value<std::string>(""));
    EXPECT_EQ("10.1.2.3", rec.get(pos_net::LINK_TAG_HOST).value<std::string>(""));
    EXPECT_EQ("4711", rec.get(pos_net::LINK_TAG_PORT).value<std::string>(""));
    if (c.record_timeout) {
      EXPECT_EQ(c.record_timeout, rec.get(pos_net::LINK_TAG_TIMEOUT).value<std::string>(""));
    }
  }
}

TEST(EcrCommunicationTest, SendAndReceiveTimeOutsReachTheLink) {
  ScopedLogCapture log(tracelog::LEVEL_TRACE);
  const struct {
    const char* name;
    // A two-byte value is taken as absent and uses the default, and the trace log notes the length
    // mismatch. A four-byte little-endian value is used as it is: 25 00 00 00 gives 37.
    std::string timeout;  // raw 0x1F31 value; empty: absent
    int expected;
  } cases[] = {
      {"absent", "", pos_ecr::default_timeout},
      {"two bytes", Hex("25 00"), pos_ecr::default_timeout},
      {"37", Hex("25 00 00 00"), 37},
      {"0", Hex("00 00 00 00"), 0},
      {"-1", Hex("FF FF FF FF"), -1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    ScriptedService svc(journal);
    // The scripted link connects without a host or port, so the id is enough.
    ASSERT_EQ(linkreq::Ok, Exec(svc, Request(linkreq::Connect).Id(1)).result());
    Request send = Send(1, "abc");
    Request recv(linkreq::Receive);
    recv.Id(1).Wanted(5);
    if (!c.timeout.empty()) {
      send.Raw(tag::LinkTimeout, c.timeout);
      recv.Raw(tag::LinkTimeout, c.timeout);
    }
    EXPECT_EQ(linkreq::Ok, Exec(svc, send).result());
    EXPECT_EQ(linkreq::Ok, Exec(svc, recv).result());  // nothing waiting: 0 bytes, no failure
    // Each link records the time-out of every send and receive, one entry per call here.
    EXPECT_EQ(std::vector<int>{c.expected}, svc.last_link->send_timeouts);
    EXPECT_EQ(std::vector<int>{c.expected}, svc.last_link->receive_timeouts);
  }
  EXPECT_TRUE(log.Contains("Tag 00001F31 requested len (4) not equal current (2)"));
}

TEST(EcrCommunicationTest, CommandFailuresAndTheirTexts) {
  Journal journal;
  ScriptedService svc(journal);
  // The new link's send is scripted to report only 3 bytes, which the short-send case hits with
  // its 10 bytes.
  svc.prepare = [](TrackedLink& link) { link.ScriptSend(pos_net::NET_ERR_TIMEOUT, 3); };
  ASSERT_EQ(linkreq::Ok, Exec(svc, Request(linkreq::Connect).Id(1)).result());

  const struct {
    const char* name;
    Request request;
    std::string error;
    // Send failures still report a count (0 before the link is reached, 3 for the short send),
    // while a receive reports none.
    int sent;  // 99: no 0x1F35 expected
  } cases[] = {
      {"unknown id", Send(2, "x"), "no link", 0},
      {"receive on unknown id", Recv(2, 5, 0), "no link", 99},
      {"no send data", Request(linkreq::Send).Id(1), "no send data", 0},
      {"no wanted length", Request(linkreq::Receive).Id(1), "no recv data length", 99},
      {"short send", Send(1, "0123456789"), "send data length not equal base size: 3!=10", 3},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = Exec(svc, c.request);
    EXPECT_EQ(linkreq::Failed, r.result());
    EXPECT_EQ(c.error, r.error());
    EXPECT_EQ(c.sent, r.sent());
    EXPECT_FALSE(r.has(tag::LinkData));
  }

  // An empty send reaches the link and succeeds with 0 bytes; the success
  // carries no error text although the last one is kept.
  Reply ok = Exec(svc, Send(1, ""));
  EXPECT_EQ(linkreq::Ok, ok.result());
  EXPECT_EQ(0, ok.sent());
  EXPECT_FALSE(ok.has(tag::LinkErrorText));
  // GetLastError still holds the text of the short send that failed earlier.
  EXPECT_EQ("send data length not equal base size: 3!=10", svc.GetLastError());
  EXPECT_EQ(1, journal.links_alive);  // failures touched no entry
}

TEST(EcrCommunicationTest, FailedConnectKeepsTheUnconnectedLinkUntilClosed) {
  ScopedLogCapture log(tracelog::LEVEL_ERROR);
  Journal journal;
  ScriptedService svc(journal);
  // Every new link's connect is scripted to fail.
  svc.prepare = [](TrackedLink& link) { link.ScriptConnect(pos_net::NET_ERR_REFUSED); };

  Reply r = Exec(svc, Request(linkreq::Connect).Id(4));
  EXPECT_EQ(linkreq::ConnectFailed, r.result());
  EXPECT_EQ("connection fail: -1603", r.error());
  EXPECT_TRUE(log.Contains("EcrCommunication: Connect: connection fail: -1603"));
  // The failed link stays in its entry, unconnected: later sends and receives say "not connected"
  // rather than "no link".
  EXPECT_EQ(1, journal.links_alive);

  EXPECT_EQ("not connected", Exec(svc, Send(4, "x")).error());
  EXPECT_EQ("not connected", Exec(svc, Recv(4, 1, 0)).error());
  // Closing removes the entry and deletes both the link and its interface.
  EXPECT_EQ(linkreq::Ok, Exec(svc, Close(4)).result());
  EXPECT_EQ(0, journal.links_alive);
  EXPECT_EQ(0, journal.ifaces_alive);
  // A close on an id that has no entry still succeeds.
  EXPECT_EQ(linkreq::Ok, Exec(svc, Close(4)).result());  // an id without entry
}

TEST(EcrCommunicationTest, ReconnectUnderAnIdClosesTheOldLinkFirst) {
  Journal journal;
  ScriptedService svc(journal);
  ASSERT_EQ(linkreq::Ok, Exec(svc, Request(linkreq::Connect).Id(1)).result());
  svc.prepare = [](TrackedLink& link) { link.ScriptConnect(pos_net::NET_ERR_TIMEOUT); };
  EXPECT_EQ(linkreq::ConnectFailed, Exec(svc, Request(linkreq::Connect).Id(1)).result());
  const std::vector<std::string> expected = {"make iface1",  "make link1",    "disconnect link1",
                                             "delete link1", "delete iface1", "make iface2",
                                             "make link2"};
  // The old link is disconnected and deleted, then its interface is deleted, all before the new
  // interface is made. Only then is the new link made and its connect attempted.
  EXPECT_EQ(expected, journal.events);
}

// Links open at once are bounded: one more connect is refused and makes
// nothing; a reconnect under an id in use, or a connect after a close, is not.
TEST(EcrCommunicationTest, AtMostSixteenLinksAtOnce) {
  Journal journal;
  ScriptedService svc(journal);
  for (unsigned int id = 1; id <= pos_ecr::kMaxLinks; ++id)
    ASSERT_EQ(linkreq::Ok, Exec(svc, Request(linkreq::Connect).Id(id)).result());
  // The seventeenth distinct id is refused, and the next line shows it left no entry.
  Reply r = Exec(svc, Request(linkreq::Connect).Id(100));
  EXPECT_EQ(linkreq::Failed, r.result());
  EXPECT_EQ("too many links", r.error());
  EXPECT_EQ("no link", Exec(svc, Send(100, "x")).error());
  EXPECT_EQ(16, journal.links_alive);
  EXPECT_EQ(16, journal.ifaces_alive);

  // At the limit, a reconnect under id 5 replaces its own entry. A close frees a slot, so id 100
  // can then connect.
  EXPECT_EQ(linkreq::Ok, Exec(svc, Request(linkreq::Connect).Id(5)).result());
  EXPECT_EQ(linkreq::Ok, Exec(svc, Close(3)).result());
  EXPECT_EQ(linkreq::Ok, Exec(svc, Request(linkreq::Connect).Id(100)).result());
  EXPECT_EQ(16, journal.links_alive);
}

TEST(EcrCommunicationTest, DestructionDeletesEverythingWithoutDisconnecting) {
  Journal journal;
  {
    ScriptedService svc(journal);
    for (unsigned int id : {9u, 2u, 5u})
      ASSERT_EQ(linkreq::Ok, Exec(svc, Request(linkreq::Connect).Id(id)).result());
    // Events from the connects are dropped so that only the destruction events are compared.
    journal.events.clear();
  }
  // Ascending ids: 2 was made second, 5 third, 9 first.
  const std::vector<std::string> expected = {"delete link2",  "delete iface2", "delete link3",
                                             "delete iface3", "delete link1",  "delete iface1"};
  // Each link is deleted before its interface, and no disconnect event appears.
  EXPECT_EQ(expected, journal.events);
}

// An interface that gives no link leaves an entry with an interface only:
// nothing may use its missing link, and the interface is still deleted.
TEST(EcrCommunicationTest, EntryWithAnInterfaceButNoLink) {
  Journal journal;
  {
    ScriptedService svc(journal);
    svc.mode = ScriptedService::kNoLink;
    for (unsigned int id : {1u, 2u}) {
      Reply r = Exec(svc, Request(linkreq::Connect).Id(id));
      EXPECT_EQ(linkreq::Failed, r.result());
      EXPECT_EQ("no link", r.error());
    }
    EXPECT_EQ(2, journal.ifaces_alive);

    Reply sent = Exec(svc, Send(1, "abc"));
    EXPECT_EQ(linkreq::Failed, sent.result());
    EXPECT_EQ("no link", sent.error());
    // A send to the entry without a link still reports a count of 0.
    EXPECT_EQ(0, sent.sent());
    EXPECT_EQ("no link", Exec(svc, Recv(1, 10, 0)).error());

    EXPECT_EQ(linkreq::Ok, Exec(svc, Close(1)).result());
    // Closing the entry deletes its interface even though it never got a link.
    EXPECT_EQ(1, journal.ifaces_alive);
  }
  EXPECT_EQ(0, journal.ifaces_alive);
}

TEST(EcrCommunicationTest, InterfaceFailures) {
  ScopedLogCapture log(tracelog::LEVEL_ERROR);
  const struct {
    ScriptedService::IfaceMode mode;
    const char* error;
    const char* line;
  } cases[] = {
      {ScriptedService::kNoInterface, "DHCP interface not created",
       "EcrCommunication: Connect: DHCP interface not created"},
      {ScriptedService::kThrows, "exception", "EcrCommunication: Connect: exception"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.error);
    Journal journal;
    ScriptedService svc(journal);
    svc.mode = c.mode;
    Reply r = Exec(svc, Request(linkreq::Connect).Id(1));
    EXPECT_EQ(linkreq::Failed, r.result());
    EXPECT_EQ(c.error, r.error());
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_EQ("no link", Exec(svc, Send(1, "x")).error());  // no entry was made
  }
}

// ---------------------------------------------------------------------------
// Real links to hosts on 127.0.0.1.

using test_support::BusyLimitMs;
using test_support::MsSince;

// A receive's wait for bytes that the host sends at once (10 ms units): only
// a fault reaches it.
constexpr int kPatient = test_support::kEventMs / 10;

// Waits (bounded) until the counter passes n.
void AwaitCount(std::atomic<int> const& counter, int n) {
  test_support::WaitUntil([&] { return counter.load() > n; });
  // WaitUntil gives up after its bound; the assertion then fails the test instead of letting it go
  // on with too few bytes written.
  ASSERT_GT(counter.load(), n);
}

TEST(EcrCommunicationHostTest, ConversationWithAHost) {
  ScopedLogCapture log(tracelog::LEVEL_DEBUG);
  std::atomic<bool> closed{false};
  // The host reads up to 5 bytes, sends them back upper-cased, then records whether the engine
  // closed its end.
  LoopbackHost host([&](test_support::Socket fd, int) {
    std::string request = test_support::ReadUpTo(fd, 5);
    for (char& ch : request) ch = static_cast<char>(toupper(ch));
    test_support::WriteAll(fd, request);
    closed = test_support::WaitPeerClosed(fd);
  });
  EcrCommunication svc;

  Reply c = Exec(svc, Connect(1, host.port()));
  EXPECT_EQ(linkreq::Ok, c.result());
  // A successful connect's reply has no error text, just the result between the sequence and the
  // class.
  EXPECT_EQ(
      (std::vector<uint32_t>{tag::Sequence, tag::Result, tag::CommandClass, tag::LinkCommand}),
      c.tags());
  EXPECT_TRUE(
      log.Contains("EcrCommunication: Connect: [127.0.0.1] [" + host.PortText() + "] [-1]"));

  Reply s = Exec(svc, Send(1, "hello"));
  // The count 5 goes out as four little-endian bytes, before the result.
  EXPECT_EQ(test_support::ToHex(
                Frame(Tlv(tag::LinkDataLength, Hex("05000000")) + Tlv(tag::Result, Hex("00000000")),
                      linkreq::Send)),
            s.hex());

  Reply r = Exec(svc, Recv(1, 5, kPatient));
  EXPECT_EQ(linkreq::Ok, r.result());
  EXPECT_EQ("HELLO", r.data());
  // In a receive reply the data comes before the result.
  EXPECT_EQ((std::vector<uint32_t>{tag::Sequence, tag::LinkData, tag::Result, tag::CommandClass,
                                   tag::LinkCommand}),
            r.tags());

  EXPECT_EQ(linkreq::Ok, Exec(svc, Close(1)).result());
  host.JoinScripts();
  // The close reached the host as a peer close.
  EXPECT_TRUE(closed);
  EXPECT_EQ("no link", Exec(svc, Send(1, "x")).error());
}

// The count equals what was wanted and that is below 10240: whatever else is
// already waiting comes along, up to 10240 bytes in all.
TEST(EcrCommunicationHostTest, ReceiveTakesWhatIsAlreadyWaiting) {
  const struct {
    unsigned int wanted;
    size_t waiting;
    size_t expected;
  } cases[] = {
      {100, 150, 150},       {0, 40, 40},           {10239, 10300, 10240},
      {10240, 10300, 10240}, {20000, 25000, 20000}, {100, 100, 100},
  };
  std::atomic<int> written{0};
  LoopbackHost host([&](test_support::Socket fd, int n) {
    // The host numbers its connections, so connection n writes case n's bytes.
    const size_t waiting = cases[n].waiting;
    std::string bytes;
    for (size_t i = 0; i < waiting; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    test_support::WriteAll(fd, bytes);
    ++written;
    test_support::WaitPeerClosed(fd);
  });
  EcrCommunication svc;
  int n = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.wanted);
    // Connecting id 1 again closes the previous case's link first, so every case has a fresh host
    // connection.
    ASSERT_EQ(linkreq::Ok, Exec(svc, Connect(1, host.port())).result());
    // Waits until the host has written everything, so all of its bytes are already waiting when
    // the receive starts.
    AwaitCount(written, n++);
    Reply r = Exec(svc, Recv(1, c.wanted, kPatient));
    EXPECT_EQ(linkreq::Ok, r.result());
    EXPECT_EQ(c.expected, r.data().size());
    EXPECT_EQ(std::string("abcdefgh").substr(0, std::min<size_t>(8, c.expected)),
              r.data().substr(0, 8));
  }
}

TEST(EcrCommunicationHostTest, TimeOuts) {
  std::atomic<int> written{0};
  LoopbackHost host([&](test_support::Socket fd, int) {
    test_support::WriteAll(fd, std::string(30, 'x'));
    ++written;
    test_support::WaitPeerClosed(fd);
  });
  EcrCommunication svc;
  ASSERT_EQ(linkreq::Ok, Exec(svc, Connect(1, host.port())).result());
  AwaitCount(written, 0);

  // Fewer bytes than wanted within the time-out: no failure.
  auto start = std::chrono::steady_clock::now();
  // Time-outs count in 10 ms units, so 20 allows 200 ms; the check allows some slack below that.
  Reply part = Exec(svc, Recv(1, 100, 20));
  EXPECT_GE(MsSince(start), 150);
  EXPECT_EQ(linkreq::Ok, part.result());
  EXPECT_EQ(std::string(30, 'x'), part.data());

  // Nothing at all: an empty 0x1F33.
  start = std::chrono::steady_clock::now();
  // 10 units, about 100 ms, with nothing waiting: the reply still carries an empty data element.
  Reply none = Exec(svc, Recv(1, 10, 10));
  EXPECT_GE(MsSince(start), 70);
  EXPECT_EQ(linkreq::Ok, none.result());
  EXPECT_TRUE(none.has(tag::LinkData));
  EXPECT_EQ("", none.data());

  // A host whose accept queue is full never answers the connect: the
  // request's time-out bounds it.
  test_support::Socket full = test_support::ListenLoopback(0, 0);
  ASSERT_NE(test_support::kNoSocket, full);
  const uint16_t full_port = test_support::SocketPort(full);
  // The filler connection occupies the listener's queue, so the next connect gets no answer.
  test_support::Socket filler = test_support::ConnectLoopback(full_port);
  ASSERT_NE(test_support::kNoSocket, filler);

  start = std::chrono::steady_clock::now();
  Request slow = Connect(2, full_port);
  // 30 units, about 300 ms, which is why the elapsed time must be at least 250 and under the
  // busy-adjusted 300.
  slow.Timeout(30);
  Reply late = Exec(svc, slow);
  const long elapsed = MsSince(start);
  EXPECT_EQ(linkreq::ConnectFailed, late.result());
  EXPECT_EQ("connection fail: -1004", late.error());
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, BusyLimitMs(300));  // not the link's default 15 s
  test_support::CloseSocket(filler);
  test_support::CloseSocket(full);
}

TEST(EcrCommunicationHostTest, RefusedConnect) {
  // Skipped where open handles cannot be counted. Otherwise the count must be back to where it was
  // after the refused connect and the close.
  if (const char* why = test_support::NoHandleCount()) GTEST_SKIP() << why;
  const size_t fds = test_support::OpenHandles();
  EcrCommunication svc;
  Reply r = Exec(svc, Connect(1, test_support::UnusedPort()));
  EXPECT_EQ(linkreq::ConnectFailed, r.result());
  EXPECT_EQ("connection fail: -1602", r.error());
  EXPECT_EQ("not connected", Exec(svc, Send(1, "x")).error());
  EXPECT_EQ(linkreq::Ok, Exec(svc, Close(1)).result());
  EXPECT_EQ(fds, test_support::OpenHandles());
}

// A wanted length near 4 GiB costs only what arrives: the link's data ends
// with the host's close, and the link is then no longer connected.
TEST(EcrCommunicationHostTest, HugeWantedLengthGrowsWithWhatArrives) {
  ScopedLogCapture log(tracelog::LEVEL_DEBUG);
  std::atomic<int> written{0};
  // This host does not wait for the peer to close, so the 70000 bytes end with the host's close.
  LoopbackHost host([&](test_support::Socket fd, int) {
    test_support::WriteAll(fd, std::string(70000, 'z'));
    ++written;
  });
  EcrCommunication svc;
  ASSERT_EQ(linkreq::Ok, Exec(svc, Connect(1, host.port())).result());
  AwaitCount(written, 0);

  // Reads the process's peak resident size in kB from /proc. The growth must stay under 256 MiB
  // even though the wanted length is near 4 GiB.
  auto peak_kb = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return 0L;
  };
  const long before = peak_kb();
  Reply r = Exec(svc, Recv(1, 0xFFFFFFFFu, 200));
  EXPECT_LT(peak_kb() - before, 256L * 1024);
  EXPECT_EQ(linkreq::Ok, r.result());
  EXPECT_EQ(std::string(70000, 'z'), r.data());
  EXPECT_TRUE(log.Contains("EcrCommunication: Recv: wait length: [-1] [200]"));
  // After the host's close the link no longer counts as connected.
  EXPECT_EQ("not connected", Exec(svc, Send(1, "x")).error());
}

// A host that streams more than a receive may hand back: 1 MiB per receive,
// the rest for the next one.
TEST(EcrCommunicationHostTest, ReceiveHandsBackAtMostOneMebibyte) {
  const std::string stream(pos_ecr::kMaxReceiveBytes + 300000, 'q');
  std::atomic<int> written{0};
  LoopbackHost host([&](test_support::Socket fd, int) {
    test_support::WriteAll(fd, stream);
    ++written;
    test_support::WaitPeerClosed(fd);
  });
  EcrCommunication svc;
  ASSERT_EQ(linkreq::Ok, Exec(svc, Connect(1, host.port())).result());
  Reply first = Exec(svc, Recv(1, 0xFFFFFFFFu, kPatient));
  EXPECT_EQ(linkreq::Ok, first.result());
  // The first receive returns exactly the limit even though more may already have arrived.
  EXPECT_EQ(pos_ecr::kMaxReceiveBytes, first.data().size());
  // The rest is only sure to have been sent after the host's write returns, so the second receive
  // waits for that first.
  AwaitCount(written, 0);
  Reply rest = Exec(svc, Recv(1, 0xFFFFFFFFu, 50));
  EXPECT_EQ(linkreq::Ok, rest.result());
  EXPECT_EQ(300000u, rest.data().size());
}

// Many links in one operation, each with its own host connection; those left
// open are closed when the service goes, and no descriptor is left behind.
TEST(EcrCommunicationHostTest, ManyLinksAndLinksLeftOpen) {
  std::atomic<int> closed{0};
  LoopbackHost host([&](test_support::Socket fd, int) {
    std::string request = test_support::ReadUpTo(fd, 6);
    test_support::WriteAll(fd, "re:" + request);
    if (test_support::WaitPeerClosed(fd)) ++closed;
  });
  if (const char* why = test_support::NoHandleCount()) GTEST_SKIP() << why;
  const size_t fds = test_support::OpenHandles();
  // The ids include values above 16 bits and the highest unsigned value, so ids are used as given.
  // Each id's message is its last six digits: 70000 gives "070000".
  const unsigned int ids[] = {1, 2, 3, 70000, 0xFFFFFFFFu};
  auto message = [](unsigned int id) {
    char text[7];
    std::snprintf(text, sizeof(text), "%06u", id % 1000000);
    return std::string(text);
  };
  {
    EcrCommunication svc;
    for (unsigned int id : ids)
      ASSERT_EQ(linkreq::Ok, Exec(svc, Connect(id, host.port())).result());
    for (unsigned int id : ids) ASSERT_EQ(linkreq::Ok, Exec(svc, Send(id, message(id))).result());
    // Receives run in reverse order to show each link keeps its own host's reply of 9 bytes, "re:"
    // plus six digits.
    for (int i = 4; i >= 0; --i) {
      Reply r = Exec(svc, Recv(ids[i], 9, kPatient));
      EXPECT_EQ("re:" + message(ids[i]), r.data());
    }
    EXPECT_EQ(linkreq::Ok, Exec(svc, Close(2)).result());
    // The four links still open hold handles until the service is destroyed.
    EXPECT_GT(test_support::OpenHandles(), fds);
  }
  host.JoinScripts();
  // Every link, the one closed early and the four closed at destruction, reached its host as a
  // peer close, and the handle count is back to the start.
  EXPECT_EQ(5, closed.load());
  EXPECT_EQ(fds, test_support::OpenHandles());
}

}  // namespace
