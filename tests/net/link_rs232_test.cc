// Serial link against a pseudo-terminal: the master side plays the terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkRS232.h"
#include "net/serial_posix.h"
#include "support/recording_log_writer.h"

using namespace pos_net;

namespace {

// A pty pair; the test keeps its own slave descriptor to read the line settings.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;

  Pty() {
    char path[128] = {};
    if (::openpty(&master, &slave, path, nullptr, nullptr) == 0) name = path;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }

  // Reads until n bytes came or timeout_ms passed.
  std::string Read(size_t n, int timeout_ms) const {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < n) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      struct pollfd p = {master, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
      char buf[4096];
      ssize_t k = ::read(master, buf, std::min(sizeof buf, n - out.size()));
      if (k <= 0) break;
      out.append(buf, static_cast<size_t>(k));
    }
    return out;
  }
  void Write(std::string const& s) const {
    ASSERT_EQ(static_cast<ssize_t>(s.size()), ::write(master, s.data(), s.size()));
  }
};

TlvBuff Record(std::string const& port_name) {
  TlvBuff r;
  if (!port_name.empty()) r.set<std::string>(LINK_TAG_PORTNAME, port_name);
  return r;
}

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(LinkRS232, BadSettingsLeaveTheLinkUnconfigured) {
  struct Case {
    const char* what;
    uint32_t tag;
    unsigned char value;
    bool with_name;
    bool configured;
  } cases[] = {
      {"parity M", LINK_TAG_PARITY, 'M', true, false},
      {"parity n (lower case)", LINK_TAG_PARITY, 'n', true, false},
      {"data bits 6", LINK_TAG_DATABITS, 6, true, false},
      {"data bits 9", LINK_TAG_DATABITS, 9, true, false},
      {"stop bits 0", LINK_TAG_STOPBITS, 0, true, false},
      {"stop bits 7", LINK_TAG_STOPBITS, 7, true, false},
      {"port number 16, no name", LINK_TAG_PORTNUM, 16, false, false},
      {"port number 255, no name", LINK_TAG_PORTNUM, 255, false, false},
      {"port number 15, no name", LINK_TAG_PORTNUM, 15, false, true},
      {"port number 200 beside a name", LINK_TAG_PORTNUM, 200, true, true},
      {"parity O", LINK_TAG_PARITY, 'O', true, true},
      {"data bits 7", LINK_TAG_DATABITS, 7, true, true},
      {"stop bits 2", LINK_TAG_STOPBITS, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TlvBuff r = Record(c.with_name ? "/dev/null" : "");
    r.set<unsigned char>(c.tag, c.value);
    Net_LinkRS232 link(r);
    EXPECT_EQ(NET_LINK_RS232, link.GetLinkType());
    if (c.configured) {
      EXPECT_EQ(LINK_CONFIGURED, link.GetLinkStatus());
      EXPECT_EQ(0, link.GetLastError());
    } else {
      EXPECT_EQ(LINK_UNCONFIGURED, link.GetLinkStatus());
      EXPECT_EQ(NET_ERR_SETTINGS, link.GetLastError());
      EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.Connect());
    }
  }
}

