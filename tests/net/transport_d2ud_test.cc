// D2UD transport against an in-memory peer: golden wire bytes for the
// handshake, data frames, ACK/NAK/FIN, retries, CRC and the streaming forms.
#include <gtest/gtest.h>

#include "support/hex.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "net/Transport_D2UD.h"
#include "net/Transport_D2UD_impl2.h"
#include "support/recording_log_writer.h"
#include "support/scripted_link.h"

using pos_net::Transport_D2UD;
using test_support::ScriptedLink;

namespace {

using test_support::Hex;

// Joins n copies of s; n of zero or less gives an empty string.
std::string Rep(std::string s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// After each send on l, feeds the next queued answer (if any) as the peer's
// reply; the queue must outlive the link's use.
void AnswerSends(ScriptedLink& l, std::deque<std::string>& answers) {
  // Each send on the link pops the next answer and feeds it as input. An empty answer leaves that
  // send unanswered, and once the queue is empty, sends get no reply at all.
  l.on_send = [&answers](ScriptedLink& s, std::string const&) {
    if (!answers.empty()) {
      s.Feed(answers.front());
      answers.pop_front();
    }
  };
}

// True when an ERROR line of the capture holds text.
bool LoggedError(test_support::ScopedLogCapture const& log, std::string const& text) {
  // Matches on a substring within lines labelled ERROR only; lines at other levels are ignored.
  for (const test_support::LogLine& line : log.Lines())
    if (line.label == "ERROR" && line.text.find(text) != std::string::npos) return true;
  return false;
}

// Golden frames (session 3 unless named otherwise).
const std::string kReqFFFF = Hex("81 01 FF FF 00 80");
const std::string kRep3 = Hex("86 31 04 00 00 B3");  // session 3, max 1024
const std::string kAck3_0 = Hex("83 31 00 00 00 B2");
const std::string kAck3_1 = Hex("83 31 00 00 01 B3");
const std::string kAck3_2 = Hex("83 31 00 00 02 B0");
const std::string kNak3 = Hex("84 31 00 00 00 B5");
const std::string kFin3 = Hex("85 31 00 00 00 B4");
const std::string kDataAB = Hex("82 31 00 02 11 A0 41 42");       // seq 1, last
const std::string kDataAB_more = Hex("82 31 00 02 01 B0 41 42");  // seq 1
const std::string kDataAB_crc = Hex("82 31 00 04 31 86 41 42 4B 74");
const std::string kDataCD = Hex("82 31 00 02 12 A3 43 44");  // seq 2, last

// The fixture's shared link answers each send from the answers queue, which SetUp wires up before
// any test body runs.
class D2udTest : public ::testing::Test {
 protected:
  void SetUp() override { AnswerSends(link, answers); }

  // Connects t to a peer that assigns session 3 and a maximum of 1024.
  void Open(Transport_D2UD& t) {
    // The handshake makes two sends, the connect request and the ACK of the reply, so the second
    // answer is empty and leaves the ACK unanswered.
    answers = {kRep3, ""};
    ASSERT_EQ(0, t.Connect());
    ASSERT_EQ(kReqFFFF + kAck3_0, link.Output());
    // Leftover answers and handshake output are dropped, so each test sees only the frames it
    // causes.
    answers.clear();
    link.ClearOutput();
  }

  ScriptedLink link;
  std::deque<std::string> answers;  // fed to the link, one per send call
};

// Each row connects through its own link. An own size below 128 is raised to 128, the link's
// packet size caps the requested size, and noise or unrelated headers before the reply are
// skipped. The session for the ACK comes from the reply. A bad LRC, a silent peer or a reply size
// of 8 each fail with -800 and disconnect the link once; 9 is the smallest size accepted.
TEST_F(D2udTest, ConnectHandshake) {
  struct Case {
    const char* name;
    unsigned short own_max;
    unsigned link_max;
    std::string peer;  // the bytes that answer the connect request
    int result;
    std::string output;
    int disconnects;
  } cases[] = {
      {"plain", 0xFFFF, 65535, kRep3, 0, kReqFFFF + kAck3_0, 0},
      {"own size raised to 128", 100, 65535, kRep3, 0, Hex("81 01 00 80 00 00") + kAck3_0, 0},
      {"link caps the size", 0xFFFF, 1000, kRep3, 0, Hex("81 01 03 E8 00 6B") + kAck3_0, 0},
      {"noise before the reply", 0xFFFF, 65535, Hex("00 FF 86") + kRep3, 0, kReqFFFF + kAck3_0, 0},
      {"other headers ignored", 0xFFFF, 65535, kAck3_1 + kNak3 + kRep3, 0, kReqFFFF + kAck3_0, 0},
      {"session taken from the reply", 0xFFFF, 65535, Hex("86 A1 FF FF 00 27"), 0,
       kReqFFFF + Hex("83 A1 00 00 00 22"), 0},
      {"bad LRC never taken", 0xFFFF, 65535, Hex("86 31 04 00 00 00"), -800, kReqFFFF, 1},
      {"silent peer", 0xFFFF, 65535, "", -800, kReqFFFF, 1},
      {"reply size 8 refused", 0xFFFF, 65535, Hex("86 31 00 08 00 BF"), -800, kReqFFFF, 1},
      {"reply size 9 accepted", 0xFFFF, 65535, Hex("86 31 00 09 00 BE"), 0, kReqFFFF + kAck3_0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink l;
    // The link's maximum packet size bounds the frame size the transport asks for.
    l.SetMaxPacketSize(c.link_max);
    std::deque<std::string> a = {c.peer};
    AnswerSends(l, a);
    Transport_D2UD t(l, c.own_max, pos_net::D2UD_CRC_NONE);
    EXPECT_EQ(c.result, t.Connect());
    EXPECT_EQ(c.output, l.Output());
    EXPECT_EQ(c.disconnects, l.disconnect_calls);
    // Transport status is 0 after a successful handshake and 1 after any failure.
    EXPECT_EQ(c.result == 0 ? 0 : 1, t.GetStatus());
  }
}

// Three refusals that send nothing. A failed link connect gives -801. A link packet size of 8
// gives -800 and is logged. A second Connect on an open transport gives -800 without calling the
// link's Connect again.
TEST_F(D2udTest, ConnectRefusals) {
  {
    ScriptedLink l;
    l.ScriptConnect(pos_net::NET_ERR_CONNECT);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    EXPECT_EQ(-801, t.Connect());
    EXPECT_EQ("", l.Output());
  }
  {
    // A link that cannot carry a workable frame.
    test_support::ScopedLogCapture log;
    ScriptedLink l;
    l.SetMaxPacketSize(8);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    EXPECT_EQ(-800, t.Connect());
    EXPECT_EQ("", l.Output());
    EXPECT_TRUE(log.Contains("frame size too small"));
  }
  Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
  Open(t);
  int calls = link.connect_calls;
  EXPECT_EQ(-800, t.Connect());
  EXPECT_EQ(calls, link.connect_calls);
  EXPECT_EQ("", link.Output());
}

// With an agreed frame size of 9, each frame carries 3 payload bytes (9 minus the 6-byte header),
// so "HELLO" goes out as 3 bytes and then 2, the second marked last, with each frame acknowledged.
TEST_F(D2udTest, SmallAgreedFrameChunksAtSizeMinusSix) {
  Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
  answers = {Hex("86 31 00 09 00 BE"), ""};
  ASSERT_EQ(0, t.Connect());
  link.ClearOutput();
  answers = {kAck3_1, kAck3_2};
  EXPECT_EQ(5u, t.Send("HELLO", 5, -1, nullptr));
  EXPECT_EQ(Hex("82 31 00 03 01 B1 48 45 4C 82 31 00 02 12 A3 4C 4F"), link.Output());
}

// Flags 1 on input marks the frame as the last and 0 leaves the message open, while CRC-16 adds
// two trailing bytes. The flags byte comes back unchanged on success. The send time-out is passed
// to the link, and the ACK wait is split into link receives, each above 0 and no longer than that
// time-out.
TEST_F(D2udTest, SendFrameGolden) {
  struct Case {
    pos_net::D2UD_CRC crc;
    unsigned char flags;
    std::string frame;
  } cases[] = {
      {pos_net::D2UD_CRC_NONE, 1, kDataAB},
      {pos_net::D2UD_CRC_NONE, 0, kDataAB_more},
      {pos_net::D2UD_CRC_16, 1, kDataAB_crc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.size());
    ScriptedLink l;
    std::deque<std::string> a = {kRep3, "", kAck3_1};
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, c.crc);
    ASSERT_EQ(0, t.Connect());
    l.ClearOutput();
    unsigned char flags = c.flags;
    // Receives made during the handshake are skipped, so only the ACK wait's time-outs are
    // checked.
    const size_t before = l.receive_timeouts.size();
    EXPECT_EQ(2u, t.Send("AB", 2, 250, &flags));
    EXPECT_EQ(c.flags, flags);
    EXPECT_EQ(c.frame, l.Output());
    EXPECT_EQ(250, l.send_timeouts.back());
    // The ACK wait: no link call waits longer than the time-out.
    ASSERT_LT(before, l.receive_timeouts.size());
    for (size_t i = before; i < l.receive_timeouts.size(); ++i) {
      EXPECT_GT(l.receive_timeouts[i], 0);
      EXPECT_LE(l.receive_timeouts[i], 250);
    }
  }
}

// A peer that agrees on 0xFFFF makes the first frame carry 65535 - 6 = 65529 payload bytes without
// a CRC, or 65527 with the two CRC bytes. The remaining 34471 or 34473 bytes go in a second frame
// that ends the message.
TEST_F(D2udTest, LargeMessageIsCutAtMaximumFrame) {
  struct Case {
    pos_net::D2UD_CRC crc;
    size_t first;
    std::string h1, h2;
  } cases[] = {
      {pos_net::D2UD_CRC_NONE, 65529, Hex("82 01 FF F9 01 84"), Hex("82 01 86 A7 12 B0")},
      {pos_net::D2UD_CRC_16, 65527, Hex("82 01 FF F9 21 A4"), Hex("82 01 86 AB 32 9C")},
  };
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ScriptedLink l;
    // The handshake reply, no answer to the connect ACK, then one ACK for each of the two data
    // frames.
    std::deque<std::string> a = {Hex("86 01 FF FF 00 87"), "", Hex("83 01 00 00 01 83"),
                                 Hex("83 01 00 00 02 80")};
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, c.crc);
    ASSERT_EQ(0, t.Connect());
    l.ClearOutput();
    EXPECT_EQ(data.size(), t.Send(data.data(), data.size(), -1, nullptr));
    const std::string& out = l.Output();
    size_t crc = c.crc == pos_net::D2UD_CRC_16 ? 2 : 0;
    // Each frame's length is a 6-byte header, its payload and the CRC bytes if any, for example 6
    // + 65529 + 6 + 34471 without a CRC.
    ASSERT_EQ(6 + c.first + crc + 6 + (data.size() - c.first) + crc, out.size());
    EXPECT_EQ(c.h1, out.substr(0, 6));
    EXPECT_EQ(data.substr(0, c.first), out.substr(6, c.first));
    size_t second = 6 + c.first + crc;
    EXPECT_EQ(c.h2, out.substr(second, 6));
    EXPECT_EQ(data.substr(c.first), out.substr(second + 6, data.size() - c.first));
    EXPECT_EQ(2, l.send_calls - 2);  // handshake, ACK, then one send per frame
  }
}

