// The link service in whole operations: the terminal reaches its processing
// host through the register (a loopback host plays it), and the links it
// leaves open are closed when the operation ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "net/Net_Link.h"
#include "support/loopback_host.h"
#include "support/engine_fixture.h"
#include "support/scripted_terminal.h"
#include "support/timing.h"

namespace {

using test_support::LoopbackHost;
using test_support::Message;
using test_support::ScriptedTerminal;
using test_support::Tags;
using test_support::Terminal;
using test_support::Tlv;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace link = tillgate::link;

const char kRequest[] = "AUTH 4111******1111 12345 643";
const char kApproval[] = "APPROVED A7X9Q2";
// The links' time-out (10 ms units): the host answers long before it.
constexpr int kLinkTimeout = test_support::kEventMs / 10;

Tlv LinkRequest(unsigned command, uint32_t id) {
  return tillterm::Context(cls::Communication)
      .AddU8(tag::LinkCommand, command)
      .AddI32(tag::LinkId, id);
}

Tlv ConnectRequest(uint32_t id, std::string const& port) {
  return LinkRequest(link::Connect, id)
      .Add(pos_net::LINK_TAG_HOST, "127.0.0.1")
      .Add(pos_net::LINK_TAG_PORT, port)
      .AddI32(tag::LinkTimeout, kLinkTimeout);
}

Tlv SendRequest(uint32_t id, std::string const& data) {
  return LinkRequest(link::Send, id).Add(tag::LinkSendData, data);
}

Tlv ReceiveRequest(uint32_t id, uint32_t wanted) {
  return LinkRequest(link::Receive, id)
      .AddI32(tag::LinkWantedLength, wanted)
      .AddI32(tag::LinkTimeout, kLinkTimeout);
}

class LinkSessionTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::ofstream(dir_ + "cashier.ini") << "[Main]\n";
  }
};

// The main host refuses; the terminal falls back to the backup host under the
// same link id, sends the authorisation request, receives the approval (and
// the trailer the host sent with it), closes the link and delivers the result.
TEST_F(LinkSessionTest, PurchaseAuthorisedThroughAHost) {
  std::string host_got;
  std::atomic<bool> host_saw_close{false};
  LoopbackHost host([&](test_support::Socket fd, int) {
    host_got = test_support::ReadUpTo(fd, sizeof(kRequest) - 1);
    test_support::WriteAll(fd, std::string(kApproval) + "|END");
    host_saw_close = test_support::WaitPeerClosed(fd);
  });
  const std::string refused_port = std::to_string(test_support::UnusedPort());

  ScriptedTerminal term;
  tillgate::Cashier c;
  c.Set("connection", term.Connection().c_str(), -1);
  c.Set("amount", "12345", -1);
  c.Set("currency", "643", -1);
  Message refused, connected, sent, received, closed;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    refused = t.Exchange(ConnectRequest(9, refused_port));
    connected = t.Exchange(ConnectRequest(9, host.PortText()));
    sent = t.Exchange(SendRequest(9, kRequest));
    received = t.Exchange(ReceiveRequest(9, sizeof(kApproval) - 1));
    closed = t.Exchange(LinkRequest(link::Disconnect, 9));
    std::string answer = received.ctx.Get(tag::LinkData);
    t.SendResult(Tlv()
                     .AddI32(tag::ResponseCode, answer.compare(0, 9, "APPROVED ") == 0 ? 0 : 5)
                     .Add(tag::AuthCode, answer.substr(9, 6)));
    t.Close();
  });
  EXPECT_EQ(0, c.Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  host.JoinScripts();

  EXPECT_EQ(link::ConnectFailed, refused.Result());
  EXPECT_EQ(0u, refused.ctx.Get(tag::LinkErrorText).find("connection fail: "));
  const std::vector<uint32_t> plain_reply = {tag::Sequence, tag::Result, tag::CommandClass,
                                             tag::LinkCommand};
  EXPECT_EQ(plain_reply, Tags(connected));
  EXPECT_EQ(link::Ok, connected.Result());
  EXPECT_EQ(cls::Communication, connected.Class());
  EXPECT_EQ(link::Connect, connected.ctx.Unsigned(tag::LinkCommand));

  EXPECT_EQ((std::vector<uint32_t>{tag::Sequence, tag::LinkDataLength, tag::Result,
                                   tag::CommandClass, tag::LinkCommand}),
            Tags(sent));
  EXPECT_EQ(static_cast<long long>(sizeof(kRequest) - 1), sent.ctx.Signed(tag::LinkDataLength));
  EXPECT_EQ(kRequest, host_got);

  EXPECT_EQ(link::Ok, received.Result());
  EXPECT_EQ((std::vector<uint32_t>{tag::Sequence, tag::LinkData, tag::Result, tag::CommandClass,
                                   tag::LinkCommand}),
            Tags(received));
  // All that was wanted came, so what was already waiting comes with it.
  EXPECT_EQ(std::string(kApproval) + "|END", received.ctx.Get(tag::LinkData));

  EXPECT_EQ(plain_reply, Tags(closed));
  EXPECT_EQ(link::Ok, closed.Result());
  EXPECT_TRUE(host_saw_close);
  EXPECT_EQ(1, host.Accepted());

  EXPECT_EQ("0", Get(c, "response_code"));
  EXPECT_EQ("A7X9Q2", Get(c, "auth_code"));
}

// Links the terminal leaves open go when the operation ends, however it ends:
// the hosts see them closed, no descriptor stays open, and the next operation
// of the same engine knows none of their ids.
TEST_F(LinkSessionTest, LinksLeftOpenCloseWithTheOperation) {
  const size_t before = test_support::OpenHandles();
  {
    constexpr int kLinks = 3;
    std::atomic<int> closed_by_register{0};
    LoopbackHost host([&](test_support::Socket fd, int) {
      if (test_support::WaitPeerClosed(fd)) ++closed_by_register;
    });
    tillgate::Cashier c;
    for (bool closes : {true, false}) {
      SCOPED_TRACE(closes ? "closed session" : "dropped session");
      ScriptedTerminal term;
      c.Set("connection", term.Connection().c_str(), -1);
      std::vector<Message> connects;
      term.Start([&](Terminal& t) {
        t.Accept();
        t.ReceiveContext();
        for (uint32_t id = 1; id <= kLinks; ++id)
          connects.push_back(t.Exchange(ConnectRequest(id * 100, host.PortText())));
        if (closes) {
          t.Close();
        } else {
          t.Drop();
        }
      });
      c.Run(1);
      ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
      for (Message const& m : connects) EXPECT_EQ(link::Ok, m.Result());
      EXPECT_TRUE(host.WaitAccepted(closes ? kLinks : 2 * kLinks));
      host.JoinScripts();
    }
    EXPECT_EQ(2 * kLinks, host.Accepted());
    EXPECT_EQ(2 * kLinks, closed_by_register.load());

    ScriptedTerminal term;
    c.Set("connection", term.Connection().c_str(), -1);
    Message stale;
    term.Start([&](Terminal& t) {
      t.Accept();
      t.ReceiveContext();
      stale = t.Exchange(SendRequest(100, "late"));
      t.Close();
    });
    c.Run(1);
    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    EXPECT_EQ(link::Failed, stale.Result());
    EXPECT_EQ("no link", stale.ctx.Get(tag::LinkErrorText));
    EXPECT_EQ(0, stale.ctx.Signed(tag::LinkDataLength));
  }
  EXPECT_EQ(before, test_support::OpenHandles());
}

}  // namespace
