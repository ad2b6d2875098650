// The scripted terminal proven against the library's own links, D2UD
// transport and message envelope, over loopback TCP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "register_side.h"
#include "foundation/ex/exception.h"
#include "support/hex.h"
#include "support/platform.h"
#include "support/scripted_terminal.h"
#include "support/timing.h"
#include "tools/tillterm/d2ud.h"
#include "tools/tillterm/purchase.h"

namespace {

namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;
using test_support::Hex;
using test_support::Message;
using test_support::RegisterSide;
using test_support::ScriptedTerminal;
using test_support::Terminal;
using test_support::Tlv;

// A non-empty key is what marks a case of SessionAgainstTheLibrary as encrypted (see the check on
// the key's first character), and the same string is given to both the terminal and the envelope.
const char kKey[] = "00112233445566778899AABBCCDDEEFF";
// The identification message for the TCP identifier "T1".
const char kIdentT1[] = "3F 70 05 1F 04 02 54 31";

// Builds the register's opening context: sequence 0, execute class, command 1 and a fixed amount.
// A non-zero cashier_data_bytes adds that many 'c' bytes under tag 0x1F858130, so the
// pseudo-terminal test can send 5000 bytes, more than one 2048-byte frame.
TlvBuff FirstContext(size_t cashier_data_bytes = 0) {
  TlvBuff ctx;
  ctx.set<unsigned char>(tag::Sequence, 0);
  ctx.set<unsigned char>(tag::CommandClass, cls::Execute);
  unsigned short command = 1;
  // The command is copied from the short's own memory, so its two bytes go out in host byte order.
  ctx.set(tag::ExecuteCommand, &command, 2);
  // The amount is packed digits; PackedDigits("12345", 6) gives exactly these six bytes further
  // down.
  ctx.set(tag::Amount, Hex("00 00 00 01 23 45"));
  if (cashier_data_bytes) ctx.set(0x1F858130, std::string(cashier_data_bytes, 'c'));
  return ctx;
}

// Reads a one-byte value of tag t, widened to long long. 0xEE comes back when the tag is absent,
// so a missing value cannot pass for 0.
long long Byte(TlvBuffView const& v, uint32_t t) { return v.get(t).value<unsigned char>(0xEE); }

TEST(TillTermCodec, GoldenVectors) {
  struct {
    Tlv tlv;
    const char* hex;
  } const encodings[] = {
      {Tlv().AddU8(tag::Sequence, 0).AddU8(tag::CommandClass, 0xAA), "1F 01 01 00 1F 02 01 AA"},
      {Tlv().AddU16(tag::ExecuteCommand, 1), "1F 20 02 01 00"},
      {Tlv().AddI32(tag::ResponseCode, -1), "1F 85 81 29 04 FF FF FF FF"},
      {Tlv().Add(tag::TcpId, ""), "1F 04 00"},
      {Tlv().Add(0x5A, std::string(200, 'x')), "5A 81 C8"},
      {Tlv().Add(tag::PlainEnvelope, std::string(300, 'a')), "3F 70 82 01 2C"},
  };
  for (auto const& c : encodings) {
    std::string expected = Hex(c.hex);
    // Only the listed prefix is compared, because the long values' bytes are not written out. For
    // example, 200 'x' bytes need the length 81 C8 (0xC8 = 200), and 300 bytes need 82 01 2C
    // (0x012C = 300).
    EXPECT_EQ(expected, c.tlv.Encode().substr(0, expected.size())) << c.hex;
    Tlv back;
    // Parsing the encoding and encoding the result again must give the same bytes back.
    ASSERT_TRUE(Tlv::Parse(c.tlv.Encode(), &back)) << c.hex;
    EXPECT_EQ(c.tlv.Encode(), back.Encode());
  }

  // Not one whole sequence: a cut value, a cut tag, a five-byte tag, a cut length.
  for (const char* bad : {"1F 01 02 00", "1F", "1F 81 81 81 01 00", "5A 82 01"}) {
    Tlv t;
    EXPECT_FALSE(Tlv::Parse(Hex(bad), &t)) << bad;
  }

  Tlv t;
  // The sequence holds Result as four 0xFF bytes, the class 0xAA and tag 0x1F05 with three bytes.
  // The same four bytes read as -1 when signed and as 0xFFFFFFFF when unsigned.
  ASSERT_TRUE(Tlv::Parse(Hex("1F 03 04 FF FF FF FF 1F 02 01 AA 1F 05 03 01 02 03"), &t));
  EXPECT_EQ(-1, t.Signed(tag::Result));
  EXPECT_EQ(0xFFFFFFFFLL, t.Unsigned(tag::Result));
  EXPECT_EQ(0xAA, t.Unsigned(tag::CommandClass));
  EXPECT_EQ(test_support::kAbsent, t.Unsigned(0x1F05));  // three bytes
  // Sequence is absent because the parsed bytes never carry tag 1F 01.
  EXPECT_EQ(test_support::kAbsent, t.Signed(tag::Sequence));

  // Frame headers with their LRC, CRC-16/CCITT-FALSE's check value.
  EXPECT_EQ(Hex("83 01 00 00 05 87"), tillterm::Header(0x83, 0, 0, 5));
  EXPECT_EQ(Hex("86 31 FF FF 00 B7"), tillterm::Header(0x86, 3, 0xFFFF, 0));
  EXPECT_EQ(0x29B1, tillterm::Crc16("123456789"));

  // PackedDigits pads on the left with zeros to the byte count, and UnpackDigits drops them again.
  // MaskPan keeps the first six and last four digits of a 16-digit number and leaves a 10-digit
  // one as it is.
  EXPECT_EQ(Hex("06 43"), tillterm::PackedDigits("643", 2));
  EXPECT_EQ(Hex("00 00 00 01 23 45"), tillterm::PackedDigits("12345", 6));
  EXPECT_EQ("12345", tillterm::UnpackDigits(Hex("00 00 00 01 23 45")));
  EXPECT_EQ("411111******1111", tillterm::MaskPan("4111111111111111"));
  EXPECT_EQ("1234567890", tillterm::MaskPan("1234567890"));
}

// A whole session against the library's transport and envelope: the first
// context, the result, (encrypted) a new initialisation vector, the close.
TEST(ScriptedTerminal, SessionAgainstTheLibrary) {
  struct {
    const char* name;
    const char* key;
    bool crc;  // on both sides' frames
  } const cases[] = {{"plain", "", false}, {"encrypted, CRC", kKey, true}};

  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty key gives a plain session, so c.key's first byte alone decides the case.
    const bool encrypted = *c.key != '\0';
    test_support::Config config = test_support::PatientConfig();
    config.key = c.key;
    config.d2ud.crc = c.crc;
    config.d2ud.session = 5;
    ScriptedTerminal term(config);
    const std::string new_iv = Hex("01 02 03 04 05 06 07 08");
    Message first, result_reply, iv_reply;
    // The script runs on the terminal's side while the test body plays the register. Each step
    // must meet its counterpart below in the same order, or both sides wait until their time-outs.
    term.Start([&](Terminal& t) {
      t.Accept();
      first = t.ReceiveContext();
      result_reply = t.SendResult(Tlv().AddI32(tag::ResponseCode, 0).Add(tag::AuthCode, "A1B2C3"));
      if (encrypted) iv_reply = t.ChangeIv(new_iv);
      EXPECT_TRUE(t.Close());
    });

    RegisterSide reg;
    // With its default answer the terminal sends back exactly the identification it received.
    EXPECT_EQ(Hex(kIdentT1), reg.ConnectTcp(term.Port(), Hex(kIdentT1)));
    ASSERT_EQ(0, reg.ConnectD2ud(c.crc ? pos_net::D2UD_CRC_16 : pos_net::D2UD_CRC_NONE));
    reg.envelope().SetKey(c.key);
    TlvBuff ctx = FirstContext();
    // The encrypt flag is true in both cases, yet the plain case expects an unencrypted first
    // context: the empty key, not the flag, decides.
    ASSERT_EQ(0, reg.Send(ctx, true));

    // enc starts opposite to the expected value, so the check below proves that Receive set it.
    bool enc = !encrypted;
    std::string got = reg.Receive(RegisterSide::kPatient, &enc);
    TlvBuffView result(got);
    EXPECT_EQ(encrypted, enc);
    EXPECT_EQ(0, Byte(result, tag::Sequence));  // the register's last number
    EXPECT_EQ(cls::Execute, Byte(result, tag::CommandClass));
    EXPECT_EQ(exec::Result, result.get(tag::ExecuteCommand).value<unsigned short>(0));
    TlvBuffView values(result.get(tag::CommandData));
    EXPECT_EQ(0, values.get(tag::ResponseCode).value<int>(-9));
    EXPECT_EQ("A1B2C3", values.get(tag::AuthCode).value<std::string>(""));
    TlvBuff reply;
    // The register numbers its reply 1; the terminal's result_reply must report that same number.
    reply.set<unsigned char>(tag::Sequence, 1);
    reply.set<unsigned char>(tag::CommandClass, cls::Execute);
    reply.set<int>(tag::Result, 0);
    // The reply is encrypted exactly when the result came encrypted.
    ASSERT_EQ(0, reg.Send(reply, enc));

    if (encrypted) {
      TlvBuffView iv_ctx(got = reg.Receive(RegisterSide::kPatient, &enc));
      EXPECT_TRUE(enc);
      EXPECT_EQ(1, Byte(iv_ctx, tag::Sequence));
      EXPECT_EQ(exec::InitVector, iv_ctx.get(tag::ExecuteCommand).value<unsigned short>(0));
      EXPECT_EQ(new_iv, iv_ctx.get(tag::CommandData).value<std::string>(""));
      // The register adopts the vector it was just sent before replying, because the terminal
      // reads the next reply under the new vector.
      reg.envelope().SetIV(new_iv);
      reply.set<unsigned char>(tag::Sequence, 2);
      ASSERT_EQ(0, reg.Send(reply, true));
    }
    TlvBuffView close(got = reg.Receive(RegisterSide::kPatient, &enc));
    EXPECT_EQ(exec::Close, close.get(tag::ExecuteCommand).value<unsigned short>(0));
    // Dropping the transport sends FIN, which FinReceived checks below.
    reg.Close();

    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    EXPECT_EQ(encrypted, first.encrypted);
    EXPECT_EQ(0, first.Sequence());
    EXPECT_EQ(1, first.Command());
    EXPECT_EQ(Hex("00 00 00 01 23 45"), first.ctx.Get(tag::Amount));
    EXPECT_EQ(1, result_reply.Sequence());
    EXPECT_EQ(0, result_reply.Result());
    if (encrypted) {
      EXPECT_TRUE(iv_reply.encrypted);
      EXPECT_EQ(2, iv_reply.Sequence());  // read under the new vector
    }
    EXPECT_EQ("T1", term.terminal().TcpId());
    EXPECT_TRUE(term.terminal().FinReceived());
    // The terminal received the first context and the reply numbered 1, plus the reply numbered 2
    // when encrypted, giving 2 or 3. The close went the other way.
    EXPECT_EQ(encrypted ? 3u : 2u, term.Received().size());
  }
}

// Over a pseudo-terminal: no identification, the serial link's 2048-byte
// frames, messages of several frames each way.
TEST(ScriptedTerminal, SessionOverAPty) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows has no pseudo-terminals";
  // Over the pty the connection string is "com:" followed by the device name, not a TCP port.
  ScriptedTerminal term(test_support::PatientConfig(), ScriptedTerminal::Line::kPty);
  ASSERT_EQ("com:" + term.DeviceName(), term.Connection());
  const std::string big(6000, 'r');
  Message first;
  size_t agreed = 0;
  term.Start([&](Terminal& t) {
    t.Accept();
    // The frame size is read right after Accept, once both sides have agreed it.
    agreed = t.d2ud()->agreed_frame();
    first = t.ReceiveContext();
    // A 6000-byte value forces the result into several frames on the way back to the register.
    t.SendResult(Tlv().Add(tag::AuthCode, big));
    t.Close();
  });

  RegisterSide reg;
  ASSERT_TRUE(reg.OpenSerial(term.DeviceName()));
  ASSERT_EQ(0, reg.ConnectD2ud(pos_net::D2UD_CRC_NONE));
  TlvBuff ctx = FirstContext(5000);
  ASSERT_EQ(0, reg.Send(ctx, false));
  // Serve answers the result and returns at the close, so it gathers two contexts: the result,
  // then the close.
  std::vector<std::string> got = reg.Serve();
  reg.Close();

  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(2048u, agreed);
  EXPECT_EQ(std::string(5000, 'c'), first.ctx.Get(0x1F858130));
  ASSERT_EQ(2u, got.size());
  TlvBuffView result(got[0]);
  EXPECT_EQ(big,
            TlvBuffView(result.get(tag::CommandData)).get(tag::AuthCode).value<std::string>(""));
  EXPECT_TRUE(term.terminal().FinReceived());
}

