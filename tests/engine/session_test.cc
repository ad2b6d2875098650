// Whole operations against the scripted terminal: the first context, the
// answers to each request class, the ways a session ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/tracelog/tracelog.h"
#include "support/files.h"
#include "support/recording_log_writer.h"
#include "support/engine_fixture.h"
#include "support/scripted_terminal.h"
#include "support/timing.h"

namespace {

using test_support::Execute;
using test_support::kAbsent;
using test_support::Message;
using test_support::ScriptedTerminal;
using test_support::Terminal;
using test_support::Tlv;
using test_support::Wrap;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;

// The same text goes both into the scripted terminal's config and into the engine's [Key]
// Transport setting, so both ends of the encrypted purchase work with one key.
const char kKey[] = "0123456789ABCDEFFEDCBA9876543210";

using test_support::ReadFile;

// Concatenates every captured log text with a newline after each. Failed expectations print the
// result, so a missing line is shown against the whole log. An empty log gives "".
std::string Joined(test_support::RecordingLogWriter const& log) {
  std::string all;
  for (std::string const& line : log.Texts()) all += line + "\n";
  return all;
}

// Adds log capture to EngineTest. Each engine made through Engine installs a fresh
// RecordingLogWriter, so log_ holds only what was logged after that engine was built.
class SessionTest : public test_support::EngineTest {
 protected:
  // An engine whose connection reaches term, logging everything to log_.
  std::unique_ptr<tillgate::Cashier> Engine(ScriptedTerminal const& term,
                                            std::string const& ini = "") {
    // Capture comes after the base class builds the engine, so construction lines go to the
    // previous writer. In the looping tests, each case then checks only its own lines.
    std::unique_ptr<tillgate::Cashier> c = EngineTest::Engine(term, ini);
    Capture();
    return c;
  }

  // Replaces the global log writer and lowers the level to trace, so trace-level lines are
  // recorded too. Tests that construct a Cashier themselves call this directly after construction.
  void Capture() {
    log_ = std::make_shared<test_support::RecordingLogWriter>();
    tracelog::SetLogWriter(log_);
    tracelog::SetLevel(tracelog::LEVEL_TRACE);
  }