// The port that the record names, seen through the failed open's log line;
// a device that opens but takes no line settings fails without one.
TEST(LinkRS232, PortNameComesFromTheNameOrTheTable) {
  struct Case {
    const char* what;
    int port_number;  // -1: element absent
    std::string name;
    std::string expected_log;
  } cases[] = {
      {"neither element", -1, "", "\\\\.\\COM1 port open error = 2"},
      {"port number 0", 0, "", "\\\\.\\COM0 port open error = 2"},
      {"port number 15", 15, "", "\\\\.\\COM15 port open error = 2"},
      {"a name wins", 3, "/nonexistent/ttyX", "/nonexistent/ttyX port open error = 2"},
      {"opens, but is no serial line", -1, "/dev/null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScopedLogCapture log(tracelog::LEVEL_ERROR);
    TlvBuff r = Record(c.name);
    if (c.port_number >= 0)
      r.set<unsigned char>(LINK_TAG_PORTNUM, static_cast<unsigned char>(c.port_number));
    Net_LinkRS232 link(r);
    EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.Connect());
    EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
    EXPECT_EQ(LINK_CONFIGURED, link.GetLinkStatus());
    if (c.expected_log.empty()) {
      EXPECT_TRUE(log.writer().Lines().empty());
      continue;
    }
    ASSERT_EQ(1u, log.writer().Lines().size());
    EXPECT_EQ("ERROR", log.writer().Lines()[0].label);
    EXPECT_EQ(c.expected_log, log.writer().Lines()[0].text);
  }
}

TEST(LinkRS232, ConnectAppliesRawLineWithTheRecordsSettings) {
  struct Case {
    const char* what;
    int baud;                                    // 0: element absent
    unsigned char parity, data_bits, stop_bits;  // 0: element absent
    speed_t speed;
    tcflag_t parodd, cstopb;
  } cases[] = {
      {"defaults", 0, 0, 0, 0, B115200, 0, 0},
      {"9600 stays", 9600, 0, 0, 0, B9600, 0, 0},
      {"19200, even", 19200, 'E', 0, 0, B19200, 0, 0},
      {"38400, odd, 7 bits", 38400, 'O', 7, 0, B38400, PARODD, 0},
      {"57600, two stop bits", 57600, 'N', 8, 2, B57600, 0, CSTOPB},
      {"4800 becomes 115200", 4800, 0, 0, 1, B115200, 0, 0},
      {"230400 becomes 115200", 230400, 0, 0, 0, B115200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    // Start from a cooked line with software flow control, as a fresh tty has.
    struct termios before = {};
    ASSERT_EQ(0, ::tcgetattr(pty.slave, &before));
    before.c_iflag |= ICRNL | IXON;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(0, ::tcsetattr(pty.slave, TCSANOW, &before));

    TlvBuff r = Record(pty.name);
    if (c.baud) r.set<int>(LINK_TAG_BAUDRATE, c.baud);
    if (c.parity) r.set<unsigned char>(LINK_TAG_PARITY, c.parity);
    if (c.data_bits) r.set<unsigned char>(LINK_TAG_DATABITS, c.data_bits);
    if (c.stop_bits) r.set<unsigned char>(LINK_TAG_STOPBITS, c.stop_bits);
    Net_LinkRS232 link(r);
    ASSERT_EQ(0, link.Connect());
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());

    struct termios t = {};
    ASSERT_EQ(0, ::tcgetattr(pty.slave, &t));
    EXPECT_EQ(c.speed, ::cfgetospeed(&t));
    EXPECT_EQ(c.speed, ::cfgetispeed(&t));
    // A pty forces 8 bits without parity but keeps PARODD and CSTOPB.
    EXPECT_EQ(c.parodd, t.c_cflag & PARODD);
    EXPECT_EQ(c.cstopb, t.c_cflag & CSTOPB);
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD), t.c_cflag & (CLOCAL | CREAD));
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(0u, t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
    EXPECT_EQ(0u, t.c_oflag & OPOST);
    EXPECT_EQ(0, t.c_cc[VMIN]);
    EXPECT_EQ(0, t.c_cc[VTIME]);
    EXPECT_EQ(2048u, link.GetMaxPacketSize());
  }
}

// Character size and parity, which a pty does not keep, and what the line
// edit must leave alone.
TEST(SerialLine, SetLineBuildsARawLineAndKeepsFlowControl) {
  struct Case {
    const char* what;
    serial::LineSettings line;
    tcflag_t driver_cflag;  // what the driver had besides size and speed
    int result;
    speed_t speed;
    tcflag_t csize, parity, cstopb, crtscts;
  } cases[] = {
      {"8N1", {115200, 8, serial::kParityNone, serial::kOneStopBit}, 0, 0, B115200, CS8, 0, 0, 0},
      {"7E1", {9600, 7, serial::kParityEven, serial::kOneStopBit}, 0, 0, B9600, CS7, PARENB, 0, 0},
      {"8O2",
       {19200, 8, serial::kParityOdd, serial::kTwoStopBits},
       0,
       0,
       B19200,
       CS8,
       PARENB | PARODD,
       CSTOPB,
       0},
      {"was 7O2, now 8N1",
       {57600, 8, serial::kParityNone, serial::kOneStopBit},
       CS7 | PARENB | PARODD | CSTOPB,
       0,
       B57600,
       CS8,
       0,
       0,
       0},
      {"hardware flow control kept on",
       {38400, 8, serial::kParityNone, serial::kOneStopBit},
       CRTSCTS,
       0,
       B38400,
       CS8,
       0,
       0,
       CRTSCTS},
      {"rate not in the list",
       {4800, 8, serial::kParityNone, serial::kOneStopBit},
       0,
       -1,
       B0,
       0,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct termios t = {};
    t.c_iflag = ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | BRKINT | PARMRK | IGNPAR;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN;
    t.c_cflag = c.driver_cflag | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    t.c_cc[VINTR] = 3;
    const struct termios before = t;
    ASSERT_EQ(c.result, serial::SetLine(t, c.line));
    if (c.result != 0) continue;
    EXPECT_EQ(c.speed, ::cfgetospeed(&t));
    EXPECT_EQ(c.speed, ::cfgetispeed(&t));
    EXPECT_EQ(c.csize, t.c_cflag & CSIZE);
    EXPECT_EQ(c.parity, t.c_cflag & (PARENB | PARODD));
    EXPECT_EQ(c.cstopb, t.c_cflag & CSTOPB);
    EXPECT_EQ(c.crtscts, t.c_cflag & CRTSCTS);
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD | HUPCL), t.c_cflag & (CLOCAL | CREAD | HUPCL));
    EXPECT_EQ(static_cast<tcflag_t>(IGNPAR), t.c_iflag);
    EXPECT_EQ(0u, t.c_oflag & OPOST);
    EXPECT_EQ(ONLCR, t.c_oflag & ONLCR);  // inert without OPOST
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    EXPECT_EQ(0, t.c_cc[VMIN]);
    EXPECT_EQ(0, t.c_cc[VTIME]);
    EXPECT_EQ(before.c_cc[VINTR], t.c_cc[VINTR]);
  }
}

TEST(LinkRS232, SecondOpenOfTheSamePortIsRefused) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  Net_LinkRS232 first(Record(pty.name));
  Net_LinkRS232 second(Record(pty.name));
  ASSERT_EQ(0, first.Connect());
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_ERROR);
    EXPECT_EQ(NET_ERR_NOT_CONNECTED, second.Connect());
    EXPECT_EQ(LINK_CONFIGURED, second.GetLinkStatus());
    EXPECT_TRUE(
        log.writer().Contains(pty.name + " port open error = " + std::to_string(EWOULDBLOCK)));
  }
  // The first still works; once it lets go the second gets the port.
  const std::string hello = "hello";
  EXPECT_EQ(5, first.Send(hello.data(), hello.size(), 100));
  EXPECT_EQ(hello, pty.Read(5, 1000));
  EXPECT_EQ(0, first.Disconnect());
  EXPECT_EQ(LINK_DISCONNECTED, first.GetLinkStatus());
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, first.Disconnect());
  EXPECT_EQ(0, second.Connect());

  // A disconnected link connects again when the port is free.
  EXPECT_EQ(0, second.Disconnect());
  EXPECT_EQ(0, first.Connect());
  EXPECT_EQ(LINK_CONNECTED, first.GetLinkStatus());
}

