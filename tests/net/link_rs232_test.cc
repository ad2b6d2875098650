// Serial link against a serial line whose far end the test plays: a
// pseudo-terminal on Linux, two COM ports joined by socat under wine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkRS232.h"
#include "support/platform.h"
#include "support/recording_log_writer.h"
#include "support/timing.h"

using namespace pos_net;
using test_support::kEventMs;
using test_support::SerialLine;

namespace {

#define SERIAL_LINE(line) \
  SerialLine line;        \
  if (const char* why = line.Missing()) GTEST_SKIP() << why

TlvBuff Record(std::string const& port_name) {
  TlvBuff r;
  if (!port_name.empty()) r.set<std::string>(LINK_TAG_PORTNAME, port_name);
  return r;
}

using test_support::BusyLimitMs;
using test_support::MsSince;

// A wait for the far end that only a fault reaches, in the link's 10 ms units.
constexpr int kPatient = kEventMs / 10;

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
    TlvBuff r = Record(c.with_name ? test_support::NoSerialDevice() : "");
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
  // Under wine the tests' prefix keeps COM1 for a device that is not there,
  // so that no test reaches this machine's own serial port: it opens and
  // takes no line settings.
  const std::string com1 = test_support::OnWindows() ? "" : "\\\\.\\COM1";
  struct Case {
    const char* what;
    int port_number;  // -1: element absent
    std::string name;
    std::string port;  // the port named in the log line; empty: no line
  } cases[] = {
      {"neither element", -1, "", com1},
      {"port number 0", 0, "", "\\\\.\\COM0"},
      {"port number 15", 15, "", "\\\\.\\COM15"},
      {"a name wins", 3, test_support::MissingPort(), test_support::MissingPort()},
      {"opens, but is no serial line", -1, test_support::NoSerialDevice(), ""},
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
    if (c.port.empty()) {
      EXPECT_TRUE(log.writer().Lines().empty());
      continue;
    }
    ASSERT_EQ(1u, log.writer().Lines().size());
    EXPECT_EQ("ERROR", log.writer().Lines()[0].label);
    EXPECT_EQ(c.port + " port open error = " + std::to_string(test_support::MissingPortError()),
              log.writer().Lines()[0].text);
  }
}

// The speed and stop bits that the port's driver holds once the link has
// set its line (a pseudo-terminal keeps no character size or parity).
TEST(LinkRS232, ConnectSetsTheRecordsSpeedAndStopBits) {
  struct Case {
    const char* what;
    int baud;                 // 0: element absent
    unsigned char stop_bits;  // 0: element absent
    uint32_t speed;
    int stop;
  } cases[] = {
      {"defaults", 0, 0, 115200, 1},
      {"9600 stays", 9600, 0, 9600, 1},
      {"19200", 19200, 1, 19200, 1},
      {"57600, two stop bits", 57600, 2, 57600, 2},
      {"4800 becomes 115200", 4800, 0, 115200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SERIAL_LINE(pty);
    TlvBuff r = Record(pty.Port());
    if (c.baud) r.set<int>(LINK_TAG_BAUDRATE, c.baud);
    if (c.stop_bits) r.set<unsigned char>(LINK_TAG_STOPBITS, c.stop_bits);
    Net_LinkRS232 link(r);
    ASSERT_EQ(0, link.Connect());
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());
    EXPECT_EQ(2048u, link.GetMaxPacketSize());
    ASSERT_EQ(0, link.Disconnect());
    uint32_t speed = 0;
    int stop = 0;
    ASSERT_TRUE(pty.LineOf(&speed, &stop));
    EXPECT_EQ(c.speed, speed);
    EXPECT_EQ(c.stop, stop);
  }
}

