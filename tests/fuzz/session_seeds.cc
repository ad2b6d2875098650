// Writes the seeds of session_fuzz into the folder named by its argument:
// whole operations as a well-behaved terminal plays them, one file each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "net/Net_Link.h"
#include "tests/fuzz/session_input.h"
#include "tools/tillterm/terminal.h"
#include "tools/tillterm/tlv.h"

namespace {

namespace in = session_input;
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;
namespace print = tillgate::print;
namespace dialog = tillgate::dialog;
namespace link = tillgate::link;
using tillterm::Context;
using tillterm::Execute;
using tillterm::Tlv;

// Each record built with kPlain gets the engine's last sequence number put in front by the target
// and goes in a plain envelope; kSecret also asks for encryption, which the target applies only
// when the seed's options hold kEncrypt, and otherwise sends plain.
const uint8_t kPlain = in::kSequence;
const uint8_t kSecret = in::kSequence | in::kEncrypted;

// name becomes the file name "seed-<name>" in the corpus folder that main writes.
struct Seed {
  const char* name;
  in::Input input;
};

// The context's encoding becomes the record's bytes; the target later wraps them, so the bytes
// hold no envelope or frame.
in::Record Msg(Tlv const& ctx, uint8_t flags = kPlain) {
  in::Record r;
  r.flags = flags;
  r.bytes = ctx.Encode();
  return r;
}

// A raw record is sent as the whole message: no sequence, no envelope. The target does not read
// its bytes as a context, so a raw record never ends the play or changes the vector.
in::Record Raw(std::string const& bytes) {
  in::Record r;
  r.flags = in::kRaw;
  r.bytes = bytes;
  return r;
}

Tlv Status(std::string const& title, std::string const& text) {
  return Context(cls::Dialog)
      .AddU8(tag::DialogType, dialog::Status)
      .Add(tag::DialogTitle, title)
      .Add(tag::DialogText, text);
}

Tlv Print(uint8_t command) { return Context(cls::Print).AddU8(tag::PrintCommand, command); }

// Each line is one PrintLine element of an inner TLV, whose encoding is the PrintLines value of a
// Line print command.
Tlv PrintLines(std::vector<std::string> const& lines) {
  Tlv body;
  for (std::string const& line : lines) body.Add(tag::PrintLine, line);
  return Print(print::Line).Add(tag::PrintLines, body.Encode());
}

// The card values are a nested TLV carried as the CommandData of a Result execute; amount "10000"
// and currency "643" match what the target sets on the engine.
Tlv Result(int32_t response_code) {
  Tlv values;
  values.AddI32(tag::ResponseCode, response_code)
      .Add(tag::AuthCode, "A1B2C3")
      .Add(tag::Rrn, "000000000042")
      .Add(tag::MaskedPan, "411111******1111")
      .Add(tag::TerminalId, "00000001")
      .Add(tag::Amount, tillterm::PackedDigits("10000", 6))
      .Add(tag::Currency, tillterm::PackedDigits("643", 2));
  return Execute(exec::Result).Add(tag::CommandData, values.Encode());
}

// The id is written by Tlv::Le over 4 bytes, so the same id can address a link across several
// steps.
Tlv Link(uint8_t command, uint32_t id) {
  return Context(cls::Communication)
      .AddU8(tag::LinkCommand, command)
      .Add(tag::LinkId, Tlv::Le(id, 4));
}

Tlv Poll() { return Context(cls::Poll); }

// The steps of a purchase around extra, each flagged with flags.
std::vector<in::Record> Purchase(std::vector<Tlv> const& extra, uint8_t flags) {
  // A purchase opens with a status and ends with printing, a Result and Close. The target stops
  // sending at a Close, so anything placed after it would never reach the engine.
  std::vector<Tlv> steps = {Status("Purchase", "Insert card")};
  steps.insert(steps.end(), extra.begin(), extra.end());
  for (Tlv const& t : {Print(print::Start),
                       PrintLines({"TEST TERMINAL 00000001", "PURCHASE", "AMOUNT 100.00 643",
                                   "CARD 411111******1111", "APPROVED"}),
                       Print(print::Stop), Result(0), Execute(exec::Close)})
    steps.push_back(t);
  std::vector<in::Record> records;
  for (Tlv const& t : steps) records.push_back(Msg(t, flags));
  return records;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  auto add = [&seeds](const char* name, uint8_t options, uint8_t settings,
                      std::vector<in::Record> records) {
    Seed s;
    s.name = name;
    s.input.options = options;
    s.input.settings = settings;
    s.input.records = std::move(records);
    seeds.push_back(s);
  };
  // Indices into session_input::kCommands, chosen by the low two bits of the options byte:
  // purchase 1, print 1202, proxy 1203, dialog 1201.
  const uint8_t kPurchase = 0, kPrintRequest = 1, kProxyRequest = 2, kDialogRequest = 3;

  add("purchase-plain", kPurchase, in::kTrace,
      Purchase({Context(cls::OperationStatus).AddU8(tag::OperationStatus, 2),
                Execute(exec::TimeRequest)},
               kPlain));
  // After sending an InitVector the target reads the reply under the new vector. The second vector
  // is 4 bytes against 8 for the first.
  add("purchase-encrypted", kPurchase | in::kEncrypt | in::kTimeSync, in::kTrace,
      Purchase({Execute(exec::InitVector).Add(tag::CommandData, "\x01\x02\x03\x04\x05\x06\x07\x08"),
                Execute(exec::TimeRequest), Execute(exec::InitVector).Add(tag::CommandData, "1234"),
                Poll()},
               kSecret));
  // The 150-character status and 200-character line are longer than one 64-byte frame of
  // kSmallFrames.
  add("purchase-declined-crc-small-frames", kPurchase | in::kCrc | in::kSmallFrames | in::kFileLog,
      in::kTrace | in::kCp1251 | in::kMaxWidth,
      {Msg(Status("Purchase", std::string(150, 'w'))), Msg(PrintLines({std::string(200, 'x')})),
       Msg(Result(116)), Msg(Execute(exec::Close))});
  {
    // A single raw record, so the engine sees these bytes with no envelope around them.
    std::vector<in::Record> r = {Raw("\x3F\x70\x03\x1F\x01\x01")};
    add("envelope-broken", kPurchase, in::kTrace, r);
  }

  // Every connect other than the one to the terminal reaches the target's link host, whatever
  // address is given. Its greeting is 52 bytes, so the receives ask for 5, then for more than the
  // 47 left, then for 16 after the host has ended its side. Later steps use an unparsable host, an
  // id never connected and link command 9.
  add("link-steps", kPurchase, in::kTrace,
      Purchase({Link(link::Connect, 1)
                    .Add(pos_net::LINK_TAG_HOST, "127.0.0.1")
                    .Add(pos_net::LINK_TAG_PORT, "7000")
                    .AddI32(tag::LinkTimeout, 100),
                Link(link::Send, 1).Add(tag::LinkSendData, "0200 HOST REQUEST"),
                Link(link::Receive, 1)
                    .Add(tag::LinkWantedLength, Tlv::Le(5, 4))
                    .AddI32(tag::LinkTimeout, 50),
                Link(link::Receive, 1).Add(tag::LinkWantedLength, Tlv::Le(4096, 4)),
                Link(link::Receive, 1).Add(tag::LinkWantedLength, Tlv::Le(16, 4)),
                Link(link::Disconnect, 1),
                Link(link::Connect, 2).Add(pos_net::LINK_TAG_HOST, "10.0.0.300"),
                Link(link::Send, 3).Add(tag::LinkSendData, "nothing"), Link(9, 1)},
               kPlain));
  // Here a receive comes before any send, and the send carries 300 bytes.
  add("link-steps-encrypted", kPurchase | in::kEncrypt, 0,
      Purchase({Link(link::Connect, 7)
                    .Add(pos_net::LINK_TAG_HOST, "127.0.0.1")
                    .Add(pos_net::LINK_TAG_PORT, "7000")
                    .AddI32(tag::LinkTimeout, 100),
                Link(link::Receive, 7).Add(tag::LinkWantedLength, Tlv::Le(64, 4)),
                Link(link::Send, 7).Add(tag::LinkSendData, std::string(300, 'r'))},
               kSecret));

  {
    // For the proxy request the target points proxy_data at the link host. The steps carry
    // nothing, a Result, a data length, and 16 data bytes, then six bare steps.
    std::vector<in::Record> r;
    Tlv step = Context(cls::Communication).AddU8(tag::LinkCommand, link::ProxyStep);
    r.push_back(Msg(step));
    r.push_back(Msg(Context(cls::Communication)
                        .AddU8(tag::LinkCommand, link::ProxyStep)
                        .AddI32(tag::Result, 0)));
    r.push_back(Msg(Context(cls::Communication)
                        .AddU8(tag::LinkCommand, link::ProxyStep)
                        .AddI32(tag::LinkDataLength, 5)));
    r.push_back(Msg(Context(cls::Communication)
                        .AddU8(tag::LinkCommand, link::ProxyStep)
                        .Add(tag::LinkData, "0123456789ABCDEF")));
    for (int i = 0; i < 6; ++i) r.push_back(Msg(step));
    r.push_back(Msg(Result(0)));
    r.push_back(Msg(Execute(exec::Close)));
    add("proxy-steps", kProxyRequest, in::kTrace, r);
  }

  {
    // Four Step commands come before any Start. Stop is sent with scroll 0 and with scroll 1, and
    // then the unknown print command 9.
    std::vector<in::Record> r;
    for (int i = 0; i < 4; ++i) r.push_back(Msg(Print(print::Step)));
    r.push_back(Msg(Print(print::Start)));
    r.push_back(Msg(PrintLines({"COPY", "LINE"})));
    r.push_back(Msg(Print(print::Stop).AddU8(tag::PrintScroll, 0)));
    r.push_back(Msg(Print(print::Start)));
    r.push_back(Msg(Print(print::Stop).AddU8(tag::PrintScroll, 1)));
    r.push_back(Msg(Print(9)));
    r.push_back(Msg(Execute(exec::Close)));
    add("print-steps", kPrintRequest, in::kTrace | in::kCp1251, r);
  }

  // variant is the low two bits of the settings byte, which choose the target's dialog_data text,
  // so the four seeds cover status, box, input and menu. kTrace is 0x08 and does not overlap them.
  for (uint8_t variant = 0; variant < 4; ++variant) {
    static const char* const names[4] = {"terminal-dialog-status", "terminal-dialog-box",
                                         "terminal-dialog-input", "terminal-dialog-menu"};
    Tlv terminal_dialog = Context(cls::Dialog).AddU8(tag::DialogType, dialog::Terminal);
    std::vector<in::Record> r = {
        Msg(terminal_dialog),
        Msg(Context(cls::Dialog)
                .AddU8(tag::DialogType, dialog::Terminal)
                .AddI32(tag::Result, 0)
                .Add(tag::InputText, "1234")),
        Msg(Execute(exec::Close)),
    };
    add(names[variant], kDialogRequest, in::kTrace | variant, r);
  }

  {
    // Three MenuItem elements, each a nested TLV with text, detail and id 10, 11 and 12.
    Tlv items;
    for (int i = 0; i < 3; ++i) {
      Tlv item;
      item.Add(tag::MenuItemText, "Item " + std::to_string(i))
          .Add(tag::MenuItemText2, "Detail")
          .AddI32(tag::MenuItemId, 10 + i);
      items.Add(tag::MenuItem, item.Encode());
    }
    // The menu's flat item text is built with an explicit length of 13 so that its embedded NULs
    // stay in the value. Dialog type 9 and the Polls come between the known dialogs.
    std::vector<in::Record> r = {
        Msg(Context(cls::Dialog)
                .AddU8(tag::DialogType, dialog::Box)
                .AddU8(tag::DialogButtons, 1)
                .Add(tag::DialogTitle, "Confirm")
                .Add(tag::DialogText, "Amount 100.00?")
                .AddI64(tag::DialogTimeout, 30000)),
        Msg(Poll()),
        Msg(Context(cls::Dialog)
                .AddU8(tag::DialogType, dialog::Input)
                .Add(tag::DialogTitle, "PIN")
                .Add(tag::DialogText, "0000")
                .AddU8(tag::InputDataType, 1)
                .AddU8(tag::InputMinLength, 4)
                .AddU8(tag::InputMaxLength, 12)
                .Add(tag::InputInfo, "Enter the code")
                .AddU8(tag::InputMaskKind, 1)
                .Add(tag::InputMask, "####")
                .Add(tag::InputError, "Too short")),
        Msg(Poll()),
        Msg(Context(cls::Dialog)
                .AddU8(tag::DialogType, dialog::Menu)
                .Add(tag::DialogTitle, "Choose")
                .Add(tag::MenuItemText, std::string("One\0Two\0Three", 13))
                .Add(tag::MenuSelection, Tlv::Le(1, 4))),
        Msg(Context(cls::Dialog)
                .AddU8(tag::DialogType, dialog::Menu)
                .Add(tag::DialogTitle, "Structured")
                .Add(tag::MenuItems, items.Encode())),
        Msg(Context(cls::Dialog).AddU8(tag::DialogType, 9)),
        Msg(Poll()),
        Msg(Poll()),
        Msg(Status("Done", "").Add(tag::StatusText2, "second").AddU8(tag::StatusValue, 50)),
        Msg(Result(0)),
        Msg(Execute(exec::Close)),
    };
    add("dialogs", kPurchase, in::kTrace, r);
  }

  // kCancel makes the target call Stop on the engine before Run. The records also hold an unknown
  // class 0x42 and a Result execute with no CommandData.
  add("cancel-time-status", kPurchase | in::kCancel, in::kTrace,
      {Msg(Poll()), Msg(Execute(exec::TimeRequest)),
       Msg(Context(cls::OperationStatus).AddU8(tag::OperationStatus, 7)), Msg(Context(0x42)),
       Msg(Execute(exec::Cancel)), Msg(Execute(exec::Result)), Msg(Execute(exec::Close))});

  const std::string log = "2024/01/01 12:00:00 terminal log line\n2024/01/01 12:00:01 another\n";
  // The target does not wait for a reply to the record that follows a TerminalLog execute, so each
  // raw log here goes unanswered; the second log is twice as long.
  add("terminal-log-file", kPurchase | in::kFileLog, in::kTrace,
      {Msg(Execute(exec::TerminalLog)), Raw(log), Msg(Poll()), Msg(Execute(exec::TerminalLog)),
       Raw(log + log), Msg(Result(0)), Msg(Execute(exec::Close))});
  // No kFileLog, so the console writer is used. The raw log still goes without an envelope
  // although both sides hold the key.
  add("terminal-log-console", kPurchase | in::kEncrypt, 0,
      {Msg(Execute(exec::TerminalLog), kSecret), Raw(log), Msg(Poll(), kSecret),
       Msg(Execute(exec::Close), kSecret)});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::error_code error;
  // A failure to create the folder is not reported here; it surfaces as the write error below.
  std::filesystem::create_directories(argv[1], error);
  for (Seed const& s : Seeds()) {
    const std::string path = std::string(argv[1]) + "/seed-" + s.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in::Encode(s.input);
    // A stream that could not be opened also fails this flush, so any seed that is not written
    // ends the program with status 1.
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
