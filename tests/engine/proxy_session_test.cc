// The proxy link in whole operations: the steps of proxy_data handed to the
// scripted terminal one reply at a time, from tillprobe -pd and from the
// engine, with plain, length and JSON file items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/tracelog/tracelog.h"
#include "net/Net_Link.h"
#include "support/program_run.h"
#include "support/recording_log_writer.h"
#include "support/engine_fixture.h"
#include "support/scripted_terminal.h"

namespace {

using test_support::kAbsent;
using test_support::Message;
using test_support::ScriptedTerminal;
using test_support::Terminal;
using test_support::Tlv;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace link = tillgate::link;

// What the terminal read from one step reply.
struct Step {
  long long command;   // tag::LinkCommand; kAbsent when the reply has none
  std::string detail;  // connect: host:port/time-out; send: the data; receive: the count

  bool operator==(Step const& o) const { return command == o.command && detail == o.detail; }
};

std::ostream& operator<<(std::ostream& os, Step const& s) {
  return os << "{" << s.command << ", \"" << s.detail << "\"}";
}

Step Read(Message const& m) {
  Step s{m.ctx.Unsigned(tag::LinkCommand), ""};
  if (s.command == link::Connect)
    s.detail = m.ctx.Get(pos_net::LINK_TAG_HOST) + ":" + m.ctx.Get(pos_net::LINK_TAG_PORT) + "/" +
               std::to_string(m.ctx.Signed(tag::LinkTimeout));
  if (s.command == link::Send) s.detail = m.ctx.Get(tag::LinkSendData);
  if (s.command == link::Receive) s.detail = std::to_string(m.ctx.Signed(tag::LinkWantedLength));
  return s;
}

// The terminal's proxy-link request, reporting the outcome of the step before.
Tlv StepRequest(Step const& previous) {
  Tlv r = tillterm::Context(cls::Communication).AddU8(tag::LinkCommand, link::ProxyStep);
  if (previous.command == link::Send)
    r.AddI32(tag::LinkDataLength, static_cast<long long>(previous.detail.size()));
  if (previous.command == link::Receive)
    r.Add(tag::LinkData, std::string(std::stoul(previous.detail), 'r'));
  return r;
}

// Asks for count steps and plays each one as done; the replies.
std::vector<Message> PlaySteps(Terminal& t, int count) {
  std::vector<Message> replies;
  Step previous{kAbsent, ""};
  for (int i = 0; i < count; ++i) {
    replies.push_back(t.Exchange(StepRequest(previous)));
    previous = Read(replies.back());
  }
  return replies;
}

std::vector<Step> Steps(std::vector<Message> const& replies) {
  std::vector<Step> steps;
  for (Message const& m : replies) steps.push_back(Read(m));
  return steps;
}

class ProxySessionTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A script item cannot hold "//", so neither can the file names in it.
    ASSERT_EQ(std::string::npos, dir_.find("//")) << dir_;
    std::ofstream(dir_ + "frame.bin", std::ios::binary) << std::string("\x02PING\x03", 6);
  }

  std::string FileItem(const char* name, int repeat) const {
    return "{\"file\": \"" + dir_ + name + "\", \"repeat\": " + std::to_string(repeat) + "}";
  }
};

const std::string kFrame("\x02PING\x03", 6);