  std::shared_ptr<test_support::RecordingLogWriter> log_;
};

// A result context: response code and authorisation code.
Tlv Result(int code) { return Tlv().AddI32(tag::ResponseCode, code).Add(tag::AuthCode, "A1B2C3"); }

// The terminal answers the first context with a result, then sends Execute(1) and waits for the
// register to close. Run(1) returns the delivered response code, 0.
TEST_F(SessionTest, PurchaseDeliversResultAndWritesOutData) {
  ScriptedTerminal term;
  // MaxWidth=48 from the [Receipt] section must appear as ReceiptWidth 48 in the first context.
  auto c = Engine(term, "[Receipt]\nMaxWidth=48\n");
  c->Set("amount", "12345", -1);
  c->Set("currency", "643", -1);
  Message first, result_reply;
  bool out_data_before_fin = false;
  term.Start([&](Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    // The engine's reply to the result carries sequence 1, the first context having used 0.
    result_reply = t.SendResult(Result(0));
    t.SendContext(Execute(1));
    // The out-data file is complete before the register lets go of the link.
    ASSERT_TRUE(t.WaitEnd());
    // outdata.txt is read inside the terminal thread, before Run returns. Finding response_code=0
    // there shows the file was written before the link was released.
    out_data_before_fin =
        ReadFile(dir_ + "outdata.txt").find("response_code=0") != std::string::npos;
  });
  EXPECT_EQ(0, c->Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();

  // Without a TcpID in the ini, the terminal records no identification string.
  EXPECT_EQ(std::string(), term.terminal().TcpId());
  EXPECT_EQ(0, first.Sequence());
  EXPECT_EQ(cls::Execute, first.Class());
  EXPECT_EQ(1, first.Command());
  EXPECT_FALSE(first.encrypted);
  EXPECT_EQ(48, first.ctx.Unsigned(tag::ReceiptWidth));
  EXPECT_TRUE(first.ctx.Has(0x1F8026));  // amount
  EXPECT_EQ(1, result_reply.Sequence());
  EXPECT_EQ(0, result_reply.Result());
  EXPECT_TRUE(out_data_before_fin);
  EXPECT_TRUE(term.terminal().FinReceived());
  EXPECT_EQ("A1B2C3", Get(*c, "auth_code"));
  EXPECT_EQ("0", Get(*c, "response_code"));
  EXPECT_FALSE(log_->Contains("Cashier: Run: result:"));  // the close path logs none
}

TEST_F(SessionTest, EncryptedPurchaseAnswersEncrypted) {
  test_support::Config config = test_support::PatientConfig();
  config.key = kKey;
  ScriptedTerminal term(config);
  // TcpID=REG-7 reaches the terminal as its identification, and the key under [Key] Transport
  // makes every message encrypted.
  auto c = Engine(term, std::string("TcpID=REG-7\n[Key]\nTransport=") + kKey + "\n");
  Message first, reply, after_iv;
  term.Start([&](Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    reply = t.Poll();
    // The IV change is answered with result 0. The result exchange after it is still encrypted and
    // answered with 0, so the engine keeps talking under the new IV. Run returns the delivered 5.
    EXPECT_EQ(0, t.ChangeIv(std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8)).Result());
    after_iv = t.SendResult(Result(5));
    t.Close();
  });
  EXPECT_EQ(5, c->Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ("REG-7", term.terminal().TcpId());
  EXPECT_TRUE(first.encrypted);
  EXPECT_TRUE(reply.encrypted);
  EXPECT_EQ(cls::Idle, reply.Class());
  EXPECT_TRUE(after_iv.encrypted);
  EXPECT_EQ(0, after_iv.Result());
}

// A Stop from another thread must turn up as the answer to a later poll.
TEST_F(SessionTest, CancelFromAnotherThreadReachesTheNextPoll) {
  ScriptedTerminal term;
  auto c = Engine(term);
  std::atomic<bool> stop_now{false};
  std::vector<Message> polls;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    polls.push_back(t.Poll());
    // The flag is raised only after the first poll, so that poll is still Idle.
    stop_now = true;
    const auto start = std::chrono::steady_clock::now();
    // Polls every 10 ms for up to kEventMs and stops at the first reply that is not Idle. If time
    // runs out, polls.back() is an Idle reply and the class check fails.
    while (test_support::MsSince(start) < test_support::kEventMs) {
      Message m = t.Poll();
      polls.push_back(m);
      if (m.Class() != cls::Idle) break;
      t.Pause(10);
    }
    // Run returns -3 because this result comes after the cancel, not because of the Stop itself.
    t.SendResult(Result(-3));
    t.Close();
  });
  std::thread stopper([&] {
    test_support::WaitUntil([&] { return stop_now.load(); });
    EXPECT_EQ(0, c->Stop());
  });
  EXPECT_EQ(-3, c->Run(1));
  stopper.join();
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(cls::Idle, polls.front().Class());
  Message const& cancel = polls.back();
  EXPECT_EQ(cls::Execute, cancel.Class());
  // The cancel is an Execute request with command 4 and no Result tag.
  EXPECT_EQ(4, cancel.Command());
  EXPECT_EQ(kAbsent, cancel.Result());
}

TEST_F(SessionTest, CancelQueuedBetweenOperationsGoesToTheFirstPoll) {
  ScriptedTerminal term;
  auto c = Engine(term);
  // Two Stops before Run are not merged: each becomes its own cancel, on the first and second
  // polls. The third poll is Idle again.
  c->Stop();
  c->Stop();
  Message p1, p2, p3;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    p1 = t.Poll();
    p2 = t.Poll();
    p3 = t.Poll();
    t.Close();
  });
  c->Run(1);
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(4, p1.Command());
  EXPECT_EQ(4, p2.Command());
  EXPECT_EQ(cls::Idle, p3.Class());
}