// Bytes that Send reported as sent still reach the terminal when the link is
// closed straight after (a transport's last frame, say).
TEST(LinkRS232, DisconnectDeliversWhatWasSent) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  const std::string last = "last frame";
  {
    Net_LinkRS232 link(Record(pty.name));
    ASSERT_EQ(0, link.Connect());
    ASSERT_EQ(static_cast<int>(last.size()), link.Send(last.data(), last.size(), 100));
    EXPECT_EQ(0, link.Disconnect());
    ASSERT_EQ(0, link.Connect());
    ASSERT_EQ(static_cast<int>(last.size()), link.Send(last.data(), last.size(), 100));
  }  // destroyed while connected
  EXPECT_EQ(last + last, pty.Read(2 * last.size(), 1000));
}

TEST(LinkRS232, DestroyingAConnectedLinkReleasesThePort) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  {
    Net_LinkRS232 link(Record(pty.name));
    ASSERT_EQ(0, link.Connect());
  }
  Net_LinkRS232 next(Record(pty.name));
  EXPECT_EQ(0, next.Connect());
}

TEST(LinkRS232, BytesPassUnchangedBothWays) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  Net_LinkRS232 link(Record(pty.name));
  ASSERT_EQ(0, link.Connect());

  // Line ends, flow-control, interrupt, end-of-file, erase and high bytes
  // that a cooked line would translate, act on or echo.
  const std::vector<std::string> payloads = {
      std::string("\x00\x0A\x0D\x11\x13\xFF", 6),
      std::string("\x03\x04\x1A\x1C\x7F\x08\x15\x17\x12\x16", 10),
      std::string("\r\n\r\n\n\r"),
      std::string("\x0D", 1),
  };
  for (const std::string& bytes : payloads) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(static_cast<int>(bytes.size()), link.Send(bytes.data(), bytes.size(), 100));
    EXPECT_EQ(0, link.GetLastError());
    EXPECT_EQ(bytes, pty.Read(bytes.size(), 1000));

    pty.Write(bytes);
    std::string got(bytes.size(), '\x55');
    EXPECT_EQ(static_cast<int>(bytes.size()), link.Receive(&got[0], got.size(), 100));
    EXPECT_EQ(0, link.GetLastError());
    EXPECT_EQ(bytes, got);
    // Nothing echoed back to the terminal.
    EXPECT_EQ("", pty.Read(1, 50));
  }

  // A block larger than the queue size, all 256 byte values, both ways.
  std::string block;
  for (int i = 0; i < 5000; ++i) block.push_back(static_cast<char>(i * 7));
  std::string echoed;
  std::thread terminal([&] {
    echoed = pty.Read(block.size(), 3000);
    pty.Write(echoed);
  });
  EXPECT_EQ(static_cast<int>(block.size()), link.Send(block.data(), block.size(), 300));
  std::string got(block.size(), '\0');
  EXPECT_EQ(static_cast<int>(block.size()), link.Receive(&got[0], got.size(), 300));
  terminal.join();
  EXPECT_TRUE(got == block);
}

TEST(LinkRS232, ReceiveWaitsWithinItsBudget) {
  struct Case {
    const char* what;
    int configured;  // 0x1F818059 in 10 ms units; 0: absent
    int timeout;     // given to Receive, 10 ms units
    int offered;     // bytes the terminal has sent
    long long min_ms, max_ms;
  } cases[] = {
      {"6 bytes, time-out 50, nothing arrives", 0, 50, 0, 490, 1400},
      {"time-out 0 takes the configured 20", 20, 0, 0, 195, 1000},
      {"negative time-out takes the configured 20", 20, -1, 0, 195, 1000},
      {"configured 1 is 10 ms", 1, 0, 0, 9, 400},
      {"given time-out wins over the configured one", 3000, 10, 0, 95, 800},
      {"a short answer ends with what came", 0, 30, 4, 295, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    TlvBuff r = Record(pty.name);
    if (c.configured) r.set<int>(LINK_TAG_TIMEOUT_INT, c.configured);
    Net_LinkRS232 link(r);
    ASSERT_EQ(0, link.Connect());
    if (c.offered) pty.Write(std::string(static_cast<size_t>(c.offered), 'x'));

    char buf[6];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.offered, link.Receive(buf, sizeof buf, c.timeout));
    long long took = MsSince(start);
    EXPECT_GE(took, c.min_ms);
    EXPECT_LE(took, c.max_ms);
    EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());
    EXPECT_FALSE(link.IsFatal());
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());
  }
}

