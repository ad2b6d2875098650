// TCP/IP link against a loopback peer (127.0.0.1 only) served from a thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkTCPIP.h"
#include "net/socket.h"
#include "support/platform.h"
#include "support/recording_log_writer.h"
#include "support/timing.h"

using namespace pos_net;

namespace {

const char kLoopback[] = "127.0.0.1";

using test_support::Socket;

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
uint16_t UnusedPort() {
  Socket s = test_support::BindLoopback();
  uint16_t port = test_support::SocketPort(s);
  test_support::CloseSocket(s);
  return port;
}

void SendText(Socket s, const char* text) {
  test_support::SendSocket(s, text, std::char_traits<char>::length(text));
}

// A stream peer listening on 127.0.0.1:<ephemeral>; Serve runs the script on
// the accepted socket in a thread of its own.
class LoopbackPeer {
 public:
  LoopbackPeer() {
    listen_socket_ = test_support::ListenLoopback(0, 1);
    EXPECT_NE(test_support::kNoSocket, listen_socket_);
    port_ = test_support::SocketPort(listen_socket_);
  }
  ~LoopbackPeer() {
    if (thread_.joinable()) thread_.join();
    test_support::CloseSocket(listen_socket_);
  }

  void Serve(std::function<void(Socket s)> script) {
    thread_ = std::thread([this, script] {
      Socket s = test_support::AcceptSocket(listen_socket_);
      if (s == test_support::kNoSocket) return;
      script(s);
      test_support::CloseSocket(s);
    });
  }
  void Join() { thread_.join(); }
  uint16_t port() const { return port_; }