// Requests the engine answers by itself, without ending the session. Run returns -1 because no
// result context ever arrives before the close.
TEST_F(SessionTest, RequestsTheEngineAnswersItself) {
  ScriptedTerminal term;
  auto c = Engine(term);
  Message unknown, wrong_seq, time, status, no_result, refused, bad_iv;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    // Class 6 is unknown here; it is answered with an Idle reply of two tags.
    unknown = t.Exchange(test_support::Tlv().AddU8(tag::CommandClass, 6));
    wrong_seq = t.Exchange(Tlv().AddU8(tag::Sequence, 77).AddU8(tag::CommandClass, cls::Poll));
    time = t.RequestTime();
    status = t.Exchange(Tlv().AddU8(tag::CommandClass, cls::OperationStatus));
    no_result = t.Exchange(Execute(2));
    refused = t.Exchange(Execute(4));
    // Execute 7 with 16 bytes of command data is refused with -1.
    bad_iv = t.Exchange(Execute(7).Add(tag::CommandData, std::string(16, '\1')));
    t.Close();
  });
  EXPECT_EQ(-1, c->Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();

  EXPECT_EQ(cls::Idle, unknown.Class());
  EXPECT_EQ(2u, unknown.ctx.size());
  EXPECT_EQ(2, wrong_seq.Sequence());  // the engine's own counter plus one
  EXPECT_TRUE(log_->Contains("receive context sequence not expected: 1 != 77"));
  EXPECT_EQ(0, time.Result());
  // The time reply nests CommandData holding an 8-byte TimeValue.
  EXPECT_EQ(8u, time.ctx.Nested(tag::CommandData).Get(tag::TimeValue).size());
  EXPECT_EQ(cls::OperationStatus, status.Class());
  EXPECT_EQ(0, status.Result());
  EXPECT_EQ(-1, no_result.Result());
  EXPECT_EQ(-1, refused.Result());
  EXPECT_TRUE(log_->Contains("Cashier: ExecuteCmd: not supported command: 4"));
  EXPECT_EQ(-1, bad_iv.Result());
}