TEST(LinkRS232, SecondOpenOfTheSamePortIsRefused) {
  if (test_support::PortBusyError() == 0)
    GTEST_SKIP() << "wine lets a second open of a COM port through";
  SERIAL_LINE(pty);
  Net_LinkRS232 first(Record(pty.Port()));
  Net_LinkRS232 second(Record(pty.Port()));
  ASSERT_EQ(0, first.Connect());
  {
    test_support::ScopedLogCapture log(tracelog::LEVEL_ERROR);
    EXPECT_EQ(NET_ERR_NOT_CONNECTED, second.Connect());
    EXPECT_EQ(LINK_CONFIGURED, second.GetLinkStatus());
    EXPECT_TRUE(log.writer().Contains(
        pty.Port() + " port open error = " + std::to_string(test_support::PortBusyError())));
  }
  // The first still works; once it lets go the second gets the port.
  const std::string hello = "hello";
  EXPECT_EQ(5, first.Send(hello.data(), hello.size(), kPatient));
  EXPECT_EQ(hello, pty.Read(5, kEventMs));
  EXPECT_EQ(0, first.Disconnect());
  EXPECT_EQ(0, second.Connect());
}

TEST(LinkRS232, DisconnectedLinkConnectsAgain) {
  SERIAL_LINE(pty);
  Net_LinkRS232 first(Record(pty.Port()));
  Net_LinkRS232 second(Record(pty.Port()));
  ASSERT_EQ(0, first.Connect());
  const std::string hello = "hello";
  EXPECT_EQ(5, first.Send(hello.data(), hello.size(), kPatient));
  EXPECT_EQ(hello, pty.Read(5, kEventMs));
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
  SERIAL_LINE(pty);
  const std::string last = "last frame";
  {
    Net_LinkRS232 link(Record(pty.Port()));
    ASSERT_EQ(0, link.Connect());
    ASSERT_EQ(static_cast<int>(last.size()), link.Send(last.data(), last.size(), kPatient));
    EXPECT_EQ(0, link.Disconnect());
    ASSERT_EQ(0, link.Connect());
    ASSERT_EQ(static_cast<int>(last.size()), link.Send(last.data(), last.size(), kPatient));
  }  // destroyed while connected
  EXPECT_EQ(last + last, pty.Read(2 * last.size(), kEventMs));
}

TEST(LinkRS232, DestroyingAConnectedLinkReleasesThePort) {
  SERIAL_LINE(pty);
  {
    Net_LinkRS232 link(Record(pty.Port()));
    ASSERT_EQ(0, link.Connect());
  }
  Net_LinkRS232 next(Record(pty.Port()));
  EXPECT_EQ(0, next.Connect());
}

TEST(LinkRS232, BytesPassUnchangedBothWays) {
  SERIAL_LINE(pty);
  Net_LinkRS232 link(Record(pty.Port()));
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
    EXPECT_EQ(static_cast<int>(bytes.size()), link.Send(bytes.data(), bytes.size(), kPatient));
    EXPECT_EQ(0, link.GetLastError());
    EXPECT_EQ(bytes, pty.Read(bytes.size(), kEventMs));

    EXPECT_TRUE(pty.Write(bytes));
    std::string got(bytes.size(), '\x55');
    EXPECT_EQ(static_cast<int>(bytes.size()), link.Receive(&got[0], got.size(), kPatient));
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
    echoed = pty.Read(block.size(), kEventMs);
    EXPECT_TRUE(pty.Write(echoed));
  });
  EXPECT_EQ(static_cast<int>(block.size()), link.Send(block.data(), block.size(), kPatient));
  std::string got(block.size(), '\0');
  EXPECT_EQ(static_cast<int>(block.size()), link.Receive(&got[0], got.size(), kPatient));
  terminal.join();
  EXPECT_TRUE(got == block);
}