// The reply frame uses the sequence after the one just received and acknowledged. In the last row
// the reply's ACK is kAck3_0, the four-bit sequence wrapping around.
TEST_F(D2udTest, ReplyCarriesNextSequence) {
  struct Case {
    std::string incoming, ack, reply, peer_ack;
  } cases[] = {
      {kDataAB, kAck3_1, kDataCD, kAck3_2},
      {Hex("82 31 00 02 15 A4 41 42"), Hex("83 31 00 00 05 B7"), Hex("82 31 00 02 16 A7 43 44"),
       Hex("83 31 00 00 06 B4")},
      {Hex("82 31 00 02 1F AE 41 42"), Hex("83 31 00 00 0F BD"), Hex("82 31 00 02 10 A1 43 44"),
       kAck3_0},
  };
  for (const Case& c : cases) {
    ScriptedLink l;
    std::deque<std::string> a = {kRep3, ""};
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    ASSERT_EQ(0, t.Connect());
    l.ClearOutput();
    l.Feed(c.incoming);
    char buf[16];
    // flags starts at 0xFF so the check proves that Receive writes it.
    unsigned char flags = 0xFF;
    EXPECT_EQ(2u, t.Receive(buf, sizeof buf, -1, &flags));
    EXPECT_EQ(1, flags);
    EXPECT_EQ("AB", std::string(buf, 2));
    EXPECT_EQ(c.ack, l.Output());
    l.ClearOutput();
    a = {c.peer_ack};
    EXPECT_EQ(2u, t.Send("CD", 2, -1, nullptr));
    EXPECT_EQ(c.reply, l.Output());
  }
}