// Every field the engine reads to dispatch and answer, at the width it has and
// at another: another width reads as the field's default, logs one FATAL line,
// and the session goes on.
TEST_F(SessionTest, FieldsAreReadAtTheirWidth) {
  // An echo_tag of 0 means the reply repeats no tag.
  const uint32_t kNone = 0;
  struct Case {
    const char* name;
    Tlv request;
    const char* fatal;  // the one FATAL line, or null for none
    long long klass;    // the reply's class
    long long result;   // the reply's result, kAbsent for none
    uint32_t echo_tag;  // a tag the reply repeats (kNone: none) ...
    long long echo;     // ... with this value
    bool polled;        // a dialog answer with echo and result -1 follows on a poll
    const char* log;    // a line the answer logs, or null
    int run;            // what Run returns
  };
  const Tlv poll = Tlv().AddU8(tag::CommandClass, cls::Poll);
  const Tlv status = Tlv().AddU8(tag::CommandClass, cls::OperationStatus);
  const Tlv dialog = Tlv().AddU8(tag::CommandClass, cls::Dialog);
  const Tlv link = Tlv().AddU8(tag::CommandClass, cls::Communication);
  // Copies the dialog template and adds type 7. The engine answers this at once and takes its
  // Result as the operation's result.
  const Tlv terminal_dialog = Tlv(dialog).AddU8(tag::DialogType, 7);
  // Widths the engine expects: sequence, class, status, dialog type and link command 1 byte,
  // execute command 2, result 4. Example: "command 1 byte" sends ExecuteCommand 1 in one byte. The
  // engine asks for 2, logs FATAL "requested len (2) not equal current (1)", reads the default 0,
  // logs "not supported command: 0" and answers -1.
  const Case cases[] = {
      {"sequence 1 byte", Tlv().AddU8(tag::Sequence, 0).AddU8(tag::CommandClass, cls::Poll),
       nullptr, cls::Idle, kAbsent, kNone, 0, false, nullptr, -1},
      {"sequence 2 bytes", Tlv().AddU16(tag::Sequence, 0).AddU8(tag::CommandClass, cls::Poll),
       "Tag 00001F01 requested len (1) not equal current (2)", cls::Idle, kAbsent, kNone, 0, false,
       nullptr, -1},
      {"class 1 byte", status, nullptr, cls::OperationStatus, 0, kNone, 0, false, nullptr, -1},
      {"class 2 bytes", Tlv().AddU16(tag::CommandClass, cls::OperationStatus),
       "Tag 00001F02 requested len (1) not equal current (2)", cls::Idle, kAbsent, kNone, 0, false,
       nullptr, -1},
      {"command 2 bytes", Execute(4), nullptr, cls::Execute, -1, kNone, 0, false,
       "Cashier: ExecuteCmd: not supported command: 4", -1},
      {"command 1 byte", Tlv().AddU8(tag::CommandClass, cls::Execute).AddU8(tag::ExecuteCommand, 1),
       "Tag 00001F20 requested len (2) not equal current (1)", cls::Execute, -1, kNone, 0, false,
       "Cashier: ExecuteCmd: not supported command: 0", -1},
      {"status 1 byte", Tlv(status).AddU8(tag::OperationStatus, 7), nullptr, cls::OperationStatus,
       0, kNone, 0, false, "Cashier: OperationStatusCmd: status: 7", -1},
      {"status 2 bytes", Tlv(status).AddU16(tag::OperationStatus, 7),
       "Tag 00001F10 requested len (1) not equal current (2)", cls::OperationStatus, 0, kNone, 0,
       false, "Cashier: OperationStatusCmd: status: 0", -1},
      {"dialog type 1 byte", Tlv(dialog).AddU8(tag::DialogType, 9), nullptr, cls::Dialog, 0,
       tag::DialogType, 9, true, nullptr, -1},
      {"dialog type 2 bytes", Tlv(dialog).AddU16(tag::DialogType, 1),
       "Tag 00001F50 requested len (1) not equal current (2)", cls::Dialog, 0, tag::DialogType, 0,
       true, nullptr, -1},
      {"link command 1 byte", Tlv(link).AddU8(tag::LinkCommand, 9), nullptr, cls::Communication, -1,
       tag::LinkCommand, 9, false, "EcrCommunication: not supported command: 9", -1},
      {"link command 2 bytes", Tlv(link).AddU16(tag::LinkCommand, 7),
       "Tag 00001F30 requested len (1) not equal current (2)", cls::Communication, -1,
       tag::LinkCommand, 0, false, "EcrCommunication: not supported command: 0", -1},
      {"terminal dialog result 4 bytes", Tlv(terminal_dialog).AddI32(tag::Result, 5), nullptr,
       cls::Dialog, -1, tag::DialogType, 7, false, "Terminal dialog result: 5", 5},
      {"terminal dialog result 2 bytes", Tlv(terminal_dialog).AddU16(tag::Result, 5),
       "Tag 00001F03 requested len (4) not equal current (2)", cls::Dialog, -1, tag::DialogType, 7,
       false, "Terminal dialog result: -1", -1},
  };
  // Each case gets a fresh terminal and engine, so the log and the engine's sequence counter start
  // over.
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedTerminal term;
    auto c = Engine(term);
    Message reply, answer, after;
    term.Start([&](Terminal& t) {
      t.Accept();
      t.ReceiveContext();
      reply = t.Exchange(k.request);
      // For the plain dialog cases, the answer comes later on a poll, echoing the type that was
      // read, with result -1.
      if (k.polled) answer = t.PollUntilAnswer();
      // A time request answered with 0 after the case shows the session survived the bad field.
      after = t.RequestTime();
      t.Close();
    });
    EXPECT_EQ(k.run, c->Run(1));
    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();

    EXPECT_EQ(k.klass, reply.Class());
    EXPECT_EQ(k.result, reply.Result());
    if (k.echo_tag != kNone) {
      EXPECT_EQ(k.echo, reply.ctx.Unsigned(k.echo_tag));
    }
    if (k.polled) {
      EXPECT_EQ(cls::Dialog, answer.Class());
      EXPECT_EQ(k.echo, answer.ctx.Unsigned(tag::DialogType));
      EXPECT_EQ(-1, answer.Result());
    }
    EXPECT_EQ(0, after.Result());  // the session went on
    std::vector<std::string> fatal;
    for (auto const& line : log_->Lines())
      if (line.label == "FATAL") fatal.push_back(line.text);
    // A FATAL line is expected only in the wrong-width cases, and then exactly one.
    EXPECT_EQ(k.fatal ? std::vector<std::string>{k.fatal} : std::vector<std::string>(), fatal);
    if (k.log) {
      EXPECT_TRUE(log_->Contains(k.log)) << Joined(*log_);
    }
  }
}

TEST_F(SessionTest, TimeSyncAddsTimestampOutsideTheEnvelope) {
  ScriptedTerminal term;
  auto c = Engine(term, "TimeSync=1\nTimeZone=-3\n");
  Message first;
  term.Start([&](Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    t.Close();
  });
  c->Run(1);
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(8u, first.outer.Get(tag::Timestamp).size());
  EXPECT_EQ(0xFD, first.outer.Unsigned(tag::TimeZoneHours));
}

