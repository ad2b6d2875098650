// TCP/IP link against a loopback peer (127.0.0.1 only) served from a thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkTCPIP.h"
#include "net/socket.h"
#include "support/recording_log_writer.h"

using namespace pos_net;

namespace {

const char kLoopback[] = "127.0.0.1";

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

uint16_t LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
uint16_t UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = LoopbackAddress(0);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  uint16_t port = LocalPort(fd);
  close(fd);
  return port;
}

// A stream peer listening on 127.0.0.1:<ephemeral>; Serve runs the script on
// the accepted socket in a thread of its own.
class LoopbackPeer {
 public:
  LoopbackPeer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = LoopbackAddress(0);
    EXPECT_EQ(0, bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
    EXPECT_EQ(0, listen(listen_fd_, 1));
    port_ = LocalPort(listen_fd_);
  }
  ~LoopbackPeer() {
    if (thread_.joinable()) thread_.join();
    close(listen_fd_);
  }

  void Serve(std::function<void(int fd)> script) {
    thread_ = std::thread([this, script] {
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      close(fd);
    });
  }
  void Join() { thread_.join(); }
  uint16_t port() const { return port_; }

 private:
  int listen_fd_;
  uint16_t port_;
  std::thread thread_;
};

std::string ReadExactly(int fd, size_t n) {
  std::string got;
  char buf[256];
  while (got.size() < n) {
    ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - got.size()), 0);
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

TlvBuff ClientRecord(uint16_t port, const char* timeout = "100") {
  Settings s;
  s.port = std::to_string(port);
  s.timeout = timeout;
  return Record(s);
}

size_t OpenDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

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
  size_t before = OpenDescriptors();
  {
    Net_LinkTCPIP link(ClientRecord(1));
    EXPECT_EQ(before + 1, OpenDescriptors());  // the prepared socket
  }
  EXPECT_EQ(before, OpenDescriptors());
}

TEST(LinkTcpipSettingsTest, SocketErrorsMapToLinkErrors) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {EADDRINUSE, NET_ERR_ADDR_IN_USE},
      {EALREADY, NET_ERR_IN_PROGRESS},
      {EISCONN, NET_ERR_IN_PROGRESS},
      {ECONNABORTED, NET_ERR_CONN_LOST},
      {ECONNRESET, NET_ERR_CONN_LOST},
      {EPIPE, NET_ERR_CONN_LOST},
      {ECONNREFUSED, NET_ERR_REFUSED},
      {EHOSTUNREACH, NET_ERR_HOST_UNREACH},
      {EMSGSIZE, NET_ERR_MSG_SIZE},
      {ENETDOWN, NET_ERR_NET_UNREACH},
      {ENETUNREACH, NET_ERR_NET_UNREACH},
      {ENOTCONN, NET_ERR_NOT_CONNECTED},
      {ETIMEDOUT, NET_ERR_TIMEOUT},
      {EAGAIN, NET_ERR_SOCKET},
      {EBADF, NET_ERR_SOCKET},
  };
  for (auto const& c : cases) EXPECT_EQ(c.code, sock::MapError(c.error)) << c.error;
}

bool NoDelay(sock::Handle s) {
  int on = 0;
  socklen_t len = sizeof(on);
  return getsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

TEST(LinkTcpipSettingsTest, StreamSocketsSendSegmentsAtOnce) {
  // Created by the socket layer.
  sock::Handle created = sock::Create(sock::kStream);
  ASSERT_NE(sock::kInvalid, created);
  EXPECT_TRUE(NoDelay(created));
  sock::Close(created);

  // Accepted by it, from a listener that does not have the option.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = LoopbackAddress(0);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
  ASSERT_EQ(0, listen(listener, 1));
  ASSERT_FALSE(NoDelay(listener));
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sa = LoopbackAddress(LocalPort(listener));
  ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
  sock::Handle accepted = sock::Accept(static_cast<sock::Handle>(listener));
  ASSERT_NE(sock::kInvalid, accepted);
  EXPECT_TRUE(NoDelay(accepted));
  sock::Close(accepted);
  close(client);
  close(listener);
}

// Takes every free descriptor below `floor`, so that the next ones opened lie
// at or above it; gives them back at the end of the scope.
class LowDescriptorsTaken {
 public:
  explicit LowDescriptorsTaken(int floor) {
    for (;;) {
      int fd = dup(0);
      if (fd < 0) break;
      if (fd >= floor) {
        close(fd);
        break;
      }
      taken_.push_back(fd);
    }
  }
  ~LowDescriptorsTaken() {
    for (int fd : taken_) close(fd);
  }

 private:
  std::vector<int> taken_;
};

TEST(LinkTcpipTest, DescriptorsPast1024AreWaitedOn) {
  const rlim_t kNeeded = 1100;
  rlimit files{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &files));
  if (files.rlim_cur < kNeeded) {
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < kNeeded)
      GTEST_SKIP() << "cannot open " << kNeeded << " files here";
    rlimit raised = files;
    raised.rlim_cur = kNeeded;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
  }
  {
    LowDescriptorsTaken low(1030);
    int probe = dup(0);
    ASSERT_GE(probe, 1030);
    close(probe);

    // A server link and a client link on the loopback, both past 1024.
    Settings s;
    s.port = std::to_string(UnusedPort());
    s.timeout = "100";
    s.server = true;
    Net_LinkTCPIP server(Record(s));
    Net_LinkTCPIP client(ClientRecord(static_cast<uint16_t>(std::stoi(s.port))));
    int accepted = -1;
    std::thread accept([&] { accepted = server.Connect(); });
    EXPECT_EQ(0, client.Connect());
    accept.join();
    ASSERT_EQ(0, accepted);

    EXPECT_EQ(5, client.Send("hello", 5, 100));
    char buf[8] = {};
    EXPECT_EQ(5, server.Receive(buf, 5, 100));
    EXPECT_EQ("hello", std::string(buf, 5));
    // The waits keep their time-outs and results.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, server.Receive(buf, 1, 5));
    EXPECT_EQ(NET_ERR_TIMEOUT, server.GetLastError());
    EXPECT_GE(ElapsedMs(start), 45);
  }
  setrlimit(RLIMIT_NOFILE, &files);
}

