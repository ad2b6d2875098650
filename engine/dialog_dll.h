// tillgate::DialogDll: the presenter that hands every dialog to the outside
// dialog library "quenvar.dll" and passes its results on unchanged. It is
// usable only when the library loaded, all its functions were found and
// DialogCreate returned 0; otherwise every Show gives -1 and no key is
// reported. The library's handle and functions belong to the process: each
// presenter loads the library again and overwrites them.
#ifndef TILLGATE_ENGINE_DIALOG_DLL_H
#define TILLGATE_ENGINE_DIALOG_DLL_H

#include "engine/dialogs.h"

namespace tillgate {

class DialogDll : public Dialogs {
 public:
  // Prints "ERROR: ..." (no newline) when the library or a function is missing.
  DialogDll();
  // DialogDelete when usable, then the library is freed.
  ~DialogDll() override;

  int ShowStatus(TlvBuffView const& ctx) override;
  int ShowMenu(TlvBuffView const& ctx) override;
  // Prints the library's result and the entered text.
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
