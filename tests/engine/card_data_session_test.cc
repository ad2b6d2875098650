// No card data in any log: tillprobe runs a purchase with the file writer at
// TRACE against a terminal that sends card data every way it can reach a
// log (card elements old and new, a card number inside a primitive value,
// host messages through the link service, a broken message, card numbers
// inside receipt lines, dialog texts, the input of a terminal dialog and a
// result value), and no file the run leaves and nothing on its standard
// output holds a clear value, but for the receipt file and the out-data
// file, which keep what the terminal sent, and the console's dialog screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "net/Net_Link.h"
#include "support/files.h"
#include "support/engine_fixture.h"
#include "support/hex.h"
#include "support/loopback_host.h"
#include "support/program_run.h"
#include "support/scripted_terminal.h"

namespace {

using test_support::Hex;
using test_support::Message;
using test_support::ScriptedTerminal;
using test_support::Terminal;
using test_support::Tlv;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace linkreq = tillgate::link;

const std::string kPan = "4000001234567899";
const std::string kPackedPan = Hex("40 00 00 12 34 56 78 99");
const std::string kTrack2 = kPan + "=49121011234567890000";
const std::string kPackedTrack2 = Hex("40 00 00 12 34 56 78 99 D4 91 21 01 12 34 56 78 90 00 0F");
const std::string kName = "IVANOV/PETR";
const std::string kNameExtended = "IVANOV/PETR SERGEEVICH";
const std::string kExpiry = Hex("49 12 31");
const std::string kTrack1Discretionary = "T1DISCRDATA";
const std::string kTrack2Discretionary = Hex("13 57 91 35");

// Card numbers inside the terminal's texts.
const std::string kReceiptPan = "4000123456789010";
const std::string kReceiptPanPrinted = "4000 1234 5678 9010";
const std::string kDialogPan = "5100002345678901";
const std::string kInputPan = "6700001234567890123";

// Every value that must not be logged in the clear.
const std::vector<std::string> kClear = {kPan,
                                         kPackedPan,
                                         kTrack2,
                                         kPackedTrack2,
                                         kName,
                                         kExpiry,
                                         kTrack1Discretionary,
                                         kTrack2Discretionary,
                                         kReceiptPan,
                                         kReceiptPanPrinted,
                                         kDialogPan,
                                         kInputPan};

// Where a value of kClear stands in the clear all the same: the receipt file
// and the out-data file keep what the terminal sent; the console's screen
// shows the cashier the dialog as the terminal sent it.
const std::vector<std::pair<std::string, std::string>> kKept = {{"check.txt", kReceiptPan},
                                                                {"check.txt", kReceiptPanPrinted},
                                                                {"outdata.txt", kReceiptPan},
                                                                {"standard output", kDialogPan}};

bool Kept(std::string const& output, std::string const& value) {
  for (auto const& k : kKept) {
    if (k.second == value && output.size() >= k.first.size() &&
        output.compare(output.size() - k.first.size(), k.first.size(), k.first) == 0)
      return true;
  }
  return false;
}

using test_support::ReadFile;

std::string HexPairs(std::string const& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// The hex pairs of every dump row of a log text, joined in order, so that a
// value split across rows is found too; and their characters, joined.
struct Dumped {
  std::string hex;
  std::string chars;
};

Dumped DumpedRows(std::string const& text) {
  std::istringstream lines(text);
  std::string line;
  Dumped joined;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows log file
    const size_t at = line.find("] ");
    if (at == std::string::npos || line.size() <= at + 2 + 70) continue;
    std::istringstream words(line.substr(at + 2, 70));
    std::string w;
    bool row = false;
    while (words >> w) {
      if (w.size() != 2 || w.find_first_not_of("0123456789ABCDEF*") != std::string::npos) break;
      joined.hex += (joined.hex.empty() ? "" : " ") + w;
      row = true;
    }
    if (row) joined.chars += line.substr(at + 2 + 70);
  }
  return joined;
}

std::string DumpedHex(std::string const& text) { return DumpedRows(text).hex; }

// Context elements with card data.
Tlv CardElements() {
  Tlv nested;
  nested.Add(0x5A, kPackedPan).Add(0x5F20, kName);
  return Tlv()
      .Add(0x5A, kPackedPan)
      .Add(0x57, kPackedTrack2)
      .Add(0x5F20, kName)
      .Add(0x5F24, kExpiry)
      .Add(0x9F0B, kNameExtended)
      .Add(0x9F1F, kTrack1Discretionary)
      .Add(0x9F20, kTrack2Discretionary)
      .Add(0xDF01, nested.Encode());  // primitive, its value elements
}

Tlv Link(uint8_t command) {
  Tlv t = tillterm::Context(cls::Communication);
  t.AddU8(tag::LinkCommand, command).AddI32(tag::LinkId, 1);
  return t;
}

using CardDataSessionTest = test_support::EngineTest;

TEST_F(CardDataSessionTest, NoClearCardDataInAnyFileOrOnStandardOutput) {
  const std::string host_request = "\x02TRACK2=" + kTrack2 + ";PAN=" + kPackedPan + ";TRACK1=%B" +
                                   kPan + "^" + kName + "^4912101123400000000?\x03";
  // A message of elements behind its length: no whole sequence.
  const std::string host_elements = Tlv().Add(0x5F20, kName).Add(0x9F0B, kNameExtended).Encode();
  const std::string host_reply = "\x02OK;TRACK2=" + kTrack2 + ";PAN=" + kPackedPan + "\x03" +
                                 std::string(1, '\0') + static_cast<char>(host_elements.size()) +
                                 host_elements;
  test_support::LoopbackHost host([&](test_support::Socket fd, int) {
    test_support::ReadUpTo(fd, host_request.size());
    test_support::WriteAll(fd, host_reply);
    test_support::WaitPeerClosed(fd);
  });

  const std::string tillprobe = test_support::PlaceTillprobe(dir_, TG_TILLPROBE, TG_LIBTILLGATE);
  ScriptedTerminal term;
  WriteIni(term.Connection(), "[Log]\nType=2\nLevel=5\n");
  std::vector<long long> results;
  term.Start([&](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    Tlv status = tillterm::Context(cls::OperationStatus);
    status.AddU8(tag::OperationStatus, 1);
    for (auto const& e : CardElements().elements()) status.Add(e.tag, e.value);
    results.push_back(t.Exchange(status).Result());
    Tlv connect = Link(linkreq::Connect);
    connect.Add(pos_net::LINK_TAG_HOST, "127.0.0.1").Add(pos_net::LINK_TAG_PORT, host.PortText());
    results.push_back(t.Exchange(connect).Result());
    results.push_back(
        t.Exchange(Link(linkreq::Send).Add(tag::LinkSendData, host_request)).Result());
    Tlv receive = Link(linkreq::Receive);
    receive.AddI32(tag::LinkWantedLength, static_cast<long long>(host_reply.size()))
        .AddI32(tag::LinkTimeout, 300);
    results.push_back(t.Exchange(receive).Result());
    results.push_back(t.Exchange(Link(linkreq::Disconnect)).Result());
    for (Message const& m : t.PrintReceipt({"CARD " + kReceiptPan, "CARD " + kReceiptPanPrinted}))
      results.push_back(m.Result());
    results.push_back(t.ShowStatus("CARD " + kDialogPan, "PAN " + kDialogPan).Result());
    // A terminal dialog request with the input the terminal took: logged,
    // then refused (no dialog data).
    Tlv terminal_dialog = tillterm::Context(cls::Dialog);
    terminal_dialog.AddU8(tag::DialogType, tillgate::dialog::Terminal)
        .AddI32(tag::Result, 0)
        .Add(tag::InputText, kInputPan);
    results.push_back(t.Exchange(terminal_dialog).Result());
    t.SendResult(Tlv().AddI32(tag::ResponseCode, 0).Add(tag::Card, "CARD " + kReceiptPan));
    // One trailing byte: the message is no whole sequence of elements.
    Tlv broken = CardElements();
    broken.AddU8(tag::Sequence, t.sequence()).AddU8(tag::CommandClass, cls::Poll);
    t.SendMessage(t.Envelope(broken) + std::string(1, '\0'));
    t.WaitEnd();
  });
  test_support::RegistryKeys no_key;  // the look-up at load finds none
  test_support::ProgramRun run = test_support::RunProgram(
      tillprobe, {"-o=1"}, dir_,
      {{"TILLGATE_PATH", dir_}, {"TILLGATE_REGISTRY", dir_ + "no-registry.ini"}});
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript() << "tillprobe (status "
                             << run.status << ") wrote:\n"
                             << run.out;
  EXPECT_EQ(0, run.status) << run.out;
  EXPECT_EQ((std::vector<long long>{0, 0, 0, 0, 0, 0, 0, 0, 0, -1}), results);

  std::string all_logs;
  std::vector<std::pair<std::string, std::string>> outputs = {{"standard output", run.out}};
  for (auto const& e : std::filesystem::recursive_directory_iterator(dir_)) {
    if (!e.is_regular_file() || e.path().filename() == "cashier.ini") continue;
    outputs.emplace_back(e.path().string(), ReadFile(e.path().string()));
    if (e.path().parent_path().filename() == "logs") all_logs += outputs.back().second;
  }
  for (auto const& o : outputs) {
    SCOPED_TRACE(o.first);
    const std::string dumped = DumpedHex(o.second);
    for (std::string const& v : kClear) {
      if (Kept(o.first, v)) {
        EXPECT_NE(std::string::npos, o.second.find(v)) << v;
        continue;
      }
      EXPECT_EQ(std::string::npos, o.second.find(v)) << HexPairs(v);
      EXPECT_EQ(std::string::npos, dumped.find(HexPairs(v))) << HexPairs(v);
    }
  }
  // The dumps are there, masked.
  EXPECT_NE(std::string::npos, DumpedHex(all_logs).find("40 00 00 ** ** ** 78 99"));
  for (const char* line :
       {"EcrCommunication: Send: send length", "RECV <-",
        "Cashier: Run: receive not exist context data",
        "PrinterFile: Line: Print: CARD 400012******9010",
        "PrinterFile: Line: Print: CARD 4000 12** **** 9010",
        "Terminal input result: 670000*********0123", "card: CARD 400012******9010"})
    EXPECT_NE(std::string::npos, all_logs.find(line)) << line;
  // Dialog texts and the input in the context dumps; the cardholder name of
  // track 1 in the host message.
  const std::string dumped = DumpedRows(all_logs).chars;
  for (const char* text :
       {"CARD 510000******8901", "PAN 510000******8901", "670000*********0123", "^***********^"})
    EXPECT_NE(std::string::npos, dumped.find(text)) << text;
}

}  // namespace
