// tillgate::Printer: where the terminal's receipts go. The session makes one
// per operation, initialises it with the engine's settings and hands it the
// print-class requests through Cashier::PrintCmd.
#ifndef TILLGATE_ENGINE_PRINTER_H
#define TILLGATE_ENGINE_PRINTER_H

#include <map>
#include <string>

class TlvBuffView;

namespace tillgate {

class Printer {
 public:
  // Kinds of printer; a plain number is accepted as well.
  typedef int Type;
  static constexpr Type TYPE_FILE = 0;

  // Line encodings.
  static constexpr int ENCODING_UTF8 = 0;
  static constexpr int ENCODING_CP1251 = 1;

  Printer();
  virtual ~Printer();

  Printer(Printer const&) = delete;
  Printer& operator=(Printer const&) = delete;

  // Prepares the printer for one operation from the engine's settings; 0.
  virtual int Init(const std::map<std::string, std::string>& settings) = 0;
  // Begins a receipt; 0 or -1.
  virtual int Start(const TlvBuffView& request) = 0;
  // Ends a receipt; 0 or -1.
  virtual int Stop(const TlvBuffView& request) = 0;
  // Prints the lines of a line request; each line as received and "\n" are
  // appended to *out when out is not null. 0 or -1.
  virtual int Line(const TlvBuffView& request, std::string* out) = 0;

  // A new printer owned by the caller: TYPE_FILE gives the file printer,
  // any other type null.
  static Printer* CreateInstance(Type type);

  void SetEncoding(int encoding) { encoding_ = encoding; }
  int GetEncoding() const { return encoding_; }
  std::string GetLastError() const { return last_error_; }

 protected:
  std::string last_error_;
  int encoding_;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_PRINTER_H
