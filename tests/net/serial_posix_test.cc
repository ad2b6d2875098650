// What the POSIX serial layer makes of a terminal's line: raw, with the
// record's settings, against a pseudo-terminal whose settings the test reads.
#include <gtest/gtest.h>

#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkRS232.h"
#include "net/serial_posix.h"

using namespace pos_net;

namespace {

// A pty pair; the test keeps its own slave descriptor to read the line settings.
struct Pty {
  // Both descriptors stay -1 when openpty fails, so the destructor closes only what was opened and
  // an empty name marks the failure.
  int master = -1;
  int slave = -1;
  std::string name;

  Pty() {
    // openpty writes the slave's device path here; the link later opens the terminal by this name.
    char path[128] = {};
    if (::openpty(&master, &slave, path, nullptr, nullptr) == 0) name = path;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
};

// Builds a settings record holding only the port name; each case adds the line elements it sets.
TlvBuff Record(std::string const& port_name) {
  TlvBuff r;
  r.set<std::string>(LINK_TAG_PORTNAME, port_name);
  return r;
}

// Absent elements give 115200 baud. The rates 9600, 19200, 38400 and 57600 are kept, while 4800
// and 230400 fall back to 115200. Odd parity shows as PARODD and two stop bits as CSTOPB. Even
// parity leaves PARODD clear, and one stop bit leaves CSTOPB clear.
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
    // The cooked and flow-control flags are set on purpose, so the checks below show that Connect
    // cleared them rather than finding a line that was already raw.
    before.c_iflag |= ICRNL | IXON;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(0, ::tcsetattr(pty.slave, TCSANOW, &before));

    TlvBuff r = Record(pty.name);
    // A zero field in the row means the element is left out of the record.
    if (c.baud) r.set<int>(LINK_TAG_BAUDRATE, c.baud);
    if (c.parity) r.set<unsigned char>(LINK_TAG_PARITY, c.parity);
    if (c.data_bits) r.set<unsigned char>(LINK_TAG_DATABITS, c.data_bits);
    if (c.stop_bits) r.set<unsigned char>(LINK_TAG_STOPBITS, c.stop_bits);
    Net_LinkRS232 link(r);
    ASSERT_EQ(0, link.Connect());
    EXPECT_EQ(LINK_CONNECTED, link.GetLinkStatus());

    // The settings are read through the test's own slave descriptor, independent of the descriptor
    // the link holds.
    struct termios t = {};
    ASSERT_EQ(0, ::tcgetattr(pty.slave, &t));
    EXPECT_EQ(c.speed, ::cfgetospeed(&t));
    EXPECT_EQ(c.speed, ::cfgetispeed(&t));
    // A pty forces 8 bits without parity but keeps PARODD and CSTOPB.
    EXPECT_EQ(c.parodd, t.c_cflag & PARODD);
    EXPECT_EQ(c.cstopb, t.c_cflag & CSTOPB);
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD), t.c_cflag & (CLOCAL | CREAD));
    // Raw input: no line editing, echo, signal keys, CR/NL translation, software flow control or
    // stripping of the eighth bit.
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(0u, t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
    EXPECT_EQ(0u, t.c_oflag & OPOST);
    // With VMIN and VTIME both 0, a read returns at once with whatever bytes are there.
    EXPECT_EQ(0, t.c_cc[VMIN]);
    EXPECT_EQ(0, t.c_cc[VTIME]);
    // The packet size is 2048 in every row, whatever line settings the record holds.
    EXPECT_EQ(2048u, link.GetMaxPacketSize());
  }
}

// Character size and parity, which a pty does not keep, and what the line
// edit must leave alone.
TEST(SerialLine, SetLineBuildsARawLineAndKeepsFlowControl) {
  // One row for SetLine: the line to apply, the control bits the driver had beforehand, the
  // expected result, and the expected speed, size, parity, stop and hardware flow bits. A rate
  // outside the supported list (4800) makes SetLine return -1. Stale size, parity and stop bits
  // are replaced, and CRTSCTS is carried over untouched.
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
    // The starting termios has every cooked flag set, non-zero VMIN and VTIME, an interrupt key
    // and HUPCL, so each check shows whether SetLine cleared a setting or left it alone.
    t.c_iflag = ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | BRKINT | PARMRK | IGNPAR;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN;
    t.c_cflag = c.driver_cflag | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    t.c_cc[VINTR] = 3;
    const struct termios before = t;
    ASSERT_EQ(c.result, serial::SetLine(t, c.line));
    // After a failed SetLine the structure is not examined further.
    if (c.result != 0) continue;
    EXPECT_EQ(c.speed, ::cfgetospeed(&t));
    EXPECT_EQ(c.speed, ::cfgetispeed(&t));
    EXPECT_EQ(c.csize, t.c_cflag & CSIZE);
    EXPECT_EQ(c.parity, t.c_cflag & (PARENB | PARODD));
    EXPECT_EQ(c.cstopb, t.c_cflag & CSTOPB);
    EXPECT_EQ(c.crtscts, t.c_cflag & CRTSCTS);
    // CLOCAL and CREAD are switched on, and the driver's HUPCL survives the edit.
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD | HUPCL), t.c_cflag & (CLOCAL | CREAD | HUPCL));
    // The input flags become exactly IGNPAR: every other input flag is cleared, and IGNPAR is the
    // only one kept.
    EXPECT_EQ(static_cast<tcflag_t>(IGNPAR), t.c_iflag);
    EXPECT_EQ(0u, t.c_oflag & OPOST);
    EXPECT_EQ(ONLCR, t.c_oflag & ONLCR);  // inert without OPOST
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    EXPECT_EQ(0, t.c_cc[VMIN]);
    EXPECT_EQ(0, t.c_cc[VTIME]);
    // Control characters other than VMIN and VTIME are left as the driver had them.
    EXPECT_EQ(before.c_cc[VINTR], t.c_cc[VINTR]);
  }
}

}  // namespace