// A new session starts a new record: a terminal that serves many sessions
// keeps only the last one's contexts and transcript.
TEST(ScriptedTerminal, RecordHoldsTheCurrentSessionOnly) {
  const int kSessions = 3;
  ScriptedTerminal term;
  term.Start([&](Terminal& t) {
    for (int i = 0; i < kSessions; ++i) {
      t.Accept();
      t.ReceiveContext();
      t.Close();
    }
  });
  for (int i = 0; i < kSessions; ++i) {
    RegisterSide reg;
    // A fresh RegisterSide per session gives each one its own link, transport and envelope.
    reg.ConnectTcp(term.Port(), Hex(kIdentT1));
    ASSERT_EQ(0, reg.ConnectD2ud(pos_net::D2UD_CRC_NONE));
    TlvBuff ctx = FirstContext();
    ASSERT_EQ(0, reg.Send(ctx, false));
    // The script sends no result, so the only context Serve sees is the close.
    ASSERT_EQ(1u, reg.Serve().size());
    reg.Close();
  }
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();

  std::vector<Message> received = term.Received();
  ASSERT_EQ(1u, received.size());
  // Sessions are counted from 1, so the last record carries the number kSessions, which is 3.
  EXPECT_EQ(kSessions, received[0].session);
  std::vector<std::string> transcript = term.terminal().Transcript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ("session 3: register connected", transcript.front());
  EXPECT_EQ(0, std::count_if(transcript.begin(), transcript.end(), [](std::string const& line) {
              return line.find("session 2") != std::string::npos;
            }));
  EXPECT_EQ("T1", term.terminal().TcpId());
  EXPECT_TRUE(term.terminal().FinReceived());
}