TEST(LinkRS232, ReceiveWaitsWithinItsBudget) {
  struct Case {
    const char* what;
    int configured;              // 0x1F818059 in 10 ms units; 0: absent
    int timeout;                 // given to Receive, 10 ms units
    int offered;                 // bytes the terminal has sent
    long long asked_ms, min_ms;  // the wait that applies; the least it takes
  } cases[] = {
      {"6 bytes, time-out 50, nothing arrives", 0, 50, 0, 500, 490},
      {"time-out 0 takes the configured 20", 20, 0, 0, 200, 195},
      {"negative time-out takes the configured 20", 20, -1, 0, 200, 195},
      {"configured 1 is 10 ms", 1, 0, 0, 10, 9},
      {"given time-out wins over the configured one", 3000, 10, 0, 100, 95},
      {"a short answer ends with what came", 0, 30, 4, 300, 295},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SERIAL_LINE(pty);
    TlvBuff r = Record(pty.Port());
    if (c.configured) r.set<int>(LINK_TAG_TIMEOUT_INT, c.configured);
    Net_LinkRS232 link(r);
    ASSERT_EQ(0, link.Connect());
    if (c.offered) {
      EXPECT_TRUE(pty.Write(std::string(static_cast<size_t>(c.offered), 'x')));
    }

    char buf[6];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.offered, link.Receive(buf, sizeof buf, c.timeout));
    long long took = MsSince(start);
    EXPECT_GE(took, c.min_ms);
    // Not the other wait (the configured 30 s, the default 15 s).
    EXPECT_LE(took, BusyLimitMs(c.asked_ms));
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
    SERIAL_LINE(pty);
    TlvBuff r = Record(pty.Port());
    if (!c.element.empty()) r.set(LINK_TAG_TIMEOUT_INT, c.element.data(), c.element.size());
    Net_LinkRS232 link(r);
    EXPECT_EQ(c.logs_length,
              log.writer().Contains("Tag 1F818059 requested len (4) not equal current (2)"));
    ASSERT_EQ(0, link.Connect());
    std::thread terminal([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(pty.Write("late"));
    });
    char buf[4];
    EXPECT_EQ(4, link.Receive(buf, sizeof buf, 0));
    EXPECT_EQ(0, link.GetLastError());
    terminal.join();
    EXPECT_EQ("late", std::string(buf, 4));
  }
}

TEST(LinkRS232, ClearReceiveBufferDropsWhatWaits) {
  SERIAL_LINE(pty);
  Net_LinkRS232 link(Record(pty.Port()));
  ASSERT_EQ(0, link.Connect());
  EXPECT_TRUE(pty.Write("stale bytes"));
  char c = 0;
  ASSERT_EQ(1, link.Receive(&c, 1, kPatient));  // they have arrived
  EXPECT_EQ('s', c);
  link.ClearReceiveBuffer();
  EXPECT_EQ(0, link.Receive(&c, 1, 10));
  EXPECT_EQ(NET_ERR_TIMEOUT, link.GetLastError());

  EXPECT_TRUE(pty.Write("fresh"));
  char buf[5];
  EXPECT_EQ(5, link.Receive(buf, sizeof buf, kPatient));
  EXPECT_EQ("fresh", std::string(buf, 5));
}

// A terminal that goes away ends the wait at once with an I/O failure.
TEST(LinkRS232, HungUpLineFailsWithoutWaitingOutTheBudget) {
  if (const char* why = SerialLine::NoHangUp()) GTEST_SKIP() << why;
  SERIAL_LINE(pty);
  Net_LinkRS232 link(Record(pty.Port()));
  ASSERT_EQ(0, link.Connect());
  pty.HangUp();

  char buf[4];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, link.Receive(buf, sizeof buf, kPatient));
  EXPECT_LT(MsSince(start), BusyLimitMs(0));
  EXPECT_EQ(NET_ERR_IO, link.GetLastError());
  EXPECT_TRUE(link.IsFatal());
}

TEST(LinkRS232, SendAndReceiveNeedAConnectedLink) {
  SERIAL_LINE(pty);
  Net_LinkRS232 link(Record(pty.Port()));
  char buf[2] = {};
  EXPECT_EQ(NET_ERR_IO, link.Send(buf, 2, 10));
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
  ASSERT_EQ(0, link.Connect());
  ASSERT_EQ(0, link.Disconnect());
  EXPECT_EQ(NET_ERR_IO, link.Receive(buf, 2, 10));
  EXPECT_EQ(NET_ERR_NOT_CONNECTED, link.GetLastError());
}

}  // namespace
