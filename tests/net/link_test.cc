// Base link rules (status machine, last error, IsFatal) on the scripted link.
#include <gtest/gtest.h>

#include <string>

#include "net/Net_Link.h"
#include "support/scripted_link.h"

using namespace pos_net;
using test_support::ScriptedLink;

namespace {

// One row of the Connect table: the status forced before the call, what the scripted hook does,
// and the expected result, status and number of hook calls afterwards.
struct ConnectCase {
  const char* name;
  int status_before;
  int hook_error;   // last error the hook sets
  int hook_result;  // what the hook returns
  int expect_result;
  int expect_status;
  int expect_hook_calls;
};

// The rows pin Connect's rules: the hook runs only from LINK_CONFIGURED or LINK_DISCONNECTED, a
// link that is already connected returns 0 without calling it, and any other status gives
// NET_ERR_NOT_CONNECTED. When the hook fails, the status stays where it was. A non-zero last error
// from the hook wins over a hook result of 0. A negative hook result with no error is passed on as
// it is (-1603), while a positive one is reported as NET_ERR_IO.
TEST(LinkTest, ConnectFollowsStatusAndHookOutcome) {
  const ConnectCase cases[] = {
      {"configured, hook succeeds", LINK_CONFIGURED, 0, 0, 0, LINK_CONNECTED, 1},
      {"disconnected, hook succeeds", LINK_DISCONNECTED, 0, 0, 0, LINK_CONNECTED, 1},
      {"already connected", LINK_CONNECTED, -1602, -1602, 0, LINK_CONNECTED, 0},
      {"unconfigured", LINK_UNCONFIGURED, 0, 0, NET_ERR_NOT_CONNECTED, LINK_UNCONFIGURED, 0},
      {"unknown status", 7, 0, 0, NET_ERR_NOT_CONNECTED, 7, 0},
      {"hook sets an error", LINK_CONFIGURED, NET_ERR_CONNECT, NET_ERR_CONNECT, NET_ERR_CONNECT,
       LINK_CONFIGURED, 1},
      {"hook times out", LINK_CONFIGURED, NET_ERR_TIMEOUT, NET_ERR_TIMEOUT, NET_ERR_TIMEOUT,
       LINK_CONFIGURED, 1},
      // A failing hook that forgot to set the last error is still a failure.
      {"hook fails silently, negative", LINK_CONFIGURED, 0, -1603, -1603, LINK_CONFIGURED, 1},
      {"hook fails silently, positive", LINK_CONFIGURED, 0, 1, NET_ERR_IO, LINK_CONFIGURED, 1},
      {"hook returns 0 but sets an error", LINK_CONFIGURED, NET_ERR_NO_SOCKET, 0, NET_ERR_NO_SOCKET,
       LINK_CONFIGURED, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    link.ForceStatus(c.status_before);
    // A stale last error is seeded first, so each row proves that Connect overwrites it with its
    // own result, including 0 on success.
    link.ForceLastError(-1000);
    link.ScriptConnect(c.hook_error, c.hook_result);
    EXPECT_EQ(c.expect_result, link.Connect());
    // Connect's result and the last error left behind are always the same value.
    EXPECT_EQ(c.expect_result, link.GetLastError());
    EXPECT_EQ(c.expect_status, link.GetLinkStatus());
    EXPECT_EQ(c.expect_hook_calls, link.connect_calls);
  }
}

// On a link that is not connected, Send and Receive return NET_ERR_IO but leave
// NET_ERR_NOT_CONNECTED as the last error, and the status check comes before any hook.
TEST(LinkTest, SendAndReceiveNeedAConnectedLink) {
  for (int status : {LINK_UNCONFIGURED, LINK_CONFIGURED, LINK_DISCONNECTED}) {
    SCOPED_TRACE(status);
    ScriptedLink link;
    link.ForceStatus(status);
    // Input is queued so that a Receive that got past the check would find bytes; the zero
    // hook-call count shows it never did.
    link.Feed("abc");
    char buf[3];
    EXPECT_EQ(NET_ERR_IO, link.Send("x", 1, 10));
    EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
    EXPECT_EQ(NET_ERR_IO, link.Receive(buf, sizeof(buf), 10));
    EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
    EXPECT_EQ(0, link.send_calls + link.receive_calls);
    EXPECT_EQ("", link.Output());
  }
}

// Disconnect runs its hook only from LINK_CONNECTED. The hook's error becomes the result, but the
// status drops to LINK_DISCONNECTED either way, and a later Connect may bring the link back up.
TEST(LinkTest, DisconnectOnlyFromConnected) {
  ScriptedLink link;
  // A fresh scripted link is not connected; the final count of one disconnect hook call shows this
  // call never reached the hook.
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.Disconnect());
  ASSERT_EQ(0, link.Connect());
  link.ScriptDisconnect(NET_ERR_NOT_CONNECTED);
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.Disconnect());  // the hook's error is the result
  EXPECT_EQ(LINK_DISCONNECTED, link.GetLinkStatus());   // but the link is down anyway
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.Disconnect());
  EXPECT_EQ(1, link.disconnect_calls);
  EXPECT_EQ(0, link.Connect());  // this link allows a new connection
  EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());
}

