// A whole D2UD session over a serial line: the register's side runs on the
// serial link that the serial interface hands out, the terminal's side (the
// transport's server) on the line's far end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Factory.h"
#include "net/Net_LinkRS232.h"
#include "net/Transport_D2UD.h"
#include "support/platform.h"
#include "support/timing.h"

using namespace pos_net;

namespace {

// Each side's wait for the other that only a fault reaches, in 10 ms units.
constexpr int kPatient = test_support::kEventMs / 10;

// The terminal's end: a link over the line's far end, already open.
class FarEndLink : public INet_Link {
 public:
  explicit FarEndLink(test_support::SerialLine& line) : INet_Link(NET_LINK_RS232), line_(line) {
    SetLinkStatus(LINK_CONFIGURED);
  }

 protected:
  int vConnect() override { return 0; }
  int vDisconnect() override { return 0; }
  int vSend(const void* data, size_t n, int) override {
    if (!line_.Write(std::string(static_cast<const char*>(data), n))) {
      SetLastError(NET_ERR_IO);
      return 0;
    }
    SetLastError(0);
    return static_cast<int>(n);
  }
  int vReceive(void* buf, size_t n, int timeout_10ms) override {
    const std::string got =
        line_.Read(n, timeout_10ms > 0 ? timeout_10ms * 10 : test_support::kEventMs);
    got.copy(static_cast<char*>(buf), got.size());
    SetLastError(got.size() == n ? 0 : NET_ERR_TIMEOUT);
    return static_cast<int>(got.size());
  }
  void vClearReceiveBuffer() override {}

 private:
  test_support::SerialLine& line_;
};

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 2);
  return s;
}

TEST(LinkRS232D2ud, WholeExchangeOverASerialLine) {
  test_support::SerialLine line;
  if (const char* why = line.Missing()) GTEST_SKIP() << why;

  // The record as the engine builds it for a "com" connection.
  TlvBuff settings;
  settings.set<std::string>(LINK_TAG_PORTNAME, line.Port());
  settings.set<int>(LINK_TAG_TIMEOUT_INT, kPatient);
  settings.set<int>(LINK_TAG_BAUDRATE, 115200);
  settings.set<unsigned char>(LINK_TAG_PARITY, 'N');
  settings.set<unsigned char>(LINK_TAG_DATABITS, 8);
  settings.set<unsigned char>(LINK_TAG_STOPBITS, 1);
  Net_Factory factory;
  std::unique_ptr<INet_Interface> iface(factory.getInterfaceRS232(TlvBuff()));
  ASSERT_NE(nullptr, iface);
  std::unique_ptr<INet_Link> link(iface->GetLink(settings));
  ASSERT_NE(nullptr, link);
  ASSERT_NE(nullptr, dynamic_cast<Net_LinkRS232*>(link.get()));
  EXPECT_EQ(LINK_CONFIGURED, link->GetLinkStatus());

  // Several frames each way: the serial link carries at most 2048 bytes a frame.
  const std::string request = Pattern(9000, 1);
  const std::string reply = Pattern(7000, 2);

  FarEndLink master_link(line);
  std::string got_request;
  unsigned char request_flags = 0, fin_flags = 0;
  int accept_result = 1;
  size_t reply_sent = 0;
  std::thread terminal([&] {
    Transport_D2UD t(master_link, 0xFFFF, D2UD_CRC_16);
    accept_result = t.Accept(false);
    if (accept_result != 0) return;
    t.ReceiveT(got_request, 100000, kPatient, &request_flags);
    unsigned char flags = D2UD_FLAG_LAST;
    reply_sent = t.Send(reply.data(), reply.size(), kPatient, &flags);
    char buf[16];
    t.Receive(buf, sizeof buf, kPatient, &fin_flags);
  });

  {
    Transport_D2UD t(*link, 0xFFFF, D2UD_CRC_NONE);
    const int connected = t.Connect();
    EXPECT_EQ(0, connected);
    if (connected == 0) {
      EXPECT_EQ(LINK_CONNECTED, link->GetLinkStatus());
      unsigned char flags = D2UD_FLAG_LAST;
      EXPECT_EQ(request.size(), t.Send(request.data(), request.size(), kPatient, &flags));
      EXPECT_EQ(D2UD_FLAG_LAST, flags);

      std::string got_reply;
      EXPECT_EQ(reply.size(), t.ReceiveT(got_reply, 100000, kPatient, &flags));
      EXPECT_EQ(D2UD_FLAG_LAST, flags);
      EXPECT_TRUE(got_reply == reply);
    }
  }  // FIN, and the port is closed
  terminal.join();

  EXPECT_EQ(0, accept_result);
  EXPECT_TRUE(got_request == request);
  EXPECT_EQ(D2UD_FLAG_LAST, request_flags);
  EXPECT_EQ(reply.size(), reply_sent);
  EXPECT_EQ(D2UD_FLAG_FIN, fin_flags);
  EXPECT_EQ(LINK_DISCONNECTED, link->GetLinkStatus());
}

}  // namespace