TEST_F(SessionTest, TerminalLogWithoutLogFileIsTakenAndDropped) {
  ScriptedTerminal term;
  auto c = Engine(term);
  Message log_reply, after;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    // With no log file configured, 5000 bytes of terminal log are answered with -1, and the
    // session still accepts the result after it.
    log_reply = t.SendTerminalLog(std::string(5000, 'L'));
    after = t.SendResult(Result(0));
    t.Close();
  });
  EXPECT_EQ(0, c->Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(-1, log_reply.Result());
  EXPECT_EQ(0, after.Result());
}

// Sessions that end without a close: the result stays -1 unless delivered,
// the out-data file is written, the failure is logged.
TEST_F(SessionTest, SessionsThatFail) {
  struct Case {
    const char* name;
    std::function<void(Terminal&)> script;
    int result;
    const char* log;
  };
  // dropped: result 7 is delivered before the drop, so Run returns 7. The next length read gets 0
  // bytes.
  const Case cases[] = {
      {"dropped",
       [](Terminal& t) {
         t.Accept();
         t.ReceiveContext();
         t.SendResult(Result(7));
         t.Drop();
       },
       7, "Cashier: Run: receive length error: 0"},
      {"truncated",
       [](Terminal& t) {
         t.Accept();
         t.ReceiveContext();
         // The envelope is cut by 3 bytes, so the engine cannot read a whole message. Only the
         // "Cashier: Run: " prefix of the error is checked.
         std::string m = t.Envelope(Execute(2).AddU8(tag::Sequence, 0));
         t.SendMessage(m.substr(0, m.size() - 3));
         t.WaitEnd();
       },
       -1, "Cashier: Run: "},
      {"no sequence",
       [](Terminal& t) {
         t.Accept();
         t.ReceiveContext();
         // A well-formed poll that lacks the Sequence tag ends the session with its own log line.
         t.SendMessage(
             t.Envelope(Tlv().AddU8(tag::CommandClass, cls::Poll).AddU8(tag::OperationStatus, 0)));
         t.WaitEnd();
       },
       -1, "Cashier: Run: receive context not exist sequence tag"},
      {"fin",
       [](Terminal& t) {
         t.Accept();
         t.ReceiveContext();
         // A FIN without a result ends the session with -1, and no particular log line is
         // required.
         t.SendFin();
       },
       -1, nullptr},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedTerminal term;
    auto c = Engine(term);
    term.Start(k.script);
    EXPECT_EQ(k.result, c->Run(1));
    EXPECT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    if (k.log) {
      EXPECT_TRUE(log_->Contains(k.log)) << Joined(*log_);
    }
    // The out-data file is written in every case, with response_code equal to Run's result, e.g.
    // "response_code=7" for dropped.
    EXPECT_NE(std::string::npos,
              ReadFile(dir_ + "outdata.txt").find("response_code=" + std::to_string(k.result)));
  }
}

TEST_F(SessionTest, SilentTerminalEndsAfterTwelveSeconds) {
  // The terminal outwaits the bound below: the engine ends the session.
  const int silence_ms = 60000;
  test_support::Config config = test_support::PatientConfig();
  // The terminal's own time-out is raised to the silence, so only the engine's bound can end the
  // session.
  config.timeout_ms = silence_ms;
  ScriptedTerminal term(config);
  auto c = Engine(term);
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    t.WaitEnd(silence_ms);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, c->Run(1));
  const long long took = test_support::MsSince(start);
  // The engine gives up between 11 s and the limit around 12 s. The upper check rules out the wait
  // running twice.
  EXPECT_GE(took, 11000);
  EXPECT_LT(took, test_support::OnceLimitMs(12000));  // not the wait twice over
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_TRUE(log_->Contains("Cashier: Run: receive length error: 0"));
}