// The identification answer: as long as the message, cut, or none at all.
TEST(ScriptedTerminal, IdentificationAnswers) {
  struct {
    long answer;
    std::string expected;
  } const cases[] = {{Terminal::kEcho, Hex(kIdentT1)},
                     {3, Hex("3F 70 05")},
                     {10, Hex(kIdentT1) + std::string(2, '\0')},
                     {0, ""}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedTerminal term;
    term.Start([&](Terminal& t) {
      t.AcceptLink();
      // The identifier is read from the message whatever the answer's length.
      EXPECT_EQ("T1", t.AnswerIdentification(c.answer));
    });
    RegisterSide reg;
    // The register reads as many bytes as it sent: a longer answer is cut.
    EXPECT_EQ(c.expected.substr(0, 8), reg.ConnectTcp(term.Port(), Hex(kIdentT1)));
    EXPECT_TRUE(term.Finish()) << term.Error();
  }
}

// What the register sees when the terminal misbehaves on demand.
TEST(ScriptedTerminal, MisbehaviourReachesTheRegister) {
  struct Case {
    const char* name;
    std::function<void(Terminal&)> act;
    const char* error;  // the envelope's exception, "" for none
    bool context;       // a context arrives
    int status;         // the transport's afterwards
  };
  // The silent script pauses in 10 ms steps until the register's receive has returned, so the
  // register times out while the link is still open.
  std::atomic<bool> gave_up{false};  // the register's receive has returned
  const Case cases[] = {
      {"explicit sequence, unknown class",
       [](Terminal& t) {
         // An explicit sequence 9 and the unknown class 6 reach the register unchanged; the
         // context branch below checks both bytes.
         t.SendContext(Tlv().AddU8(tag::Sequence, 9).AddU8(tag::CommandClass, 6));
       },
       "", true, 0},
      {"message of five bytes",
       [](Terminal& t) { t.SendMessage(t.Envelope(tillterm::Execute(exec::Result)).substr(0, 5)); },
       "receive length error: 5", false, 0},
      {"context not a TLV sequence",
       [](Terminal& t) { t.SendMessage(Hex("3F 70 06 1F 01 01 00 1F 02")); }, "", false, 0},
      {"FIN", [](Terminal& t) { t.SendFin(); }, "receive length error: 0", false, 1},
      {"dropped", [](Terminal& t) { t.Drop(); }, "receive length error: 0", false, 1},
      {"silent",
       [&gave_up](Terminal& t) {
         while (!gave_up) t.Pause(10);
       },
       "receive length error: 0", false, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    gave_up = false;
    ScriptedTerminal term;
    term.Start([&](Terminal& t) {
      t.Accept();
      t.ReceiveContext();
      c.act(t);
    });
    RegisterSide reg;
    reg.ConnectTcp(term.Port(), Hex(kIdentT1));
    ASSERT_EQ(0, reg.ConnectD2ud(pos_net::D2UD_CRC_NONE));
    TlvBuff ctx = FirstContext();
    ASSERT_EQ(0, reg.Send(ctx, false));
    std::string error, got;
    auto start = std::chrono::steady_clock::now();
    try {
      // The timeout is in 10 ms units, so 50 means 500 ms. This is the bound the silent case must
      // stay within, with BusyLimitMs(500) below.
      got = reg.Receive(50, nullptr);
    } catch (ex::Exception const& e) {
      error = e.What();
    }
    // Set only after Receive has ended, which lets the silent script finish.
    gave_up = true;
    EXPECT_LT(test_support::MsSince(start), test_support::BusyLimitMs(500));
    EXPECT_EQ(c.error, error);
    // After FIN or a drop the transport's status is 1; in the other cases it stays 0.
    EXPECT_EQ(c.status, reg.d2ud().GetStatus());
    if (c.context) {
      TlvBuffView v(got);
      EXPECT_EQ(9, Byte(v, tag::Sequence));
      EXPECT_EQ(6, Byte(v, tag::CommandClass));
    } else {
      EXPECT_EQ("", got);
    }
    EXPECT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  }
}

// Polls, time request and terminal log as the register receives them.
TEST(ScriptedTerminal, PollsExecuteCommandsAndTerminalLog) {
  ScriptedTerminal term;
  const std::string log = "line one\nline two\n";
  Message poll, cancel, time;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    // One plain poll, answered idle. It is the first poll that Serve's counter sees.
    poll = t.Poll();
    // PollUntilAnswer's polls are the 2nd, 3rd and 4th. The fourth reply is the cancel, which
    // carries Serve's counter of 4.
    cancel = t.PollUntilAnswer();
    time = t.RequestTime();
    t.SendTerminalLog(log);
    t.Close();
  });
  RegisterSide reg;
  reg.ConnectTcp(term.Port(), Hex(kIdentT1));
  ASSERT_EQ(0, reg.ConnectD2ud(pos_net::D2UD_CRC_NONE));
  TlvBuff ctx = FirstContext();
  ASSERT_EQ(0, reg.Send(ctx, false));
  std::string raw_log;
  int polls = 0;
  std::vector<std::string> got = reg.Serve([&](TlvBuffView const& in, TlvBuff& reply) -> bool {
    // The fourth poll carries a cancel.
    if (Byte(in, tag::CommandClass) == cls::Poll && ++polls == 4) {
      TlvBuff answer;
      // The cancel keeps the sequence number Serve already put in the reply.
      answer.set<unsigned char>(tag::Sequence, Byte(reply, tag::Sequence));
      answer.set<unsigned char>(tag::CommandClass, cls::Execute);
      unsigned short cancel_command = exec::Cancel;
      answer.set(tag::ExecuteCommand, &cancel_command, 2);
      reply = answer;
    }
    if (in.get(tag::ExecuteCommand).value<unsigned short>(0) == exec::TimeRequest) {
      TlvBuff answer;
      answer.set(tag::TimeValue, Hex("01 02 03 04 05 06 07 08"));
      // The time value goes nested inside CommandData, where the terminal looks for it.
      reply.set(tag::CommandData, TlvBuff::data_buffer(answer));
    }
    if (in.get(tag::ExecuteCommand).value<unsigned short>(0) == exec::TerminalLog) {
      // The log's reply is sent here with result -1, and the log itself is then read straight from
      // the D2UD transport, not through the envelope.
      reply.set<int>(tag::Result, -1);
      EXPECT_EQ(0, reg.Send(reply, false));
      reg.d2ud().ReceiveT(raw_log, 1000, RegisterSide::kPatient, nullptr);
      // Returning false stops Serve from sending the reply a second time.
      return false;  // answered here
    }
    return true;
  });
  reg.Close();

  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  // The seven contexts are four polls, the time request, the terminal log and the close.
  ASSERT_EQ(7u, got.size());
  EXPECT_EQ(cls::Poll, Byte(TlvBuffView(got[0]), tag::CommandClass));
  EXPECT_EQ(cls::Idle, poll.Class());
  EXPECT_EQ(exec::Cancel, cancel.Command());
  EXPECT_EQ(4, cancel.Sequence());
  EXPECT_EQ(Hex("01 02 03 04 05 06 07 08"), time.ctx.Nested(tag::CommandData).Get(tag::TimeValue));
  EXPECT_EQ(log, raw_log);
}

// The fixture never hangs: no register, a script that will not end, a
// fixture destroyed while its script runs.
TEST(ScriptedTerminal, BoundedWaits) {
  test_support::Config quick;
  // No register ever connects, so Accept gives up after 100 ms and Finish reports the time-out.
  quick.accept_timeout_ms = 100;
  {
    ScriptedTerminal term(quick);
    term.Start([](Terminal& t) { t.Accept(); });
    EXPECT_FALSE(term.Finish());
    EXPECT_EQ("accept: time-out", term.Error());
  }
  auto start = std::chrono::steady_clock::now();
  {
    ScriptedTerminal term;
    term.Start([](Terminal& t) { t.Pause(60000); });
    // Finish waits only the 100 ms it is given, and then reports that the script is still running.
    EXPECT_FALSE(term.Finish(100));
    EXPECT_NE(std::string::npos, term.Error().find("still running after 100 ms"));
  }
  {
    // Destroying the fixture while its script pauses must not wait out the script's minute.
    ScriptedTerminal term;
    term.Start([](Terminal& t) { t.Pause(60000); });
  }
  // The 100 ms that Finish was given; not the script's minute.
  EXPECT_LT(test_support::MsSince(start), test_support::BusyLimitMs(100));
}

}  // namespace