// Only NET_ERR_CONN_LOST from a send or receive step makes the base link call the disconnect hook
// and drop to LINK_DISCONNECTED. Time-outs, I/O errors and refusals leave it connected. In every
// case the byte count the step moved is still returned.
TEST(LinkTest, ConnectionLostDisconnectsAndKeepsTheReason) {
  struct Case {
    const char* name;
    bool send;
    int step_error;
    int expect_status;
    int expect_disconnects;
  };
  const Case cases[] = {
      {"send lost", true, NET_ERR_CONN_LOST, LINK_DISCONNECTED, 1},
      {"receive lost", false, NET_ERR_CONN_LOST, LINK_DISCONNECTED, 1},
      {"send timed out", true, NET_ERR_TIMEOUT, LINK_CONNECTED, 0},
      {"receive failed", false, NET_ERR_IO, LINK_CONNECTED, 0},
      {"send refused", true, NET_ERR_REFUSED, LINK_CONNECTED, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    ASSERT_EQ(0, link.Connect());
    link.Feed("abcdef");
    char buf[6];
    int n;
    if (c.send) {
      // The scripted step moves 2 of the 6 bytes, then ends with the row's error.
      link.ScriptSend(c.step_error, 2);
      n = link.Send("abcdef", 6, 10);
    } else {
      link.ScriptReceive(c.step_error, 2);
      n = link.Receive(buf, sizeof(buf), 10);
    }
    EXPECT_EQ(2, n);  // the bytes moved before the end
    // The disconnect hook succeeds (0), yet the loss stays the reason.
    EXPECT_EQ(c.step_error, link.GetLastError());
    EXPECT_EQ(c.expect_status, link.GetLinkStatus());
    EXPECT_EQ(c.expect_disconnects, link.disconnect_calls);
  }
}

// IsFatal is false only for 0 and NET_ERR_TIMEOUT; every other value, including one outside the
// named codes such as -1, counts as fatal.
TEST(LinkTest, IsFatalForEveryErrorButTimeout) {
  const struct {
    int error;
    bool fatal;
  } cases[] = {
      {0, false},
      {NET_ERR_TIMEOUT, false},
      {NET_ERR_IO, true},
      {NET_ERR_CONN_LOST, true},
      {NET_ERR_NOT_CONNECTED, true},
      {NET_ERR_SOCKET, true},
      {-1, true},
  };
  for (auto const& c : cases) {
    ScriptedLink link;
    link.ForceLastError(c.error);
    EXPECT_EQ(c.fatal, link.IsFatal()) << c.error;
  }
}

// Buffer clearing and the packet size work on an unconfigured link, and none of these calls sets a
// last error.
TEST(LinkTest, BuffersAndPacketSizePassThrough) {
  ScriptedLink link(NET_LINK_RS232, false);  // no state check for these
  EXPECT_EQ(NET_LINK_RS232, link.GetLinkType());
  EXPECT_EQ(LINK_UNCONFIGURED, link.GetLinkStatus());
  link.Feed("stale");
  link.ClearReceiveBuffer();
  EXPECT_EQ(1, link.clear_receive_calls);
  // The clear reaches the hook once and drops the fed input.
  EXPECT_EQ("", link.Inbound());
  link.ClearSendBuffer();
  link.SetMaxPacketSize(512);
  EXPECT_EQ(512u, link.GetMaxPacketSize());
  EXPECT_EQ(0, link.GetLastError());
}

// The double's own contract, which transport tests rely on.
TEST(ScriptedLinkTest, ShortInputEndsWithoutWaiting) {
  ScriptedLink link;
  ASSERT_EQ(0, link.Connect());
  link.Feed("abc");
  char buf[8] = {};
  EXPECT_EQ(3, link.Receive(buf, 8, 1200));
  EXPECT_EQ(std::string("abc"), std::string(buf, 3));
  EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());
  EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());

  link.Feed("xy");
  link.ClosePeerWhenDrained();
  EXPECT_EQ(2, link.Receive(buf, 8, -1));
  EXPECT_EQ(NET_ERR_CONN_LOST, link.GetLastError());
  EXPECT_EQ(LINK_DISCONNECTED, link.GetLinkStatus());
  // Each Receive call records the time-out it was given, -1 included, in call order.
  EXPECT_EQ((std::vector<int>{1200, -1}), link.receive_timeouts);
}

// on_send sees the bytes of every send and may feed a reply. Output keeps what was sent; Inbound
// keeps what waits to be read.
TEST(ScriptedLinkTest, SendIsCapturedAndCanBeAnswered) {
  ScriptedLink link;
  ASSERT_EQ(0, link.Connect());
  link.on_send = [](ScriptedLink& l, std::string const& bytes) {
    if (bytes == "ping") l.Feed("pong");
  };
  EXPECT_EQ(4, link.Send("ping", 4, 5));
  EXPECT_EQ(0, link.GetLastError());
  EXPECT_EQ("ping", link.Output());
  EXPECT_EQ("pong", link.Inbound());
}

}  // namespace
