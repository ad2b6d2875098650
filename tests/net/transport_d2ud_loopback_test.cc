// D2UD end to end over loopback TCP: the transport's own server side plays
// the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkTCPIP.h"
#include "net/Transport_D2UD.h"
#include "support/loopback_host.h"
#include "support/platform.h"
#include "support/timing.h"
#include "tools/tillterm/d2ud.h"

using pos_net::Transport_D2UD;

namespace {

// Each side's wait for the other that only a fault reaches, in 10 ms units.
constexpr int kPatient = test_support::kEventMs / 10;

TlvBuff LinkSettings(int port, bool server) {
  TlvBuff s;
  s.set(pos_net::LINK_TAG_HOST, std::string("127.0.0.1"));
  s.set(pos_net::LINK_TAG_PORT, std::to_string(port));
  s.set(pos_net::LINK_TAG_TIMEOUT, std::to_string(kPatient));
  s.set(pos_net::LINK_TAG_PROTOCOL, std::string("TCP"));
  if (server) s.set(pos_net::LINK_TAG_SERVER, static_cast<unsigned char>('1'));
  return s;
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 3);
  return s;
}

TEST(D2udLoopback, TerminalExchange) {
  // A listening server link on a free port.
  std::unique_ptr<pos_net::Net_LinkTCPIP> server_link;
  int port = 0;
  for (int i = 0; i < 50 && !server_link; ++i) {
    port = 20000 + (static_cast<int>(::getpid()) * 7 + i * 131) % 30000;
    server_link.reset(new pos_net::Net_LinkTCPIP(LinkSettings(port, true)));
    if (server_link->GetLastError() != 0) server_link.reset();
  }
  ASSERT_TRUE(server_link) << "no free port";

  const std::string request = Pattern(100000, 1);  // two frames
  const std::string reply = Pattern(70000, 2);
  // The terminal's log is text: read and written in text mode, it keeps its
  // bytes on Linux and gets CR LF line ends on Windows.
  std::string log_text;
  for (int i = 0; log_text.size() < 30000; ++i)
    log_text += "journal line " + std::to_string(i) + " ok\n";
  const std::string log_path = ::testing::TempDir() + "d2ud_loopback_terminal.log";
  {
    FILE* f = std::fopen(log_path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(log_text.data(), 1, log_text.size(), f);
    std::fclose(f);
  }

  std::string got_request;
  unsigned char request_flags = 0, fin_flags = 0;
  int accept_result = 1;
  size_t reply_sent = 0, log_sent = 0;
  std::thread terminal([&] {
    Transport_D2UD t(*server_link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    accept_result = t.Accept(false);
    if (accept_result != 0) return;
    t.ReceiveT(got_request, 1000000, kPatient, &request_flags);
    reply_sent = t.Send(reply.data(), reply.size(), kPatient, nullptr);
    log_sent = t.SendFile(log_path.c_str(), kPatient);
    char buf[16];
    t.Receive(buf, sizeof buf, kPatient, &fin_flags);
  });

  pos_net::Net_LinkTCPIP client_link(LinkSettings(port, false));
  {
    // The register's side sends with a CRC; the terminal's side without.
    Transport_D2UD t(client_link, 0xFFFF, pos_net::D2UD_CRC_16);
    EXPECT_EQ(0, t.Connect());
    unsigned char flags = 1;
    EXPECT_EQ(request.size(), t.Send(request.data(), request.size(), kPatient, &flags));
    EXPECT_EQ(1, flags);

    std::string got_reply(reply.size() + 10, '\0');
    EXPECT_EQ(reply.size(), t.Receive(&got_reply[0], got_reply.size(), kPatient, &flags));
    EXPECT_EQ(1, flags);
    got_reply.resize(reply.size());
    EXPECT_TRUE(got_reply == reply);

    const std::string out_path = ::testing::TempDir() + "d2ud_loopback_received.log";
    EXPECT_EQ(log_text.size(), t.ReceiveFile(out_path.c_str(), 10000000, kPatient, &flags));
    EXPECT_EQ(1, flags);
    const std::string written = test_support::TextFile(log_text);
    std::string copy(written.size() + 10, '\0');
    FILE* f = std::fopen(out_path.c_str(), "rb");
    copy.resize(f ? std::fread(&copy[0], 1, copy.size(), f) : 0);
    if (f) std::fclose(f);
    EXPECT_TRUE(copy == written);
    std::remove(out_path.c_str());
  }  // FIN
  terminal.join();
  std::remove(log_path.c_str());

  EXPECT_EQ(0, accept_result);
  EXPECT_TRUE(got_request == request);
  EXPECT_EQ(1, request_flags);
  EXPECT_EQ(reply.size(), reply_sent);
  EXPECT_EQ(log_text.size(), log_sent);
  EXPECT_EQ(0x10, fin_flags);
}

// A peer that closes in the middle of a frame body ends the receive at once
// as a lost link, however much of the body had come before.
TEST(D2udLoopback, PeerClosingInAFrameBodyEndsTheReceiveAsALostLink) {
  namespace frame = tillterm::frame;
  const uint8_t session = 3;
  const std::string body = Pattern(4000, 3);
  test_support::LoopbackHost host([&](test_support::Socket fd, int) {
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    test_support::WriteAll(fd, tillterm::Header(frame::kConnectReply, session, 0xFFFF, 0));
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    test_support::WriteAll(
        fd, tillterm::Header(frame::kData, session, 4000, 1 | frame::kLast) + body.substr(0, 2500));
  });  // closed as the script returns

  pos_net::Net_LinkTCPIP link(LinkSettings(host.port(), false));
  Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
  ASSERT_EQ(0, t.Connect());
  std::string buf(8000, '\0');
  unsigned char flags = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, t.Receive(&buf[0], buf.size(), kPatient, &flags));
  EXPECT_LT(test_support::MsSince(start), test_support::BusyLimitMs(0));
  EXPECT_EQ(pos_net::D2UD_FLAG_FATAL, flags);
  EXPECT_EQ(pos_net::D2UD_NOT_CONNECTED, t.GetStatus());
  EXPECT_EQ(pos_net::NET_ERR_CONN_LOST, link.GetLastError());
  EXPECT_EQ(pos_net::LINK_DISCONNECTED, link.GetLinkStatus());
}

}  // namespace