// A configured time-out below 1 (or of the wrong size) gives the 15 s default:
// a terminal that answers after 300 ms is still heard with time-out 0.
TEST(LinkRS232, ConfiguredTimeoutBelowOneGivesTheDefault) {
  struct Case {
    const char* what;
    std::string element;  // raw value of 0x1F818059; empty: absent
    bool logs_length;
  } cases[] = {
      {"absent", "", false},
      {"0", std::string("\x00\x00\x00\x00", 4), false},
      {"-5", std::string("\xFB\xFF\xFF\xFF", 4), false},
      {"two bytes", std::string("\x01\x00", 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScopedLogCapture log(tracelog::LEVEL_FATAL);  // the length message is FATAL
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    TlvBuff r = Record(pty.name);
    if (!c.element.empty()) r.set(LINK_TAG_TIMEOUT_INT, c.element.data(), c.element.size());
    Net_LinkRS232 link(r);
    EXPECT_EQ(c.logs_length,
              log.writer().Contains("Tag 1F818059 requested len (4) not equal current (2)"));
    ASSERT_EQ(0, link.Connect());
    std::thread terminal([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      pty.Write("late");
    });
    char buf[4];
    EXPECT_EQ(4, link.Receive(buf, sizeof buf, 0));
    EXPECT_EQ(0, link.GetLastError());
    terminal.join();
    EXPECT_EQ("late", std::string(buf, 4));
  }
}

TEST(LinkRS232, ClearReceiveBufferDropsWhatWaits) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  Net_LinkRS232 link(Record(pty.name));
  ASSERT_EQ(0, link.Connect());
  pty.Write("stale bytes");
  char c = 0;
  ASSERT_EQ(1, link.Receive(&c, 1, 100));  // they have arrived
  EXPECT_EQ('s', c);
  link.ClearReceiveBuffer();
  EXPECT_EQ(0, link.Receive(&c, 1, 10));
  EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());

  pty.Write("fresh");
  char buf[5];
  EXPECT_EQ(5, link.Receive(buf, sizeof buf, 100));
  EXPECT_EQ("fresh", std::string(buf, 5));
}

// A terminal that goes away ends the wait at once with an I/O failure.
TEST(LinkRS232, HungUpLineFailsWithoutWaitingOutTheBudget) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  Net_LinkRS232 link(Record(pty.name));
  ASSERT_EQ(0, link.Connect());
  ::close(pty.master);
  pty.master = -1;

  char buf[4];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, link.Receive(buf, sizeof buf, 500));
  EXPECT_LT(MsSince(start), 2500);
  EXPECT_EQ(NET_ERR_IO, link.GetLastError());
  EXPECT_TRUE(link.IsFatal());
}

TEST(LinkRS232, SendAndReceiveNeedAConnectedLink) {
  Pty pty;
  ASSERT_FALSE(pty.name.empty());
  Net_LinkRS232 link(Record(pty.name));
  char buf[2] = {};
  EXPECT_EQ(NET_ERR_IO, link.Send(buf, 2, 10));
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
  ASSERT_EQ(0, link.Connect());
  ASSERT_EQ(0, link.Disconnect());
  EXPECT_EQ(NET_ERR_IO, link.Receive(buf, 2, 10));
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
}

}  // namespace
