// The POSIX socket layer: its errno mapping, and descriptors that poll
// waits on however high their numbers.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkTCPIP.h"
#include "net/socket.h"
#include "support/local_env.h"

using namespace pos_net;

namespace {

// Builds a loopback link record with the port as a decimal string and a time-out of 100. Only a
// server record carries the server element.
TlvBuff Record(uint16_t port, bool server) {
  TlvBuff rec;
  rec.set<std::string>(LINK_TAG_HOST, "127.0.0.1");
  rec.set<std::string>(LINK_TAG_PORT, std::to_string(port));
  rec.set<std::string>(LINK_TAG_TIMEOUT, "100");
  if (server) rec.set<unsigned char>(LINK_TAG_SERVER, '1');
  return rec;
}

// Whole milliseconds since start on the steady clock, truncated toward zero.
long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

// Several errno values share one link code: EALREADY and EISCONN both map to in-progress, three
// different errors count as a lost connection, and EAGAIN and EBADF fall into the generic socket
// error.
TEST(SocketPosix, ErrnoValuesMapToLinkErrors) {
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

// Takes every free descriptor below `floor`, so that the next ones opened lie
// at or above it; gives them back at the end of the scope.
class LowDescriptorsTaken {
 public:
  // dup returns the lowest free descriptor, so repeated dups fill every gap below the floor. The
  // first one that lands at or above the floor is closed again. The loop also stops when dup
  // fails, which leaves fewer descriptors taken.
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

// Needs room for 1100 open files. The soft limit is raised when the hard limit allows it, and the
// test is skipped when it cannot be raised. The original limits are restored at the end.
TEST(SocketPosix, DescriptorsPast1024AreWaitedOn) {
  const rlim_t kNeeded = 1100;
  rlimit files{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &files));
  if (files.rlim_cur < kNeeded) {
    // An infinite hard limit lets the soft limit be raised to any value.
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < kNeeded)
      GTEST_SKIP() << "cannot open " << kNeeded << " files here";
    rlimit raised = files;
    raised.rlim_cur = kNeeded;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
  }
  {
    // With every descriptor below 1030 taken, each socket the two links open gets a number of at
    // least 1030.
    LowDescriptorsTaken low(1030);
    int probe = dup(0);
    ASSERT_GE(probe, 1030);
    close(probe);

    // A server link and a client link on the loopback, both past 1024.
    const uint16_t port = static_cast<uint16_t>(test_support::ClosedPort());
    Net_LinkTCPIP server(Record(port, true));
    Net_LinkTCPIP client(Record(port, false));
    int accepted = -1;
    // The server's Connect waits for the client, so it runs on its own thread while the client
    // connects on this one.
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
    // A 1-byte receive with a time-out of 5 (50 ms, in the 10 ms units the links use) must time
    // out after really waiting. The 45 ms floor leaves slack for clock granularity.
    EXPECT_EQ(0, server.Receive(buf, 1, 5));
    EXPECT_EQ(NET_ERR_TIMEOUT, server.GetLastError());
    EXPECT_GE(ElapsedMs(start), 45);
  }
  // The descriptors were closed when the scope ended; the original open-file limits are put back.
  setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace
