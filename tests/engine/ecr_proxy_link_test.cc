// The proxy link's script: parsing the `proxy_data` text and the steps it
// hands the terminal, one reply at a time.
#include "engine/ecr_proxy_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Link.h"
#include "support/deadline.h"
#include "support/hex.h"
#include "support/recording_log_writer.h"
#include "support/platform.h"
#include "support/timing.h"

namespace {

using namespace tillgate;
using test_support::Hex;

// A reply as the session loop hands it over: the sequence element only.
TlvBuff FreshReply() {
  // The reply starts with only the sequence element, set to 5, so Step must add everything after
  // it; the head check in the helper below relies on Sequence staying first.
  TlvBuff reply;
  reply.set(tag::Sequence, static_cast<unsigned char>(5));
  return reply;
}

// One step in short: "connect host:port/timeout", "send <data>", "recv <n>",
// "disconnect", "none" (no script), or "-" (no link command). Checks the frame
// every reply starts with.
std::string Step(pos_ecr::EcrProxyLink& link) {
  TlvBuff reply = FreshReply();
  link.Step(reply);
  tag_iterator it = reply.iterator();
  std::vector<uint32_t> head;
  // Only the first four elements are read. A reply with fewer elements gives a shorter vector, and
  // the comparison fails.
  for (int i = 0; i < 4 && it.next(); ++i) head.push_back(it->tag);
  EXPECT_EQ((std::vector<uint32_t>{tag::Sequence, tag::CommandClass, tag::Result, tag::LinkId}),
            head);
  // Each default differs from the expected value (0 vs 3, -1 vs 0, 0 vs 1), so a missing element
  // fails the check instead of passing by accident.
  EXPECT_EQ(3, reply.get(tag::CommandClass).value<unsigned char>(0));
  EXPECT_EQ(0, reply.get(tag::Result).value<int>(-1));
  EXPECT_EQ(1u, reply.get(tag::LinkId).value<unsigned int>(0));

  const tlvtag_t command = reply.get(tag::LinkCommand);
  // Dropped file items show up here: the reply has its frame but no link command.
  if (!command) return "-";
  // A command with no readable value falls back to 99 and reaches "bad command", as does any code
  // above 4.
  switch (command.value<unsigned char>(99)) {
    case 0:
      return "none";
    case 1:
      // A missing host or port shows as "?" and a missing timeout as -99, so an absent element is
      // not mistaken for an empty one. For example, "h//p//30" gives "connect h:p/30".
      return "connect " + reply.get(pos_net::LINK_TAG_HOST).value<std::string>("?") + ":" +
             reply.get(pos_net::LINK_TAG_PORT).value<std::string>("?") + "/" +
             std::to_string(reply.get(tag::LinkTimeout).value<int>(-99));
    case 2:
      return "disconnect";
    case 3:
      return "send " + reply.get(tag::LinkSendData).value<std::string>("?");
    case 4:
      return "recv " + std::to_string(reply.get(tag::LinkWantedLength).value<int>(-99));
  }
  return "bad command";
}

std::vector<std::string> Steps(pos_ecr::EcrProxyLink& link, size_t n) {
  std::vector<std::string> steps;
  // Each call advances the link's script by one reply, so the order of the strings is the order of
  // the steps.
  for (size_t i = 0; i < n; ++i) steps.push_back(Step(link));
  return steps;
}

typedef std::vector<std::string> Lines;

TEST(EcrProxyLinkTest, PlainScripts) {
  struct Case {
    const char* script;
    Lines steps;
  };
  // Fields are split on "//" as host, port, timeout, then items, and empty items are skipped. The
  // timeout keeps its leading number, so "x" gives 0, " -5x" gives -5, and 99999999999 is clamped
  // to 2147483647. "!n" means receive n: a bare "!" gives 1 and "!abc" gives 0. After the last
  // item comes one "disconnect", then "none".
  const Case cases[] = {
      {"h//p//30//abc//!3", {"connect h:p/30", "send abc", "recv 3", "disconnect", "none"}},
      {"h//p//30", {"none", "none"}},
      {"h//p//30//", {"none"}},
      {"h//p//30////", {"none"}},
      {"", {"none"}},
      {"h//p//x//abc", {"connect h:p/0", "send abc", "disconnect"}},
      {"h//p// -5x//abc", {"connect h:p/-5", "send abc", "disconnect"}},
      {"h//p//99999999999//a", {"connect h:p/2147483647", "send a", "disconnect"}},
      {"h//p//30////abc", {"connect h:p/30", "send abc", "disconnect"}},
      {"//////a b", {"connect :/0", "send a b", "disconnect"}},
      {"h//p//1//!//!0//!abc//!12//! 7//!-2//",
       {"connect h:p/1", "recv 1", "recv 0", "recv 0", "recv 12", "recv 7", "recv -2", "disconnect",
        "none"}},
      // Text that only looks like a receive or a file is sent as it is.
      {"h//p//1//x!2// {}", {"connect h:p/1", "send x!2", "send  {}", "disconnect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Each case gets a fresh link, so no script is left queued from the case before.
    pos_ecr::EcrProxyLink link;
    link.Set(c.script);
    EXPECT_EQ(c.steps, Steps(link, c.steps.size()));
  }
}

TEST(EcrProxyLinkTest, RepliesOnTheWire) {
  pos_ecr::EcrProxyLink link;
  TlvBuff reply = FreshReply();
  link.Step(reply);
  // The reply with no script. Integers travel as four little-endian bytes, which is why link id 1
  // is written as 01000000.
  EXPECT_EQ(Hex("1F01 01 05  1F02 01 03  1F03 04 00000000  1F37 04 01000000  1F30 01 00"),
            std::string(reinterpret_cast<const char*>(reply.getdata()), reply.getlength()));

  // The timeout 300 (0x12C) shows below as 2C010000, and the receive length 258 (0x102) as
  // 02010000.
  link.Set("10.0.0.1//2000//300//ab//!258");
  const char* expected[] = {
      "1F01 01 05  1F02 01 03  1F03 04 00000000  1F37 04 01000000  1F30 01 01"
      "  1F818050 08 31302E302E302E31  1F818051 04 32303030  1F31 04 2C010000",
      "1F01 01 05  1F02 01 03  1F03 04 00000000  1F37 04 01000000  1F30 01 03  1F32 02 6162",
      "1F01 01 05  1F02 01 03  1F03 04 00000000  1F37 04 01000000  1F30 01 04  1F36 04 02010000",
      "1F01 01 05  1F02 01 03  1F03 04 00000000  1F37 04 01000000  1F30 01 02",
  };
  for (const char* bytes : expected) {
    // A fresh reply each time keeps the bytes of the step before from carrying over into this
    // comparison.
    reply = FreshReply();
    link.Step(reply);
    EXPECT_EQ(Hex(bytes),
              std::string(reinterpret_cast<const char*>(reply.getdata()), reply.getlength()));
  }
}

TEST(EcrProxyLinkTest, NewScriptQueuesBehindTheOldOneAndConnectsAgain) {
  pos_ecr::EcrProxyLink link;
  link.Set("h//p//1//a//b");
  EXPECT_EQ((Lines{"connect h:p/1", "send a"}), Steps(link, 2));
  // No item: the target changes, the running script does not.
  link.Set("x//y//9////");
  // The old script's remaining item "b" still runs against the original target.
  EXPECT_EQ((Lines{"send b"}), Steps(link, 1));
  link.Set("H//P//2//c");
  // The queued script starts straight after "send b". No disconnect is emitted between the two
  // scripts, only a new connect.
  EXPECT_EQ((Lines{"connect H:P/2", "send c", "disconnect", "none"}), Steps(link, 4));
}

class EcrProxyLinkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tg_proxy_test_XXXXXX";
    // MakeTempDir fills in the XXXXXX of tmpl in place, so dir_ reads the resulting path from the
    // array.
    ASSERT_NE(nullptr, test_support::MakeTempDir(tmpl));
    dir_ = tmpl;
    file_ = dir_ + "/five.bin";
    // The length 5 is given explicitly because the literal holds a NUL, which a plain C-string
    // constructor would stop at.
    std::ofstream(file_, std::ios::binary) << std::string("he\0lo", 5);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A script of the given JSON items around the five-byte file.
  std::string Script(std::string const& items) { return "h//p//30//" + items; }
  // extra must start with a comma, since it goes straight after the "file" member inside the
  // object.
  std::string Item(std::string const& extra) { return "{\"file\":\"" + file_ + "\"" + extra + "}"; }

  std::string dir_;
  std::string file_;
};

TEST_F(EcrProxyLinkFileTest, SendsTheFileAndQueuesRepeatsAndReceives) {
  const std::string send = "send " + std::string("he\0lo", 5);
  struct Case {
    std::string extra;
    Lines steps;
  };
  // The receive length, 5, is the file's size. Repeats put at most two sends ahead of their
  // receives. A repeat of 3.9 acts as 3, while 0, negative values and the string "3" all give one
  // send.
  const Case cases[] = {
      {"", {send, "recv 5", "disconnect"}},
      {",\"repeat\":2", {send, send, "recv 5", "recv 5", "disconnect"}},
      {",\"repeat\":3", {send, send, "recv 5", send, "recv 5", "recv 5", "disconnect"}},
      {",\"repeat\":3.9", {send, send, "recv 5", send, "recv 5", "recv 5", "disconnect"}},
      {",\"repeat\":0", {send, "recv 5", "disconnect"}},
      {",\"repeat\":-4", {send, "recv 5", "disconnect"}},
      {",\"repeat\":\"3\"", {send, "recv 5", "disconnect"}},
      // Beyond int: read as the lowest int, which asks for no repeat.
      {",\"repeat\":1e10", {send, "recv 5", "disconnect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    pos_ecr::EcrProxyLink link;
    link.Set(Script(Item(c.extra)));
    // The connect always comes before the first item, whatever the item holds.
    EXPECT_EQ("connect h:p/30", Step(link));
    EXPECT_EQ(c.steps, Steps(link, c.steps.size()));
  }
}

TEST_F(EcrProxyLinkFileTest, ItemsWithoutAFileAreDropped) {
  pos_ecr::EcrProxyLink link;
  link.Set(Script("{\"file\":\"" + dir_ + "/missing\"}//{\"file\":3}//{\"repeat\":2}//{not json//" +
                  "{\"file\":\"\"}//abc"));
  // Each of the five unusable items costs one step that carries no link command. They are a
  // missing path, a non-string file, no file member, broken JSON and an empty path.
  EXPECT_EQ((Lines{"connect h:p/30", "-", "-", "-", "-", "-"}), Steps(link, 6));
  EXPECT_EQ((Lines{"send abc", "disconnect"}), Steps(link, 2));
}

// A file item naming a folder or a FIFO no one writes is dropped at once,
// with a line that says why.
TEST_F(EcrProxyLinkFileTest, ItemsNamingNoRegularFileAreDroppedAndSayWhy) {
  std::vector<std::string> paths = {dir_ + "/folder"};
  std::filesystem::create_directory(paths[0]);
  // The FIFO case runs only where a FIFO can be made.
  if (test_support::MakeFifo((dir_ + "/fifo").c_str())) paths.push_back(dir_ + "/fifo");
  for (std::string const& path : paths) {
    SCOPED_TRACE(path);
    test_support::ScopedLogCapture log(tracelog::LEVEL_ERROR);
    pos_ecr::EcrProxyLink link;
    link.Set(Script("{\"file\":\"" + path + "\"}//abc"));
    // Opening a FIFO that has no writer can block, so the guard limits how long these steps may
    // take.
    test_support::Deadline guard(60, "proxy item naming " + path);
    EXPECT_EQ((Lines{"connect h:p/30", "-", "send abc"}), Steps(link, 3));
    // Exactly one error line is expected, and its text names the path.
    EXPECT_EQ(Lines{"File [" + path + "]: not a regular file"}, log.Texts());
  }
}

TEST_F(EcrProxyLinkFileTest, DelayHoldsTheReplyAndSurvivesTheRepeat) {
  typedef std::chrono::steady_clock Clock;
  test_support::ScopedLogCapture log(tracelog::LEVEL_INFO);
  pos_ecr::EcrProxyLink link;
  // The delay applies to each repeat: both send replies are held at least 150 ms, and each sleep
  // is logged at info level.
  link.Set(Script(Item(",\"delay\":150,\"repeat\":2")));
  EXPECT_EQ("connect h:p/30", Step(link));
  for (int i = 0; i < 2; ++i) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(0u, Step(link).rfind("send ", 0));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  }
  EXPECT_EQ((Lines{"Proxy link Sleep: 150", "Proxy link Sleep: 150"}), log.Texts());

  // A delay beyond int reads as no delay.
  log.writer().Clear();
  pos_ecr::EcrProxyLink other;
  // 1e12 lies beyond int, so the delay is read as no delay. The step must then return quickly and
  // log no sleep line.
  other.Set(Script(Item(",\"delay\":1e12")));
  EXPECT_EQ("connect h:p/30", Step(other));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(0u, Step(other).rfind("send ", 0));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(test_support::BusyLimitMs(0)));
  EXPECT_TRUE(log.Texts().empty());  // no sleep at all
}

}  // namespace
