#include "engine/dialogs.h"

namespace tillgate {
namespace {
class Unavailable : public Dialogs {
 public:
  int ShowStatus(TlvBuffView const&) override { return -1; }
  int ShowMenu(TlvBuffView const&) override { return -1; }
  int ShowInput(TlvBuffView const&, std::string*) override { return -1; }
  int ShowDialogBox(TlvBuffView const&) override { return -1; }
};
}  // namespace
Dialogs* Dialogs::CreateInstance(Type) { return new Unavailable(); }
}  // namespace tillgate
