// Receipt printing: the print-class handler with the file printer, the
// receipt file and receipt_slip, and the print-step service.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/printer.h"
#include "engine/printer_file.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/tlv/tlvbuff.h"
#include "foundation/tracelog/tracelog.h"
#include "support/hex.h"
#include "support/recording_log_writer.h"
#include "support/platform.h"

namespace {

namespace tag = tillgate::tag;
namespace print = tillgate::print;

class Engine : public tillgate::Cashier {
 public:
  using Cashier::ecr_printer;
  using Cashier::parameters;
  using Cashier::settings;

  std::string Slip() {
    auto it = parameters.find(static_cast<unsigned int>(GetTagName("receipt_slip")));
    return it == parameters.end() ? "(absent)" : it->second;
  }
};

// A print request as the terminal sends it.
TlvBuff Request(unsigned char cmd) {
  TlvBuff r;
  r.set(tag::Sequence, static_cast<unsigned char>(3));
  r.set(tag::CommandClass, tillgate::cls::Print);
  r.set(tag::PrintCommand, cmd);
  return r;
}

TlvBuff LineRequest(std::vector<std::string> const& lines) {
  TlvBuff inner;
  for (std::string const& line : lines) inner.append(tag::PrintLine, line);
  TlvBuff r = Request(print::Line);
  r.set(tag::PrintLines, TlvBuff::data_buffer(inner));
  return r;
}

TlvBuff StopRequest(int scroll) {  // scroll < 0: none
  TlvBuff r = Request(print::Stop);
  if (scroll >= 0) r.set(tag::PrintScroll, static_cast<unsigned char>(scroll));
  return r;
}

// The tags of a context in their order, as hex text.
std::string TagOrder(TlvBuffView const& ctx) {
  std::ostringstream out;
  tag_iterator it = ctx.iterator();
  while (it.next()) out << std::hex << std::uppercase << it->tag << " ";
  return out.str();
}

std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tg_print_XXXXXX";
    dir_ = test_support::MakeTempDir(tmpl);
    test_support::SetEnv(tillgate::cfg_env_name, dir_.c_str());
    engine_.reset(new Engine());
    test_support::SetEnv(tillgate::cfg_env_name, nullptr);
    tracelog::SetLevel(tracelog::LEVEL_TRACE);
    tillgate::append_file = false;
    receipt_file_ = engine_->settings["receipt_file"];
    NewOperation();
  }
  void TearDown() override {
    printer_.reset();
    engine_.reset();
    tillgate::append_file = false;
    std::filesystem::remove_all(dir_);
  }

  // What the session does before each operation.
  void NewOperation() {
    printer_.reset(tillgate::Printer::CreateInstance(0));
    ASSERT_TRUE(printer_);
    printer_->Init(engine_->settings);
    if (engine_->settings["receipt_encoding"] == "cp1251") printer_->SetEncoding(1);
  }

  // Hands request to PrintCmd with a reply as the session prepares it; the
  // reply's result.
  int Print(TlvBuff const& request) {
    reply_.clear();
    reply_.set(tag::Sequence, static_cast<unsigned char>(3));
    reply_.set(tag::CommandClass, tillgate::cls::Print);
    engine_->PrintCmd(printer_.get(), request, reply_);
    return reply_.get(tag::Result).value<int>(99);
  }

  test_support::ScopedLogCapture capture_;
  std::string dir_;
  std::unique_ptr<Engine> engine_;
  std::shared_ptr<tillgate::Printer> printer_;
  std::string receipt_file_;
  TlvBuff reply_;
};

TEST_F(PrintTest, ReceiptGoesToFileAndSlip) {
  EXPECT_EQ(0, Print(Request(print::Start)));
  EXPECT_EQ("1F01 1F02 1F03 ", TagOrder(reply_));
  // An element other than a line inside the lines is skipped.
  TlvBuff lines = LineRequest({"Total 10.00", "Thank you"});
  tlvtag_t holder = lines.get(tag::PrintLines);
  lines.append(holder, tag::Timestamp, "x", 1);
  EXPECT_EQ(0, Print(lines));
  EXPECT_EQ(0, Print(StopRequest(1)));

  EXPECT_EQ(test_support::TextFile("Total 10.00\nThank you\n"), ReadFile(receipt_file_));
  EXPECT_EQ("Total 10.00\nThank you\n", engine_->Slip());
  EXPECT_TRUE(capture_.Contains("Cashier: PrintCmd: command: 3"));
  EXPECT_TRUE(capture_.Contains("PrinterFile: Line: Print: Thank you"));
  EXPECT_TRUE(capture_.Contains("PrinterFile: Stop: scroll: 1"));
}

