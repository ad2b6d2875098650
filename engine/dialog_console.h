// tillgate::DialogConsole: the default presenter. It prints each dialog to
// standard output (without flushing) and reads the cashier's answer from
// standard input; it never reports a key.
#ifndef TILLGATE_ENGINE_DIALOG_CONSOLE_H
#define TILLGATE_ENGINE_DIALOG_CONSOLE_H

#include "engine/dialogs.h"
#include "foundation/ex/smart_queue.h"

namespace tillgate {

class DialogConsole : public Dialogs {
 public:
  DialogConsole();
  ~DialogConsole() override;

  // Always 0.
  int ShowStatus(TlvBuffView const& ctx) override;
  // 0 only for the line "1" (a leading number as atol reads it).
  int ShowMenu(TlvBuffView const& ctx) override;
  // 0 with the line as text; -1 for an empty line (the default is not used).
  int ShowInput(TlvBuffView const& ctx, std::string* text) override;
  // Yes/no (button type 1): 0 only for the key "1". Otherwise 0 for any key.
  int ShowDialogBox(TlvBuffView const& ctx) override;
  void RequestKeyEntry() override;
  bool IsKeyPressed() override;
  int GetKey() override;

 private:
  ex::SmartQueue<unsigned int> keys_;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_DIALOG_CONSOLE_H
