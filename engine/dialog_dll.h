// tillgate::DialogDll: the presenter that hands every dialog to the outside
// dialog library "quenvar.dll". Unusable when the library cannot be loaded:
// every Show then gives -1 and no key is reported.
#ifndef TILLGATE_ENGINE_DIALOG_DLL_H
#define TILLGATE_ENGINE_DIALOG_DLL_H

#include "engine/dialogs.h"

namespace tillgate {

class DialogDll : public Dialogs {
 public:
  DialogDll();
  ~DialogDll() override;

  int ShowStatus(TlvBuffView const& ctx) override;
  int ShowMenu(TlvBuffView const& ctx) override;
  int ShowInput(TlvBuffView const& ctx, std::string* text) override;
  int ShowDialogBox(TlvBuffView const& ctx) override;
  void RequestKeyEntry() override;
  bool IsKeyPressed() override;
  int GetKey() override;

 private:
  bool usable_;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_DIALOG_DLL_H