TEST_F(PrintTest, ScrollValueDecidesWhetherTheNextReceiptAppends) {
  struct Receipt {
    const char* line;
    int scroll;        // of its stop, -1 none
    const char* file;  // after the receipt
    const char* slip;
  } const receipts[] = {
      {"a", 0, "a\n", "a\n"},
      {"b", -1, "a\nb\n", "b\n"},  // appends; a stop without scroll keeps the choice
      {"c", 1, "a\nb\nc\n", "c\n"},
      {"d", 1, "d\n", "d\n"},  // starts anew
  };
  for (Receipt const& r : receipts) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(0, Print(Request(print::Start)));
    EXPECT_EQ(0, Print(LineRequest({r.line})));
    EXPECT_EQ(0, Print(StopRequest(r.scroll)));
    EXPECT_EQ(test_support::TextFile(r.file), ReadFile(receipt_file_));
    EXPECT_EQ(r.slip, engine_->Slip());
  }

  // The next operation's printer deletes the file though the flag says append,
  // even when nothing is printed in it; the slip stays.
  Print(StopRequest(0));
  NewOperation();
  EXPECT_EQ("(missing)", ReadFile(receipt_file_));
  EXPECT_EQ("d\n", engine_->Slip());
  EXPECT_EQ(0, Print(Request(print::Start)));
  EXPECT_EQ(0, Print(LineRequest({"e"})));
  EXPECT_EQ(test_support::TextFile("e\n"), ReadFile(receipt_file_));
}

TEST_F(PrintTest, FailedRequestsAnswerMinusOneAndKeepTheSlip) {
  engine_->parameters[static_cast<unsigned int>(tillgate::Cashier::GetTagName("receipt_slip"))] =
      "kept\n";

  // A line before any start.
  EXPECT_EQ(-1, Print(LineRequest({"x"})));
  EXPECT_TRUE(capture_.Contains("PrinterFile: Line: file not opened: " + receipt_file_));
  EXPECT_EQ("kept\n", engine_->Slip());
  EXPECT_EQ("(missing)", ReadFile(receipt_file_));

  // A line request without lines: nothing logged by the handler or the printer.
  ASSERT_EQ(0, Print(Request(print::Start)));
  engine_->parameters[static_cast<unsigned int>(tillgate::Cashier::GetTagName("receipt_slip"))] =
      "kept\n";
  capture_.writer().Clear();
  EXPECT_EQ(-1, Print(Request(print::Line)));
  for (test_support::LogLine const& l : capture_.Lines()) EXPECT_NE("ERROR", l.label) << l.text;
  EXPECT_EQ("kept\n", engine_->Slip());
  EXPECT_EQ("", ReadFile(receipt_file_));

  // Sub-commands the handler does not know, and a sub-command of two bytes.
  for (unsigned char cmd : {0, 4, 5, 6, 8}) {
    SCOPED_TRACE(cmd);
    capture_.writer().Clear();
    EXPECT_EQ(-1, Print(Request(cmd)));
    EXPECT_TRUE(
        capture_.Contains("Cashier: PrintCmd: not supported command: " + std::to_string(cmd)));
  }
  TlvBuff wide = Request(print::Start);
  wide.set(tag::PrintCommand, "\x01\x00", 2);
  EXPECT_EQ(-1, Print(wide));
  EXPECT_TRUE(capture_.Contains("Cashier: PrintCmd: not supported command: 0"));
  EXPECT_EQ("kept\n", engine_->Slip());
}