// tillprobe hands -pd to the library, which plays it to the terminal: a
// plain item, a length item and a file item sent three times, whose
// receives interleave with the repeats.
TEST_F(ProxySessionTest, TillprobeDrivesTheProxySteps) {
  const std::string tillprobe = test_support::PlaceTillprobe(dir_, TG_TILLPROBE, TG_LIBTILLGATE);
  ScriptedTerminal term;
  std::ofstream(dir_ + "cashier.ini") << "[Main]\nConnection=" << term.Connection() << "\n";
  Message first;
  std::vector<Message> replies;
  term.Start([&](Terminal& t) {
    t.Accept();
    first = t.ReceiveContext();
    replies = PlaySteps(t, 11);
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0));
    t.Close();
  });
  const std::string data = "127.0.0.1//7000//30//hello//!2//" + FileItem("frame.bin", 3);
  test_support::RegistryKeys no_key;  // the look-up at load finds none
  test_support::ProgramRun run = test_support::RunProgram(
      tillprobe, {"-o=1203", "-pd=" + data}, dir_,
      {{"TILLGATE_PATH", dir_}, {"TILLGATE_REGISTRY", dir_ + "no-registry.ini"}});
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript() << "tillprobe (status "
                             << run.status << ") wrote:\n"
                             << run.out;
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(test_support::TextFile("---\n"), run.out);
  EXPECT_EQ(1203, first.Command());

  const std::vector<Step> want = {
      {link::Connect, "127.0.0.1:7000/30"},
      {link::Send, "hello"},
      {link::Receive, "2"},
      {link::Send, kFrame},
      {link::Send, kFrame},
      {link::Receive, "6"},
      {link::Send, kFrame},
      {link::Receive, "6"},
      {link::Receive, "6"},
      {link::Disconnect, ""},
      {0, ""},
  };
  EXPECT_EQ(want, Steps(replies));
  for (Message const& m : replies) {
    EXPECT_EQ(cls::Communication, m.Class());
    EXPECT_EQ(0, m.Result());
    EXPECT_EQ(1, m.ctx.Unsigned(tag::LinkId));
  }
}

// The engine keeps the script between operations: one that an operation did
// not finish goes on in the next one without a new connect. Only command
// 1203 hands proxy_data over; a file item without its file is a step without
// a link command. The outcomes the terminal reports are logged.
TEST_F(ProxySessionTest, ScriptGoesOnAcrossOperations) {
  tillgate::Cashier c;
  auto log = std::make_shared<test_support::RecordingLogWriter>();
  tracelog::SetLogWriter(log);
  tracelog::SetLevel(tracelog::LEVEL_TRACE);
  auto operation = [&](int command, int count) {
    ScriptedTerminal term;
    c.Set("connection", term.Connection().c_str(), -1);
    std::vector<Message> replies;
    term.Start([&](Terminal& t) {
      t.Accept();
      t.ReceiveContext();
      replies = PlaySteps(t, count);
      t.Close();
    });
    c.Run(command);
    EXPECT_TRUE(term.Finish()) << term.Error() << term.Transcript();
    return Steps(replies);
  };
  auto setting = [&](const char* name) {
    char buf[256] = {0};
    int n = c.Get(name, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  };

  c.Set("proxy_data",
        ("127.0.0.1//7000//abc//ping//" + FileItem("missing.bin", 1) + "//!//" +
         FileItem("frame.bin", 1))
            .c_str(),
        -1);
  EXPECT_EQ(
      (std::vector<Step>{{link::Connect, "127.0.0.1:7000/0"}, {link::Send, "ping"}, {kAbsent, ""}}),
      operation(1203, 3));
  EXPECT_EQ("", setting("proxy_data"));

  const std::string ignored = "127.0.0.1//7001//5//other";
  c.Set("proxy_data", ignored.c_str(), -1);
  EXPECT_EQ((std::vector<Step>{{link::Receive, "1"},
                               {link::Send, kFrame},
                               {link::Receive, "6"},
                               {link::Disconnect, ""},
                               {0, ""}}),
            operation(1, 5));
  EXPECT_EQ(ignored, setting("proxy_data"));

  std::vector<std::string> reports;
  for (std::string const& text : log->Texts())
    if (text.compare(0, 11, "PROXY LINK ") == 0) reports.push_back(text);
  // Host data: "rrrrrr" reads as 12 packed digits (727272727272), masked
  // like a card number.
  EXPECT_EQ((std::vector<std::string>{"PROXY LINK SEND LENGTH: 4", "PROXY LINK RECV DATA: r",
                                      "PROXY LINK SEND LENGTH: 6", "PROXY LINK RECV DATA: rrr*rr"}),
            reports);
}

}  // namespace
