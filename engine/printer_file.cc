/*
 * Writes receipt lines to a text file, check.txt unless the receipt_file setting names another.
 * Init deletes any earlier file, Start opens it, Line writes each print line of a request, and
 * Stop closes it. The scroll value of a stop decides, through the process-wide append_file flag,
 * whether the next Start appends or truncates.
 */
#include "engine/printer_file.h"

#include "engine/protocol.h"
#include "foundation/ex/file.h"
#include "foundation/tlv/carddata.h"
#include "foundation/tlv/tlvbuff.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/recode.h"

namespace tillgate {

const char check_file_name[] = "check.txt";
const char line_end[] = "\n";
// Shared by every PrinterFile in the process; false until a stop carries a scroll value other than
// 1.
std::atomic<bool> append_file{false};

PrinterFile::PrinterFile() : file_name_(check_file_name) {}

PrinterFile::~PrinterFile() {}

int PrinterFile::Init(const std::map<std::string, std::string>& settings) {
  if (stream_.is_open()) stream_.close();
  auto it = settings.find("receipt_file");
  if (it != settings.end()) file_name_ = it->second;
  if (ex::file::Exist(file_name_)) ex::file::Delete(file_name_);
  return 0;
}

int PrinterFile::Start(const TlvBuffView& /*request*/) {
  tracelog::Info("PrinterFile: Start");
  // In append mode a stream still open is reused; otherwise an open stream is closed and the file
  // truncated.
  if (append_file.load()) {
    if (stream_.is_open()) return 0;
    stream_.open(file_name_, std::ios::out | std::ios::app);
  } else {
    if (stream_.is_open()) stream_.close();
    stream_.open(file_name_, std::ios::out | std::ios::trunc);
  }
  if (stream_.is_open()) return 0;
  tracelog::Error("PrinterFile: Start: file not opened: %s", file_name_.c_str());
  return -1;
}

int PrinterFile::Stop(const TlvBuffView& request) {
  tracelog::Info("PrinterFile: Stop");
  stream_.close();
  tlvtag_t scroll = request.get(tag::PrintScroll);
  if (scroll) {
    const unsigned char value = scroll.value<unsigned char>(0);
    tracelog::Info("PrinterFile: Stop: scroll: %d", value);
    // Scroll 1 makes the next receipt start a fresh file, and any other value makes it append; a
    // stop without scroll leaves the flag unchanged.
    append_file.store(value != 1);
  }
  return 0;
}

int PrinterFile::Line(const TlvBuffView& request, std::string* out) {
  if (!stream_.is_open()) {
    tracelog::Error("PrinterFile: Line: file not opened: %s", file_name_.c_str());
    return -1;
  }
  tlvtag_t lines = request.get(tag::PrintLines);
  if (!lines) {
    tracelog::Error("PrinterFile: Line: no data for print");
    return -1;
  }
  tag_iterator it(lines.value(), lines.length);
  while (it.next()) {
    if (it->tag != tag::PrintLine) continue;
    std::string line = it->value<std::string>(std::string());
    if (out != nullptr) {
      // out gets the line as received, before any CP1251 recoding.
      out->append(line);
      out->append("\n");
    }
    if (encoding_ == ENCODING_CP1251)
      line = utils::conv::recode(line, utils::conv::utf8, utils::conv::cp1251);
    // The file keeps the line as sent; the log masks card numbers in it.
    carddata::Write(tracelog::LEVEL_INFO, "PrinterFile: Line: Print: %s", line.c_str());
    stream_ << line << line_end;
    stream_.flush();
    // A line the file did not take is not printed.
    if (!stream_) {
      tracelog::Error("PrinterFile: Line: write failed: %s", file_name_.c_str());
      return -1;
    }
  }
  return 0;
}

}  // namespace tillgate