TEST_F(PrintTest, StartThatCannotOpenTheFileStillEmptiesTheSlip) {
  engine_->settings["receipt_file"] = dir_ + "/no/such/dir/check.txt";
  NewOperation();
  engine_->parameters[static_cast<unsigned int>(tillgate::Cashier::GetTagName("receipt_slip"))] =
      "old\n";
  EXPECT_EQ(-1, Print(Request(print::Start)));
  EXPECT_TRUE(
      capture_.Contains("PrinterFile: Start: file not opened: " + dir_ + "/no/such/dir/check.txt"));
  EXPECT_EQ("", engine_->Slip());
  EXPECT_EQ(-1, Print(LineRequest({"x"})));
}

TEST_F(PrintTest, Windows1251GoesToTheFileOnly) {
  engine_->settings["receipt_encoding"] = "cp1251";
  NewOperation();
  const std::string privet = test_support::Hex("D0 9F D1 80 D0 B8");  // U+041F U+0440 U+0438
  const std::string check = test_support::Hex("E2 9C 93");            // U+2713, none in 1251
  ASSERT_EQ(0, Print(Request(print::Start)));
  EXPECT_EQ(0, Print(LineRequest({privet, "ok " + check + " cut"})));
  EXPECT_EQ(test_support::ToHex(test_support::TextFile(test_support::Hex("CF F0 E8 0A") + "ok \n")),
            test_support::ToHex(ReadFile(receipt_file_)));
  EXPECT_EQ(privet + "\nok " + check + " cut\n", engine_->Slip());
}

// A disk that refuses the lines: the terminal must not be told they were
// printed, and receipt_slip does not take them.
TEST_F(PrintTest, LineTheFileDoesNotTakeIsAFailure) {
  if (test_support::OnWindows()) GTEST_SKIP() << "Windows has no /dev/full";
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // The link is made after Init, which would delete it.
  ASSERT_TRUE(test_support::MakeSymlink("/dev/full", receipt_file_.c_str()));
  ASSERT_EQ(0, Print(Request(print::Start)));
  EXPECT_EQ(-1, Print(LineRequest({"lost"})));
  EXPECT_TRUE(capture_.Contains("PrinterFile: Line: write failed: " + receipt_file_));
  EXPECT_EQ("", engine_->Slip());
  EXPECT_EQ(0, Print(StopRequest(1)));
}

TEST_F(PrintTest, PrintStepAnswersFromTheService) {
  struct Step {
    int command;       // reply 0x1F40
    const char* text;  // reply 0x1F41, null: absent
  };
  auto steps = [&](std::vector<Step> const& want) {
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(0, Print(Request(print::Step)));
      EXPECT_EQ(want[i].command, reply_.get(tag::PrintCommand).value<unsigned char>(0));
      tlvtag_t text = reply_.get(tag::PrintLine);
      EXPECT_EQ(want[i].text != nullptr, static_cast<bool>(text));
      if (want[i].text) {
        EXPECT_EQ(want[i].text, text.value<std::string>(""));
      }
      EXPECT_EQ(want[i].text ? "1F01 1F02 1F03 1F40 1F41 " : "1F01 1F02 1F03 1F40 ",
                TagOrder(reply_));
    }
  };

  // Never set: stop at once.
  steps({{print::Stop, nullptr}});
  engine_->ecr_printer.Set("Line 1\r\nLine 2\r\r\nEnd\r");
  steps({{print::Start, nullptr},
         {print::Line, "Line 1\nLine 2\nEnd"},
         {print::Stop, nullptr},
         {print::Stop, nullptr}});
  engine_->ecr_printer.Set("");
  steps({{print::Start, nullptr}, {print::Stop, nullptr}});
  // The print steps leave the receipt file and the slip alone.
  EXPECT_EQ("(missing)", ReadFile(receipt_file_));
  EXPECT_EQ("(absent)", engine_->Slip());
}

TEST(Printer, CreateInstanceKnowsOnlyTheFilePrinter) {
  std::unique_ptr<tillgate::Printer> file(tillgate::Printer::CreateInstance(0));
  EXPECT_NE(nullptr, dynamic_cast<tillgate::PrinterFile*>(file.get()));
  EXPECT_EQ(0, file->GetEncoding());
  EXPECT_EQ("", file->GetLastError());
  std::unique_ptr<tillgate::Printer> other(tillgate::Printer::CreateInstance(1));
  EXPECT_EQ(nullptr, other);
}

}  // namespace