// The answer to the identification is whole within 5 s of the message, in
// as many pieces as it takes; the link's wait for each byte does not extend it.
TEST_F(SessionTest, IdentificationAnswerIsBoundAsAWhole) {
  const struct {
    const char* name;
    size_t piece;
    int gap_ms;
    bool in_time;
  } cases[] = {
      {"two halves a second apart", 3, 1000, true},
      {"a byte every two seconds", 1, 2000, false},
  };
  // Six bytes sent after AnswerIdentification, cut into pieces of the case's size.
  const std::string answer("\x3F\x70\x03\x1F\x04\x00", 6);
  // Halves: bytes 0–2 at once, 3–5 about 1 s later, all within 5 s. One byte every 2 s: bytes go
  // at about 0, 2 and 4 s, the register hangs up at 5 s, and sent stays at 3.
  for (auto const& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedTerminal term;
    auto c = Engine(term);
    size_t sent = 0;
    term.Start([&](Terminal& t) {
      t.AcceptLink();
      t.AnswerIdentification(0);
      for (; sent < answer.size(); sent += k.piece) {
        // Paced by the gap, ended by the register hanging up.
        if (sent > 0 && t.WaitEnd(k.gap_ms)) return;
        t.SendBytes(answer.substr(sent, k.piece));
      }
      // Out-of-time cases stop here, because the register has already closed the link.
      if (!k.in_time) return;
      t.AcceptD2ud();
      t.ReceiveContext();
      t.SendResult(Result(0));
      t.Close();
    });
    auto start = std::chrono::steady_clock::now();
    const int result = c->Run(1);
    const long long took = test_support::MsSince(start);
    ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    if (k.in_time) {
      EXPECT_EQ(0, result) << Joined(*log_);
      continue;
    }
    EXPECT_EQ(-1, result);
    EXPECT_TRUE(log_->Contains("Cashier: Run: link receive CASHIER_TCP_ID data error"))
        << Joined(*log_);
    EXPECT_LT(sent, answer.size()) << term.Transcript();
    // The failure must land near 5 s from the message, not after several per-byte waits.
    EXPECT_GE(took, 4900);
    EXPECT_LT(took, test_support::OnceLimitMs(5000));
  }
}

TEST_F(SessionTest, ConnectionSettingErrors) {
  const struct {
    const char* connection;
    const char* message;
  } cases[] = {
      {"", "invalid connection settings: "},
      {"udp:10.0.0.5:2000", "invalid POS port: udp:10.0.0.5:2000"},
      {"tcp:10.0.0.5", "TCP cannot set: tcp:10.0.0.5"},
      {"com", "COM port not set"},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(k.connection);
    // The ini holds no Connection, so the value under test comes only from Set.
    std::ofstream(dir_ + "cashier.ini") << "[Main]\n";
    tillgate::Cashier c;
    Capture();
    c.Set("connection", k.connection, -1);
    EXPECT_EQ(-1, c.Run(1));
    // Each malformed connection fails Run with -1 before any exchange. Both the reason and
    // "result: -1" are logged.
    EXPECT_TRUE(log_->Contains(std::string("Cashier: Run: ") + k.message)) << Joined(*log_);
    EXPECT_TRUE(log_->Contains("Cashier: Run: result: -1"));
  }
}

TEST_F(SessionTest, CommandFromParameterAndItsRefusals) {
  // The ini gives a usable connection setting, so the refusals logged below are about the command.
  std::ofstream(dir_ + "cashier.ini") << "[Main]\nConnection=tcp:127.0.0.1:1\n";
  tillgate::Cashier c;
  Capture();
  // Run(-1) takes the command from the "command" parameter. Unset, it logs "command not set"; set
  // to -3, it logs "invalid command [-3]".
  EXPECT_EQ(-1, c.Run(-1));
  EXPECT_TRUE(log_->Contains("Cashier: Run: command not set"));
  c.Set("command", "-3", -1);
  EXPECT_EQ(-1, c.Run(-1));
  EXPECT_TRUE(log_->Contains("Cashier: Run: invalid command [-3]"));
  // CheckCommand returns 0 and 65537 unchanged. With -1, it reads the parameter, so "12" gives 12.
  EXPECT_EQ(0, c.CheckCommand(0));
  EXPECT_EQ(65537, c.CheckCommand(65537));
  c.Set("command", "12", -1);
  EXPECT_EQ(12, c.CheckCommand(-1));
}

TEST_F(SessionTest, PurchaseOverSerialLine) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows has no pseudo-terminals";
  // Same purchase, with the terminal on a pseudo-terminal instead of TCP.
  ScriptedTerminal term(test_support::PatientConfig(), ScriptedTerminal::Line::kPty);
  auto c = Engine(term);
  Message first;
  term.Start([&](Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    t.SendResult(Result(0));
    t.Close();
  });
  EXPECT_EQ(0, c->Run(1));
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_EQ(1, first.Command());
  EXPECT_EQ(std::string(), term.terminal().TcpId());  // no identification on a serial line
}

}  // namespace
