#include "engine/printer.h"
#include "engine/tillgate.h"
namespace tillgate {
namespace {
class NoPrinter : public Printer {
 public:
  int Init(std::map<std::string, std::string> const&) override { return 0; }
};
}  // namespace
Printer* Printer::CreateInstance(Type) { return new NoPrinter(); }
void Cashier::PrintCmd(Printer*, TlvBuffView const&, TlvBuff& reply) { reply.set(0x1F03, -1); }
}  // namespace tillgate
