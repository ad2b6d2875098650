#ifndef TILLGATE_ENGINE_PRINTER_H
#define TILLGATE_ENGINE_PRINTER_H
#include <map>
#include <string>
namespace tillgate {
class Printer {
 public:
  enum Type { kFile = 0 };
  static Printer* CreateInstance(Type type);
  virtual ~Printer() {}
  virtual int Init(std::map<std::string, std::string> const& settings) = 0;
  void SetEncoding(int e) { encoding_ = e; }
  int GetEncoding() const { return encoding_; }

 private:
  int encoding_ = 0;
};
}  // namespace tillgate
#endif  // TILLGATE_ENGINE_PRINTER_H