 private:
  Socket listen_socket_;
  uint16_t port_;
  std::thread thread_;
};

std::string ReadExactly(Socket s, size_t n) {
  std::string got;
  char buf[256];
  while (got.size() < n) {
    int64_t r = test_support::ReceiveSocket(s, buf, std::min(sizeof(buf), n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

struct Settings {
  const char* host = kLoopback;
  std::string port = "0";
  const char* timeout = nullptr;
  const int* timeout_int = nullptr;
  const char* protocol = nullptr;
  bool server = false;
};

TlvBuff Record(Settings const& s) {
  TlvBuff rec;
  rec.set<std::string>(LINK_TAG_HOST, s.host);
  rec.set<std::string>(LINK_TAG_PORT, s.port);
  if (s.timeout) rec.set<std::string>(LINK_TAG_TIMEOUT, s.timeout);
  if (s.timeout_int) rec.set<int>(LINK_TAG_TIMEOUT_INT, *s.timeout_int);
  if (s.protocol) rec.set<std::string>(LINK_TAG_PROTOCOL, s.protocol);
  if (s.server) rec.set<unsigned char>(LINK_TAG_SERVER, '1');
  return rec;
}

// A wait for the peer that only a fault reaches, in the link's 10 ms units.
constexpr int kPatient = test_support::kEventMs / 10;
const std::string kPatientText = std::to_string(kPatient);

// The link's own connect and I/O waits are as patient: a call that waits
// them out where it should not stands out against any time-out it was given.
TlvBuff ClientRecord(uint16_t port) {
  Settings s;
  s.port = std::to_string(port);
  s.timeout = kPatientText.c_str();
  return Record(s);
}

using test_support::BusyLimitMs;
using test_support::MsSince;

TEST(LinkTcpipSettingsTest, TimeoutTexts) {
  const int fifty = 50, huge = 200000;
  const struct {
    const char* text;
    const int* integer;
    long connect_sec, connect_usec, io_sec, io_usec;
  } cases[] = {
      {"300", nullptr, 3, 0, 3, 0},
      {"250", nullptr, 2, 500000, 2, 500000},
      {"", nullptr, 15, 0, 15, 0},
      {nullptr, nullptr, 15, 0, 15, 0},
      {"0", nullptr, 15, 0, 15, 0},
      {"100000", nullptr, 15, 0, 15, 0},
      {"99999", nullptr, 999, 990000, 999, 990000},
      {"7", nullptr, 0, 70000, 0, 70000},
      // A negative text falls back to 15 s and never yields negative microseconds.
      {"-50", nullptr, 15, 0, 15, 0},
      {"-1", nullptr, 15, 0, 15, 0},
      {"300", &fifty, 3, 0, 0, 500000},
      {"300", &huge, 3, 0, 15, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(absent)");
    Settings s;
    s.timeout = c.text;
    s.timeout_int = c.integer;
    Net_LinkTCPIP link(Record(s));
    EXPECT_EQ(LINK_CONFIGURED, link.GetLinkStatus());
    EXPECT_EQ(c.connect_sec, link.GetConnectTimeout().sec);
    EXPECT_EQ(c.connect_usec, link.GetConnectTimeout().usec);
    EXPECT_EQ(c.io_sec, link.GetIoTimeout().sec);
    EXPECT_EQ(c.io_usec, link.GetIoTimeout().usec);
  }
}

TEST(LinkTcpipSettingsTest, AddressPortAndProtocol) {
  const struct {
    const char* host;
    const char* port;
    const char* protocol;
    int status;
    int error;
    int socket_type;
  } cases[] = {
      {kLoopback, "0", nullptr, LINK_CONFIGURED, 0, 1},
      {kLoopback, "65535", "TCP", LINK_CONFIGURED, 0, 1},
      {kLoopback, "1", "udp", LINK_CONFIGURED, 0, 2},
      {kLoopback, "1", "UDPX", LINK_CONFIGURED, 0, 2},
      {kLoopback, "1", "ud", LINK_CONFIGURED, 0, 1},
      {kLoopback, "1", "SCTP", LINK_CONFIGURED, 0, 1},
      {kLoopback, "65536", nullptr, LINK_UNCONFIGURED, NET_ERR_SETTINGS, 1},
      {kLoopback, "-1", nullptr, LINK_UNCONFIGURED, NET_ERR_SETTINGS, 1},
      {"localhost", "1", nullptr, LINK_UNCONFIGURED, NET_ERR_SETTINGS, 1},  // no name lookup
      {"", "1", nullptr, LINK_UNCONFIGURED, NET_ERR_SETTINGS, 1},
      {"255.255.255.255", "1", nullptr, LINK_UNCONFIGURED, NET_ERR_SETTINGS, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + c.port);
    Settings s;
    s.host = c.host;
    s.port = c.port;
    s.protocol = c.protocol;
    Net_LinkTCPIP link(Record(s));
    EXPECT_EQ(c.status, link.GetLinkStatus());
    EXPECT_EQ(c.error, link.GetLastError());
    EXPECT_EQ(c.socket_type, link.GetSocketType());
    EXPECT_EQ(NET_LINK_TCPIP, link.GetLinkType());
    EXPECT_EQ(65535u, link.GetMaxPacketSize());
    if (c.status == LINK_UNCONFIGURED) {
      EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.Connect());
    }
  }
}

TEST(LinkTcpipSettingsTest, UnconnectedLinkReleasesItsSocket) {
  if (const char* why = test_support::NoHandleCount()) GTEST_SKIP() << why;
  size_t before = test_support::OpenHandles();
  {
    Net_LinkTCPIP link(ClientRecord(1));
    EXPECT_EQ(before + 1, test_support::OpenHandles());  // the prepared socket
  }
  EXPECT_EQ(before, test_support::OpenHandles());
}

TEST(LinkTcpipSettingsTest, StreamSocketsSendSegmentsAtOnce) {
  // Created by the socket layer.
  ASSERT_EQ(0, sock::Startup());
  sock::Handle created = sock::Create(sock::kStream);
  ASSERT_NE(sock::kInvalid, created);
  EXPECT_TRUE(test_support::NoDelay(created));
  sock::Close(created);

  // Accepted by it, from a listener that does not have the option.
  Socket listener = test_support::ListenLoopback(0, 1);
  ASSERT_NE(test_support::kNoSocket, listener);
  ASSERT_FALSE(test_support::NoDelay(listener));
  Socket client = test_support::ConnectLoopback(test_support::SocketPort(listener));
  ASSERT_NE(test_support::kNoSocket, client);
  sock::Handle accepted = sock::Accept(listener);
  ASSERT_NE(sock::kInvalid, accepted);
  EXPECT_TRUE(test_support::NoDelay(accepted));
  sock::Close(accepted);
  test_support::CloseSocket(client);
  test_support::CloseSocket(listener);
  sock::Cleanup();
}

TEST(LinkTcpipTest, ConnectSendReceive) {
  LoopbackPeer peer;
  peer.Serve([](Socket fd) {
    std::string got = ReadExactly(fd, 5);
    test_support::SendSocket(fd, got.data(), got.size());  // echo
    ReadExactly(fd, 1);                                    // until the link closes
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
    ASSERT_EQ(0, link.Connect());
    auto texts = log.Texts();
    ASSERT_EQ(2u, texts.size());
    EXPECT_TRUE(std::regex_match(texts[0], std::regex("socket SO_SNDBUF = [0-9]+"))) << texts[0];
    EXPECT_TRUE(std::regex_match(texts[1], std::regex("socket SO_RCVBUF = [0-9]+"))) << texts[1];
  }
  EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());
  EXPECT_EQ(0, link.Connect());  // already connected

  EXPECT_EQ(5, link.Send("hello", 5, kPatient));
  EXPECT_EQ(0, link.GetLastError());
  char buf[5] = {};
  EXPECT_EQ(5, link.Receive(buf, sizeof(buf), -1));
  EXPECT_EQ("hello", std::string(buf, 5));
  EXPECT_EQ(0, link.GetLastError());

  EXPECT_EQ(0, link.Disconnect());
  EXPECT_EQ(LINK_DISCONNECTED, link.GetLinkStatus());
  EXPECT_EQ(NET_ERR_NO_SOCKET, link.Connect());  // a link connects once
  peer.Join();
}

TEST(LinkTcpipTest, ReceiveTimesOutAndStaysUsable) {
  LoopbackPeer peer;
  peer.Serve([](Socket fd) {
    ReadExactly(fd, 1);  // the go-ahead
    SendText(fd, "late");
    ReadExactly(fd, 1);
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  ASSERT_EQ(0, link.Connect());
  char buf[4] = {};
  for (int timeout : {5, 0}) {
    SCOPED_TRACE(timeout);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, link.Receive(buf, sizeof(buf), timeout));
    EXPECT_LT(MsSince(start), BusyLimitMs(timeout * 10));
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());
  }
  // A wait of 50 ms that expires is a time-out; with no wait at all the empty
  // queue is a socket failure, as the socket layer reports it.
  EXPECT_EQ(NET_ERR_SOCKET, link.GetLastError());
  EXPECT_EQ(0, link.Receive(buf, sizeof(buf), 5));
  EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());
  EXPECT_FALSE(link.IsFatal());

  ASSERT_EQ(1, link.Send("g", 1, kPatient));
  EXPECT_EQ(4, link.Receive(buf, sizeof(buf), kPatient));
  EXPECT_EQ("late", std::string(buf, 4));
  link.Disconnect();
  peer.Join();
}

TEST(LinkTcpipTest, PeerCloseEndsConnection) {
  LoopbackPeer peer;
  peer.Serve([](Socket fd) { SendText(fd, "abcd"); });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  ASSERT_EQ(0, link.Connect());
  char buf[10];
  EXPECT_EQ(4, link.Receive(buf, sizeof(buf), kPatient));
  EXPECT_EQ(NET_ERR_CONN_LOST, link.GetLastError());
  EXPECT_EQ(LINK_DISCONNECTED, link.GetLinkStatus());
  EXPECT_TRUE(link.IsFatal());
  EXPECT_EQ(NET_ERR_IO, link.Receive(buf, sizeof(buf), 200));
  EXPECT_EQ(NET_ERR_NO_SOCKET, link.Connect());
  peer.Join();
}

TEST(LinkTcpipTest, PeerResetDuringSendIsConnectionLost) {
  LoopbackPeer peer;
  std::atomic<bool> connected{false};
  peer.Serve([&](Socket fd) {
    test_support::ResetOnClose(fd);  // closed with a reset, once the link has seen the connection
    test_support::WaitUntil([&] { return connected.load(); });
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  int rc = link.Connect();
  connected = true;
  ASSERT_EQ(0, rc);
  peer.Join();
  // Sending into a reset connection must neither raise SIGPIPE nor succeed.
  std::vector<char> data(4096, 'x');
  int total = 0;
  for (int i = 0; i < 100 && link.GetLinkStatus() == LINK_CONNECTED; ++i)
    total += link.Send(data.data(), data.size(), 100);
  EXPECT_EQ(NET_ERR_CONN_LOST, link.GetLastError());
  EXPECT_EQ(LINK_DISCONNECTED, link.GetLinkStatus());
  EXPECT_LT(total, 100 * 4096);
}

TEST(LinkTcpipTest, SendIntoFullBufferEndsWithTimeout) {
  LoopbackPeer peer;
  std::atomic<bool> done{false};
  peer.Serve([&](int) {
    // Reads nothing until the link has given up.
    test_support::WaitUntil([&] { return done.load(); });
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  ASSERT_EQ(0, link.Connect());
  std::vector<char> data(64 * 1024 * 1024, 'x');
  for (int timeout : {5, 0}) {
    SCOPED_TRACE(timeout);
    auto start = std::chrono::steady_clock::now();
    int sent = link.Send(data.data(), data.size(), timeout);
    EXPECT_GE(sent, 0);
    EXPECT_LT(static_cast<size_t>(sent), data.size());
    EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());
    EXPECT_LT(MsSince(start), BusyLimitMs(timeout * 10));
  }
  done = true;
  peer.Join();
}

// Waits until flag is set: false when it is not within a minute.
bool AwaitFlag(std::atomic<bool> const& flag) {
  return test_support::WaitUntil([&] { return flag.load(); }, test_support::kChildMs);
}

TEST(LinkTcpipTest, UrgentByteLeavesEveryWaitItsTimeout) {
  // Unread urgent data is no reason to end a wait for reading or writing: a
  // receive with nothing to read and a send that the peer does not read each
  // wait their whole time-out, and the link stays usable.
  const int kAsked = 150;  // 1.5 s
  const long kAskedMs = kAsked * 10, kToleranceMs = 50;
  for (bool sending : {false, true}) {
    SCOPED_TRACE(sending ? "send" : "receive");
    LoopbackPeer peer;
    std::atomic<bool> waited{false}, done{false};
    peer.Serve([&](Socket fd) {
      SendText(fd, "g");
      EXPECT_EQ(1, test_support::SendUrgentByte(fd, '!'));
      // Reads nothing while the link waits; a link stuck in its wait sees a
      // reset after a minute.
      if (!AwaitFlag(waited)) return;
      SendText(fd, "late");
      AwaitFlag(done);
    });
    Net_LinkTCPIP link(ClientRecord(peer.port()));
    ASSERT_EQ(0, link.Connect());
    char buf[10];
    ASSERT_EQ(1, link.Receive(buf, 1, kAsked));  // sent just before the urgent byte

    std::vector<char> data(sending ? 64 * 1024 * 1024 : 0, 'x');
    auto start = std::chrono::steady_clock::now();
    int moved = sending ? link.Send(data.data(), data.size(), kAsked)
                        : link.Receive(buf, sizeof(buf), kAsked);
    const long long elapsed = MsSince(start);
    waited = true;
    EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());
    EXPECT_GE(moved, 0);
    EXPECT_LT(static_cast<size_t>(moved), sending ? data.size() : 1);
    EXPECT_GE(elapsed, kAskedMs - kToleranceMs);
    EXPECT_LT(elapsed, BusyLimitMs(kAskedMs));
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());

    // The urgent byte is not part of the stream that follows it.
    EXPECT_EQ(4, link.Receive(buf, 4, kAsked));
    EXPECT_EQ("late", std::string(buf, 4));
    done = true;
    link.Disconnect();
    peer.Join();
  }
}

TEST(LinkTcpipTest, RefusedConnect) {
  Net_LinkTCPIP link(ClientRecord(UnusedPort()));
  int rc = link.Connect();
  // Refused either at once or as the pending error of the attempt.
  EXPECT_TRUE(rc == NET_ERR_REFUSED || rc == NET_ERR_CONNECT) << rc;
  EXPECT_EQ(rc, link.GetLastError());
  EXPECT_EQ(LINK_CONFIGURED, link.GetLinkStatus());
}

TEST(LinkTcpipTest, DatagramsOnePerReceive) {
  Socket peer = test_support::DatagramLoopback();
  ASSERT_NE(test_support::kNoSocket, peer);
  Settings s;
  s.port = std::to_string(test_support::SocketPort(peer));
  s.timeout = kPatientText.c_str();
  s.protocol = "udp";
  Net_LinkTCPIP link(Record(s));
  ASSERT_EQ(0, link.Connect());
  ASSERT_EQ(3, link.Send("abc", 3, kPatient));

  char buf[64];
  int from = -1;
  ASSERT_EQ(3, test_support::ReceiveDatagram(peer, buf, sizeof(buf), &from));
  EXPECT_EQ("abc", std::string(buf, 3));
  ASSERT_GT(from, 0);  // from 127.0.0.1
  test_support::SendDatagram(peer, static_cast<uint16_t>(from), "12345", 5);
  test_support::SendDatagram(peer, static_cast<uint16_t>(from), "xy", 2);

  EXPECT_EQ(5, link.Receive(buf, sizeof(buf), kPatient));
  EXPECT_EQ("12345", std::string(buf, 5));
  EXPECT_EQ(2, link.Receive(buf, sizeof(buf), kPatient));
  EXPECT_EQ("xy", std::string(buf, 2));
  EXPECT_EQ(0, link.GetLastError());
  test_support::CloseSocket(peer);
}

TEST(LinkTcpipTest, ClearReceiveBufferDropsPendingBytes) {
  LoopbackPeer peer;
  peer.Serve([](Socket fd) {
    SendText(fd, "stale");
    ReadExactly(fd, 1);
    SendText(fd, "fresh");
    ReadExactly(fd, 1);
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  ASSERT_EQ(0, link.Connect());
  // The first byte is here, so the rest of its segment waits on the socket.
  char buf[5];
  ASSERT_EQ(1, link.Receive(buf, 1, kPatient));
  EXPECT_EQ('s', buf[0]);
  link.ClearReceiveBuffer();
  ASSERT_EQ(1, link.Send("g", 1, kPatient));
  ASSERT_EQ(5, link.Receive(buf, sizeof(buf), kPatient));
  EXPECT_EQ("fresh", std::string(buf, 5));
  link.Disconnect();
  peer.Join();
}

// What has already come is taken at once, as much as is asked for; with
// nothing there the call returns 0 without a wait, and the peer's close ends
// the link as a Receive's does.
TEST(LinkTcpipTest, ReceiveArrivedTakesWhatHasComeWithoutWaiting) {
  LoopbackPeer peer;
  peer.Serve([](Socket fd) {
    SendText(fd, "abcdefgh");
    ReadExactly(fd, 1);  // the go-ahead to close
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  char buf[16] = {};
  EXPECT_EQ(NET_ERR_IO, link.ReceiveArrived(buf, sizeof(buf)));
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
  ASSERT_EQ(0, link.Connect());
  // The first byte is here, so the rest of its segment is too.
  ASSERT_EQ(1, link.Receive(buf, 1, kPatient));
  EXPECT_EQ(3, link.ReceiveArrived(buf, 3));
  EXPECT_EQ("bcd", std::string(buf, 3));
  EXPECT_EQ(4, link.ReceiveArrived(buf, sizeof(buf)));
  EXPECT_EQ("efgh", std::string(buf, 4));
  EXPECT_EQ(0, link.GetLastError());

  // The link's own wait is kPatient: a call that waited would stand out.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, link.ReceiveArrived(buf, sizeof(buf)));
  EXPECT_LT(MsSince(start), BusyLimitMs(0));
  EXPECT_EQ(0, link.GetLastError());
  EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());

  ASSERT_EQ(1, link.Send("g", 1, kPatient));
  int r = -1;
  EXPECT_TRUE(test_support::WaitUntil([&] {
    r = link.ReceiveArrived(buf, sizeof(buf));
    return link.GetLastError() != 0;
  }));
  EXPECT_EQ(0, r);
  EXPECT_EQ(NET_ERR_CONN_LOST, link.GetLastError());
  EXPECT_EQ(LINK_DISCONNECTED, link.GetLinkStatus());
  peer.Join();
}

TEST(LinkTcpipTest, ServerWaitsThenServesOneConnection) {
  uint16_t port = UnusedPort();
  Settings s;
  s.port = std::to_string(port);
  s.timeout = "5";  // 50 ms
  s.server = true;
  Net_LinkTCPIP link(Record(s));
  ASSERT_EQ(LINK_CONFIGURED, link.GetLinkStatus());
  ASSERT_EQ(0, link.GetLastError());

  EXPECT_EQ(NET_ERR_TIMEOUT, link.Connect());  // nobody yet; still listening
  EXPECT_EQ(LINK_CONFIGURED, link.GetLinkStatus());

  Socket client = test_support::ConnectLoopback(port);
  ASSERT_NE(test_support::kNoSocket, client);
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
    // The client waits in the backlog; each Connect looks for 50 ms, which a
    // busy machine may take to report it.
    int rc = NET_ERR_TIMEOUT;
    test_support::WaitUntil([&] { return (rc = link.Connect()) != NET_ERR_TIMEOUT; });
    ASSERT_EQ(0, rc);
    auto texts = log.Texts();
    ASSERT_EQ(2u, texts.size());
    EXPECT_TRUE(std::regex_match(texts[0], std::regex("server socket SO_SNDBUF = [0-9]+")))
        << texts[0];
    EXPECT_TRUE(std::regex_match(texts[1], std::regex("socket SO_RCVBUF = [0-9]+"))) << texts[1];
  }
  SendText(client, "hi");
  char buf[2];
  EXPECT_EQ(2, link.Receive(buf, sizeof(buf), kPatient));
  EXPECT_EQ(0, link.Disconnect());
  EXPECT_EQ(NET_ERR_NO_SOCKET, link.Connect());
  test_support::CloseSocket(client);
}

}  // namespace