// Each case feeds the peer's bytes in one go, then makes its receive calls in order. A repeated
// sequence is acknowledged again and dropped, other sessions are skipped silently, and a bad CRC
// gets a NAK. Three bad frames end with flags 2 while staying connected. A 25-byte frame read into
// 10 bytes takes three calls with flags 0, 0, 1, and a FIN or a lost link leaves status 1.
TEST_F(D2udTest, ReceiveSequences) {
  std::string letters = "abcdefghijklmnopqrstuvwxy";
  struct Call {
    std::string data;
    unsigned char flags;
  };
  struct Case {
    const char* name;
    std::string inbound;
    size_t bufsize;
    std::vector<Call> calls;
    std::string output;
    int status;
    bool peer_closes = false;  // the link is lost once the inbound bytes are drained
    const char* logged = "";   // an ERROR line holding this text
    bool whole = false;        // no flags byte: the message must fit in the buffer
  } cases[] = {
      {"repeat acknowledged and dropped",
       kDataAB_more + kDataAB_more + kDataCD,
       64,
       {{"ABCD", 1}},
       kAck3_1 + kAck3_1 + kAck3_2,
       0},
      {"other session skipped",
       Hex("82 51 00 02 11 C0 41 42") + kDataAB,
       64,
       {{"AB", 1}},
       kAck3_1,
       0},
      {"wrong CRC answered with NAK",
       Hex("82 31 00 04 31 86 41 42 00 00") + kDataAB_crc,
       64,
       {{"AB", 1}},
       kNak3 + kAck3_1,
       0},
      {"three bad frames",
       Rep(Hex("82 31 00 04 31 86 41 42 00 00"), 3),
       64,
       {{"", 2}},
       Rep(kNak3, 3),
       0},
      {"empty last frame ends the message",
       kDataAB_more + Hex("82 31 00 00 12 A1"),
       64,
       {{"AB", 1}},
       kAck3_1 + kAck3_2,
       0},
      {"partial reads",
       Hex("82 31 00 19 11 BB") + letters,
       10,
       {{"abcdefghij", 0}, {"klmnopqrst", 0}, {"uvwxy", 1}},
       kAck3_1,
       0},
      {"CRC of an empty payload", Hex("82 31 00 02 31 80 FF FF"), 64, {{"", 1}}, kAck3_1, 0},
      {"CRC flag on one byte",
       Hex("82 31 00 01 31 83 41") + kDataAB,
       64,
       {{"AB", 1}},
       kNak3 + kAck3_1,
       0},
      {"FIN from the peer", kFin3, 64, {{"", 0x10}}, "", 1},
      {"silent peer", "", 64, {{"", 2}}, "", 0},
      {"truncated frame", Hex("82 31 00 19 11 BB") + "abc", 64, {{"", 2}}, Rep(kNak3, 1), 0},
      {"link lost inside a frame",
       Hex("82 31 00 19 11 BB") + "abc",
       64,
       {{"", 4}},
       "",
       1,
       true,
       "Transport_D2UD: read_frame: Receive length fail: 3!=25"},
      // Without a flags byte the receive ends at the header of a frame that
      // would overflow the buffer: its body is neither read nor answered.
      {"no flags byte: a frame beyond the room",
       kDataAB_more + Hex("82 31 00 19 12 B8") + letters,
       10,
       {{"AB", 0}},
       kAck3_1,
       0,
       false,
       "Transport_D2UD: read_frame: a frame of 25 payload bytes, room for 8",
       true},
      {"no flags byte: a repeat beyond the room is acknowledged and dropped",
       kDataAB_more + Hex("82 31 00 19 01 AB") + letters + kDataCD,
       10,
       {{"ABCD", 0}},
       kAck3_1 + kAck3_1 + kAck3_2,
       0,
       false,
       "",
       true},
      {"no flags byte: a message that fills the buffer",
       kDataAB_more + kDataCD,
       4,
       {{"ABCD", 0}},
       kAck3_1 + kAck3_2,
       0,
       false,
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedLogCapture log;
    ScriptedLink l;
    std::deque<std::string> a = {kRep3, ""};
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    ASSERT_EQ(0, t.Connect());
    l.ClearOutput();
    l.Feed(c.inbound);
    // Only rows that set peer_closes make the link report a lost connection once its input is used
    // up.
    l.ClosePeerWhenDrained(c.peer_closes);
    for (const Call& call : c.calls) {
      // Every call starts from a fresh buffer of the row's size.
      std::vector<char> buf(c.bufsize);
      unsigned char flags = 0xFF;
      // Rows marked whole pass no flags byte, which makes the message fit the buffer or end early.
      size_t n = t.Receive(buf.data(), buf.size(), 100, c.whole ? nullptr : &flags);
      EXPECT_EQ(call.data, std::string(buf.data(), n));
      if (!c.whole) {
        EXPECT_EQ(call.flags, flags);
      }
    }
    if (c.whole) {
      // In these rows no byte is left queued on the link once the calls are done.
      EXPECT_EQ("", l.Inbound());
    }
    EXPECT_EQ(c.output, l.Output());
    EXPECT_EQ(c.status, t.GetStatus());
    // The link is connected exactly when the transport status is 0; every ending that sets status
    // 1 also brought the link down.
    EXPECT_EQ(c.status == 0 ? pos_net::LINK_CONNECTED : pos_net::LINK_DISCONNECTED,
              l.GetLinkStatus());
    if (*c.logged) {
      EXPECT_TRUE(LoggedError(log, c.logged));
    }
  }
}

// A NAK resends the same frame, while ACKs for another sequence are passed over. Three failed
// attempts end with the transport's own FIN, flags 1|4, status 1 and a logged send failure. No
// answer in time gives 1|2 and keeps the link. A FIN from the peer gives 1|0x10 and is answered
// with a FIN.
TEST_F(D2udTest, SendFailuresAndRetries) {
  const std::string kAck3_7 = Hex("83 31 00 00 07 B5");
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // one per data frame sent
    int frames;                        // data frames sent
    std::string tail;                  // what follows the data frames
    unsigned char flags;
    int status;
    bool logged;
  } cases[] = {
      {"ACK", {kAck3_1}, 1, "", 1, 0, false},
      {"NAK then ACK", {kNak3, kAck3_1}, 2, "", 1, 0, false},
      {"three NAKs", {kNak3, kNak3, kNak3}, 3, kFin3, 1 | 4, 1, true},
      {"nothing in time", {""}, 1, "", 1 | 2, 0, false},
      {"FIN", {kFin3}, 1, kFin3, 1 | 0x10, 1, false},
      {"data frame instead of ACK", {kDataCD + kDataAB}, 1, "", 1 | 2, 0, false},
      {"other ACK passed over", {kAck3_7 + kAck3_1}, 1, "", 1, 0, false},
      {"3, 2, 1 headers per attempt",
       {Rep(kAck3_7, 3), Rep(kAck3_7, 2), kAck3_7 + kAck3_1},
       3,
       kFin3,
       1 | 4,
       1,
       true},
      {"3 headers on the first attempt", {kAck3_7 + kAck3_7 + kAck3_1}, 1, "", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedLogCapture log;
    ScriptedLink l;
    std::deque<std::string> a = {kRep3, ""};
    // After the two handshake answers, the row's answers go to the data frames in the order they
    // are sent.
    a.insert(a.end(), c.answers.begin(), c.answers.end());
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    ASSERT_EQ(0, t.Connect());
    l.ClearOutput();
    int clears = l.clear_receive_calls;
    unsigned char flags = 1;
    size_t sent = t.Send("AB", 2, 100, &flags);
    // Any of the timeout, fatal or FIN bits (mask 0x16) makes Send report 0 bytes; otherwise it
    // reports both.
    EXPECT_EQ((flags & 0x16) ? 0u : 2u, sent);
    EXPECT_EQ(c.flags, flags);
    EXPECT_EQ(Rep(kDataAB, c.frames) + c.tail, l.Output());
    EXPECT_EQ(c.status, t.GetStatus());
    EXPECT_EQ(c.status == 0 ? pos_net::LINK_CONNECTED : pos_net::LINK_DISCONNECTED,
              l.GetLinkStatus());
    EXPECT_EQ(c.logged, LoggedError(log, "Transport_D2UD: write_frame: Send length fail"));
    // A send that timed out purged the link's receive side, leaving no stray input for the next
    // call.
    if (flags & 2) {
      EXPECT_GT(l.clear_receive_calls, clears);
      EXPECT_EQ("", l.Inbound());
    }
  }
}

// Send before Connect returns 0 with flags 1|4. A zero-length send writes nothing. A link send
// that moves only 3 of the 8 frame bytes (6 header + 2 payload) is fatal and closes the transport.
TEST_F(D2udTest, SendEdges) {
  Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
  unsigned char flags = 1;
  EXPECT_EQ(0u, t.Send("AB", 2, -1, &flags));
  EXPECT_EQ(1 | 4, flags);
  Open(t);
  EXPECT_EQ(0u, t.Send("AB", 0, -1, nullptr));
  EXPECT_EQ("", link.Output());
  // A short link send is fatal.
  test_support::ScopedLogCapture log;
  link.ScriptSend(pos_net::NET_ERR_CONN_LOST, 3);
  flags = 1;
  EXPECT_EQ(0u, t.Send("AB", 2, -1, &flags));
  EXPECT_EQ(1 | 4, flags);
  EXPECT_EQ(1, t.GetStatus());
  EXPECT_TRUE(LoggedError(log, "Transport_D2UD: write_frame: Send length fail: 3!=8"));
}

// The first call's flags of 0 leave the message open, so its frame is not the last. The second
// call continues with the next sequence and closes the message.
TEST_F(D2udTest, MessageAcrossSendCalls) {
  // Without the end flag the message goes on with the next call.
  Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
  Open(t);
  answers = {kAck3_1, kAck3_2};
  unsigned char flags = 0;
  EXPECT_EQ(2u, t.Send("AB", 2, -1, &flags));
  flags = 1;
  EXPECT_EQ(2u, t.Send("CD", 2, -1, &flags));
  EXPECT_EQ(kDataAB_more + kDataCD, link.Output());
}

// Accept skips other headers until a connect request, replies, then waits for the ACK. An abort
// gives -803 with nothing sent and no disconnect. A missing ACK gives -800 and disconnects, unless
// the link is kept. A request size of 8 is refused before any reply.
TEST_F(D2udTest, AcceptHandshake) {
  const std::string kReq8 = Hex("81 01 00 08 00 88");
  const std::string kAck0 = Hex("83 01 00 00 00 82");
  struct Case {
    const char* name;
    bool keep;
    std::string inbound;
    int result;
    std::string output;
    int disconnects;
  } cases[] = {
      {"accepted", false, kReqFFFF + kAck0, 0, Hex("86 01 FF FF 00 87"), 0},
      {"other headers before the request", false, kAck0 + kReqFFFF + kAck0, 0,
       Hex("86 01 FF FF 00 87"), 0},
      {"abort", false, Hex("87 01 00 00 00 86"), -803, "", 0},
      {"no ACK", false, kReqFFFF, -800, Hex("86 01 FF FF 00 87"), 1},
      {"no ACK, link kept", true, kReqFFFF, -800, Hex("86 01 FF FF 00 87"), 0},
      {"nothing", false, "", -800, "", 1},
      {"request size 8 refused", false, kReq8 + kAck0, -800, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // g2_session_id is shared across transports, so each case sets it first to fix the session
    // that the reply carries.
    pos_net::g2_session_id = 15;
    ScriptedLink l;
    l.Feed(c.inbound);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    EXPECT_EQ(c.result, t.Accept(c.keep));
    EXPECT_EQ(c.output, l.Output());
    EXPECT_EQ(c.disconnects, l.disconnect_calls);
  }
  // Session numbers are handed out in turn.
  pos_net::g2_session_id = 0;
  ScriptedLink l;
  l.Feed(kReqFFFF + Hex("83 11 00 00 00 92"));
  Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
  ASSERT_EQ(0, t.Accept(false));
  EXPECT_EQ(Hex("86 11 FF FF 00 97"), l.Output());
}

// A FIN right after an accept that kept the link ends the next Receive with 0 bytes, flags 0x10
// and status 1.
TEST_F(D2udTest, AcceptedFinKeepsLink) {
  pos_net::g2_session_id = 15;
  link.Feed(kReqFFFF + Hex("83 01 00 00 00 82") + Hex("85 01 00 00 00 84"));
  Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
  ASSERT_EQ(0, t.Accept(true));
  char buf[8];
  unsigned char flags = 0;
  EXPECT_EQ(0u, t.Receive(buf, sizeof buf, -1, &flags));
  EXPECT_EQ(0x10, flags);
  EXPECT_EQ(1, t.GetStatus());
}

// Destroying an open transport sends a FIN and disconnects the link.
TEST_F(D2udTest, DestructionSendsFin) {
  {
    Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    Open(t);
  }
  EXPECT_EQ(kFin3, link.Output());
  EXPECT_EQ(pos_net::LINK_DISCONNECTED, link.GetLinkStatus());
}

// A receive limit stops mid-frame and leaves the rest for the next call, with flags 0 until the
// message ends. On the send side, an empty string still sends one empty frame, six bytes at a
// chunk of 3 end with an extra empty frame, and a file that cannot be opened sends 0 bytes but
// still an empty frame.
TEST_F(D2udTest, StreamingForms) {
  const std::string kLetters = "abcdefghijklmnopqrstuvwxy";
  const std::string path = ::testing::TempDir() + "d2ud_receive_file.txt";
  // Any file left from an earlier run is removed so the read-back sees only this run's bytes.
  std::remove(path.c_str());
  {
    // File with a limit: the rest stays for the next receive.
    ScriptedLink l;
    std::deque<std::string> a = {kRep3, ""};
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    ASSERT_EQ(0, t.Connect());
    l.Feed(Hex("82 31 00 19 11 BB") + kLetters);
    unsigned char flags = 0xFF;
    // Only 10 of the frame's 25 payload bytes go to the file.
    EXPECT_EQ(10u, t.ReceiveFile(path.c_str(), 10, -1, &flags));
    EXPECT_EQ(0, flags);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char buf[64];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(kLetters.substr(0, 10), std::string(buf, n));
    n = t.Receive(buf, sizeof buf, -1, &flags);
    EXPECT_EQ(kLetters.substr(10), std::string(buf, n));
    EXPECT_EQ(1, flags);
    std::remove(path.c_str());
  }
  {
    // String with a limit over two frames of 6 bytes.
    ScriptedLink l;
    std::deque<std::string> a = {kRep3, ""};
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    ASSERT_EQ(0, t.Connect());
    l.Feed(Hex("82 31 00 06 01 B4") + "abcdef" + Hex("82 31 00 06 12 A7") + "ghijkl");
    std::string out;
    unsigned char flags = 0xFF;
    // The limit of 8 takes all of the first 6-byte frame and 2 bytes of the second.
    EXPECT_EQ(8u, t.ReceiveT(out, 8, -1, &flags));
    EXPECT_EQ("abcdefgh", out);
    EXPECT_EQ(0, flags);
    std::vector<unsigned char> rest;
    EXPECT_EQ(4u, t.ReceiveT(rest, 100, -1, &flags));
    EXPECT_EQ(1, flags);
  }
  {
    // Sends: empty string, exact multiple of the chunk, missing file.
    ScriptedLink l;
    // A reply agreeing on size 9, no answer to the connect ACK, then one ACK for each of the five
    // data frames that follow.
    std::deque<std::string> a = {Hex("86 31 00 09 00 BE"),
                                 "",
                                 kAck3_1,
                                 kAck3_2,
                                 Hex("83 31 00 00 03 B1"),
                                 Hex("83 31 00 00 04 B6"),
                                 Hex("83 31 00 00 05 B7")};
    AnswerSends(l, a);
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    ASSERT_EQ(0, t.Connect());
    l.ClearOutput();
    unsigned char flags = 0;
    EXPECT_EQ(0u, t.SendT(std::string(), -1, &flags));
    EXPECT_EQ(Hex("82 31 00 00 11 A2"), l.Output());
    EXPECT_EQ(0, flags);
    l.ClearOutput();
    // Chunk is 3 (frame size 9): six bytes end with an empty frame.
    std::vector<unsigned char> six = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(6u, t.SendT(six, -1, nullptr));
    EXPECT_EQ(Hex("82 31 00 03 02 B2") + "abc" + Hex("82 31 00 03 03 B3") + "def" +
                  Hex("82 31 00 00 14 A7"),
              l.Output());
    l.ClearOutput();
    // The directory does not exist, so the file cannot be opened.
    EXPECT_EQ(0u, t.SendFile((::testing::TempDir() + "d2ud_no_such_dir/none").c_str(), -1));
    EXPECT_EQ(Hex("82 31 00 00 15 A6"), l.Output());
  }
}

// A ReceiveFile whose file cannot be opened returns 0 with flags 0 and leaves the frame on the
// link for the next Receive.
TEST_F(D2udTest, UnreadableFileLeavesFrameBuffered) {
  Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
  Open(t);
  link.Feed(kDataAB);
  const std::string path = ::testing::TempDir() + "d2ud_no_such_dir/out.txt";
  unsigned char flags = 0xFF;
  EXPECT_EQ(0u, t.ReceiveFile(path.c_str(), 100, -1, &flags));
  EXPECT_EQ(0, flags);
  char buf[8];
  EXPECT_EQ(2u, t.Receive(buf, sizeof buf, -1, &flags));
  EXPECT_EQ("AB", std::string(buf, 2));
  EXPECT_EQ(1, flags);
}

// A scripted link that, once armed, first hands out a pattern repeated up to
// a total number of bytes (a purge drops what is left of it).
class FloodLink : public ScriptedLink {
 public:
  // Starts a flood of total bytes cycled from pattern, which must not be empty because its size is
  // the divisor in vReceive.
  void Arm(std::string pattern, size_t total) {
    pattern_ = pattern;
    left_ = total;
    pos_ = 0;
  }
  size_t Left() const { return left_; }

 protected:
  // While flood bytes remain they come ahead of any fed input, filling up to n with no wait. A
  // short read sets NET_ERR_TIMEOUT, just as the base class does. Once the flood is spent, the
  // base link serves the fed input.
  int vReceive(void* buf, size_t n, int timeout_10ms) override {
    if (left_ == 0) return ScriptedLink::vReceive(buf, n, timeout_10ms);
    unsigned char* p = static_cast<unsigned char*>(buf);
    size_t k = 0;
    for (; k < n && left_ > 0; ++k, --left_)
      p[k] = static_cast<unsigned char>(pattern_[pos_++ % pattern_.size()]);
    SetLastError(k == n ? 0 : pos_net::NET_ERR_TIMEOUT);
    return static_cast<int>(k);
  }
  // A purge ends the flood as well as clearing the fed input.
  void vClearReceiveBuffer() override {
    left_ = 0;
    ScriptedLink::vClearReceiveBuffer();
  }

 private:
  std::string pattern_;
  size_t left_ = 0;
  size_t pos_ = 0;
};

// Noise, frames of another session and endless unrelated headers are each bounded. Receive ends
// with flags 2 and status 0 and logs "no valid frame", after which a later frame still arrives.
// During Connect, the flood ends the handshake with -800 before the flood is spent.
TEST_F(D2udTest, EndlessPeerIsBounded) {
  struct Case {
    const char* name;
    std::string pattern;
    size_t total;
    bool during_connect;
  } cases[] = {
      {"line noise", std::string(1, '\x55'), 1000000, false},
      {"frames of another session", Hex("82 51 00 02 11 C0 41 42"), 8 * 100000, false},
      {"headers other than the connect reply", kAck3_1, 6 * 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedLogCapture log;
    FloodLink l;
    std::deque<std::string> a = {kRep3, ""};
    bool armed = false;
    // In the connect case, the first send (the request) arms the flood and queues the real reply
    // behind it, so the reply can only be reached after the flood.
    l.on_send = [&](ScriptedLink& s, std::string const&) {
      if (c.during_connect && !armed) {
        static_cast<FloodLink&>(s).Arm(c.pattern, c.total);
        s.Feed(kRep3);
        armed = true;
        return;
      }
      if (!a.empty()) {
        s.Feed(a.front());
        a.pop_front();
      }
    };
    Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
    if (c.during_connect) {
      EXPECT_EQ(-800, t.Connect());
      // Flood bytes remain, so the handshake gave up on its own rather than reading until the
      // input ran dry.
      EXPECT_GT(l.Left(), 0u);
      EXPECT_TRUE(log.Contains("no valid frame"));
      continue;
    }
    ASSERT_EQ(0, t.Connect());
    l.Arm(c.pattern, c.total);
    // The data frame sits behind the flood and is reached only after the purge.
    l.Feed(kDataAB);
    char buf[8];
    unsigned char flags = 0;
    EXPECT_EQ(0u, t.Receive(buf, sizeof buf, -1, &flags));
    EXPECT_EQ(2, flags);
    EXPECT_EQ(0, t.GetStatus());
    EXPECT_TRUE(log.Contains("no valid frame"));
    // The purge dropped the rest; a later frame is read.
    l.Feed(kDataAB);
    EXPECT_EQ(2u, t.Receive(buf, sizeof buf, -1, &flags));
    EXPECT_EQ(1, flags);
  }
}

// An empty data frame of session 3 with this sequence number, not the last.
std::string EmptyFrame(unsigned seq) {
  // The last header byte is the XOR of the first five, and the sequence is kept to its low four
  // bits.
  unsigned char h[6] = {0x82, 0x31, 0x00, 0x00, static_cast<unsigned char>(seq & 0x0F), 0};
  h[5] = static_cast<unsigned char>(h[0] ^ h[1] ^ h[2] ^ h[3] ^ h[4]);
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// Empty frames bring no payload: past the floor's grace (10 s at a 100 ms
// time-out) they end the receive. The cases run side by side.
TEST_F(D2udTest, EmptyFramesDoNotHoldAReceiveOpen) {
  struct Case {
    const char* name;
    std::string first;  // what the peer sends before the empty frames
    unsigned next_seq;  // sequence of its first empty frame
    std::string data;
  } cases[] = {
      {"nothing but empty frames", "", 1, ""},
      {"payload, then empty frames", kDataAB_more, 2, "AB"},
  };
  // Each thread writes only its own outcome, so the two cases run at once without sharing state.
  struct Outcome {
    std::string received;
    unsigned char flags = 0;
    int status = -1;
    size_t frames = 0;
    double seconds = 0;
  } outcomes[2];
  // A single capture spans both threads, so one bound line is expected from each case.
  test_support::ScopedLogCapture log;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < 2; ++i) {
    threads.emplace_back([&cases, &outcomes, i] {
      Case const& c = cases[i];
      Outcome& o = outcomes[i];
      ScriptedLink l;
      std::deque<std::string> a = {kRep3, ""};
      AnswerSends(l, a);
      Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
      if (t.Connect() != 0) return;
      // The hostile peer answers every ACK with the next empty frame, each
      // with a correct new sequence number, and never ends the message (it
      // gives up after a minute, so that a receive without the bound fails
      // here instead of hanging).
      unsigned seq = c.next_seq;
      const auto start = std::chrono::steady_clock::now();
      // Every ACK the transport sends is counted and answered with the next empty frame, until the
      // peer gives up after 60 s.
      l.on_send = [&](ScriptedLink& s, std::string const&) {
        ++o.frames;
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
          s.Feed(EmptyFrame(seq++));
      };
      l.Feed(c.first);
      // With no payload to start with, a first empty frame opens the exchange.
      if (c.first.empty()) l.Feed(EmptyFrame(seq++));
      char buf[16];
      size_t n = t.Receive(buf, sizeof buf, 10, &o.flags);  // 100 ms
      o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      o.received.assign(buf, n);
      o.status = t.GetStatus();
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    Outcome const& o = outcomes[i];
    EXPECT_EQ(cases[i].data, o.received);
    EXPECT_EQ(2, o.flags);
    EXPECT_EQ(0, o.status);
    EXPECT_GT(o.frames, 1u);
    // The receive lasts at least the 10 s grace, then ends well before the peer's 60 s give-up.
    EXPECT_GE(o.seconds, 9.9);
    EXPECT_LT(o.seconds, 40.0);
  }
  int lines = 0;
  for (const test_support::LogLine& line : log.Lines())
    if (line.text.find("below 256 bytes a second after a grace of 10000 ms") != std::string::npos)
      ++lines;
  EXPECT_EQ(2, lines);

  // Inside its time-out an empty frame is taken like any other.
  ScriptedLink l;
  std::deque<std::string> a = {kRep3, ""};
  AnswerSends(l, a);
  Transport_D2UD t(l, 0xFFFF, pos_net::D2UD_CRC_NONE);
  ASSERT_EQ(0, t.Connect());
  // An empty frame followed by the frame that ends the message: the empty one does not end the
  // receive, which returns the 2 bytes with flags 1.
  l.Feed(EmptyFrame(1) + Hex("82 31 00 02 12 A3 41 42"));
  char buf[16];
  unsigned char flags = 0;
  EXPECT_EQ(2u, t.Receive(buf, sizeof buf, 100, &flags));
  EXPECT_EQ(1, flags);
}

}  // namespace
