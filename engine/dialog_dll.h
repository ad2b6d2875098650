// tillgate::DialogDll: the presenter that hands every dialog to the outside
// dialog library "quenvar.dll" and passes its results on unchanged. It is
// usable only when the library loaded, all its functions were found and
// DialogCreate returned 0; otherwise every Show gives -1 and no key is
// reported. Each presenter loads the library itself and keeps its own
// handle and functions, so presenters of several engines may live on several
// threads at once.
#ifndef TILLGATE_ENGINE_DIALOG_DLL_H
#define TILLGATE_ENGINE_DIALOG_DLL_H

#include <memory>

#include "engine/dialogs.h"

namespace tillgate {

class DialogDll : public Dialogs {
 public:
  // Prints "ERROR: ..." (no newline) when the library or a function is missing.
  DialogDll();
  // DialogDelete when usable, then this presenter's load of the library is
  // dropped.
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
  struct Library;

  std::unique_ptr<Library> lib_;
  bool usable_;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_DIALOG_DLL_H
