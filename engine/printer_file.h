// tillgate::PrinterFile: prints receipts into the receipt file, one line per
// printed line, in text mode.
#ifndef TILLGATE_ENGINE_PRINTER_FILE_H
#define TILLGATE_ENGINE_PRINTER_FILE_H

#include <atomic>
#include <fstream>
#include <map>
#include <string>

#include "engine/printer.h"

namespace tillgate {

// The receipt file's name until Init reads the `receipt_file` setting.
extern const char check_file_name[];
// Written after every printed line.
extern const char line_end[];
// When true, the next Start of any file printer of the process appends to its
// file. Set by every stop that carries a scroll value; false at load.
extern std::atomic<bool> append_file;

class PrinterFile : public Printer {
 public:
  PrinterFile();
  ~PrinterFile() override;

  // Closes the file and deletes the receipt file named by `receipt_file`.
  int Init(const std::map<std::string, std::string>& settings) override;
  // Opens the file truncated, or for appending after a stop that asked so.
  int Start(const TlvBuffView& request) override;
  // Closes the file and takes the scroll value, when present, for the next start.
  int Stop(const TlvBuffView& request) override;
  // Writes each line, recoded to Windows-1251 when that encoding is set;
  // -1 without an open file, without lines or when a write fails.
  int Line(const TlvBuffView& request, std::string* out) override;

 private:
  std::ofstream stream_;
  std::string file_name_;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_PRINTER_FILE_H