TEST(LinkTcpipTest, ConnectSendReceive) {
  LoopbackPeer peer;
  peer.Serve([](int fd) {
    std::string got = ReadExactly(fd, 5);
    send(fd, got.data(), got.size(), 0);  // echo
    ReadExactly(fd, 1);                   // until the link closes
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

  EXPECT_EQ(5, link.Send("hello", 5, 100));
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
  peer.Serve([](int fd) {
    ReadExactly(fd, 1);  // the go-ahead
    send(fd, "late", 4, 0);
    ReadExactly(fd, 1);
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  ASSERT_EQ(0, link.Connect());
  char buf[4] = {};
  for (int timeout : {5, 0}) {
    SCOPED_TRACE(timeout);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, link.Receive(buf, sizeof(buf), timeout));
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());
  }
  // A wait of 50 ms that expires is a time-out; with no wait at all the empty
  // queue is a socket failure, as the socket layer reports it.
  EXPECT_EQ(NET_ERR_SOCKET, link.GetLastError());
  EXPECT_EQ(0, link.Receive(buf, sizeof(buf), 5));
  EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());
  EXPECT_FALSE(link.IsFatal());

  ASSERT_EQ(1, link.Send("g", 1, 100));
  EXPECT_EQ(4, link.Receive(buf, sizeof(buf), 200));
  EXPECT_EQ("late", std::string(buf, 4));
  link.Disconnect();
  peer.Join();
}

TEST(LinkTcpipTest, PeerCloseEndsConnection) {
  LoopbackPeer peer;
  peer.Serve([](int fd) { send(fd, "abcd", 4, 0); });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  ASSERT_EQ(0, link.Connect());
  char buf[10];
  EXPECT_EQ(4, link.Receive(buf, sizeof(buf), 200));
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
  peer.Serve([&](int fd) {
    linger lg{1, 0};  // close with a reset, once the link has seen the connection
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    for (int i = 0; i < 1000 && !connected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    while (!done)  // reads nothing until the link has given up
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    EXPECT_LT(ElapsedMs(start), 5000);
  }
  done = true;
  peer.Join();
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
  int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa = LoopbackAddress(0);
  ASSERT_EQ(0, bind(peer, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
  Settings s;
  s.port = std::to_string(LocalPort(peer));
  s.timeout = "100";
  s.protocol = "udp";
  Net_LinkTCPIP link(Record(s));
  ASSERT_EQ(0, link.Connect());
  ASSERT_EQ(3, link.Send("abc", 3, 100));

  char buf[64];
  sockaddr_in from{};
  socklen_t from_len = sizeof(from);
  ASSERT_EQ(3, recvfrom(peer, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &from_len));
  EXPECT_EQ("abc", std::string(buf, 3));
  ASSERT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  sendto(peer, "12345", 5, 0, reinterpret_cast<sockaddr*>(&from), from_len);
  sendto(peer, "xy", 2, 0, reinterpret_cast<sockaddr*>(&from), from_len);

  EXPECT_EQ(5, link.Receive(buf, sizeof(buf), 100));
  EXPECT_EQ("12345", std::string(buf, 5));
  EXPECT_EQ(2, link.Receive(buf, sizeof(buf), 100));
  EXPECT_EQ("xy", std::string(buf, 2));
  EXPECT_EQ(0, link.GetLastError());
  close(peer);
}

TEST(LinkTcpipTest, ClearReceiveBufferDropsPendingBytes) {
  LoopbackPeer peer;
  peer.Serve([](int fd) {
    send(fd, "stale", 5, 0);
    ReadExactly(fd, 1);
    send(fd, "fresh", 5, 0);
    ReadExactly(fd, 1);
  });
  Net_LinkTCPIP link(ClientRecord(peer.port()));
  ASSERT_EQ(0, link.Connect());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  link.ClearReceiveBuffer();
  ASSERT_EQ(1, link.Send("g", 1, 100));
  char buf[5];
  ASSERT_EQ(5, link.Receive(buf, sizeof(buf), 200));
  EXPECT_EQ("fresh", std::string(buf, 5));
  link.Disconnect();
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

  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = LoopbackAddress(port);
  ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_TRACE);
    ASSERT_EQ(0, link.Connect());
    auto texts = log.Texts();
    ASSERT_EQ(2u, texts.size());
    EXPECT_TRUE(std::regex_match(texts[0], std::regex("server socket SO_SNDBUF = [0-9]+")))
        << texts[0];
    EXPECT_TRUE(std::regex_match(texts[1], std::regex("socket SO_RCVBUF = [0-9]+"))) << texts[1];
  }
  send(client, "hi", 2, 0);
  char buf[2];
  EXPECT_EQ(2, link.Receive(buf, sizeof(buf), 100));
  EXPECT_EQ(0, link.Disconnect());
  EXPECT_EQ(NET_ERR_NO_SOCKET, link.Connect());
  close(client);
}

}  // namespace
