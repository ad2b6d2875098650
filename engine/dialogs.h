// tillgate::Dialogs: the dialog presenter that shows the terminal's dialogs to
// the cashier. The engine makes one per operation and sends each result to
// the terminal unread: 0 accepted, -1 refused, cancelled, empty or not usable
// (the library presenter passes on what its library returns).
#ifndef TILLGATE_ENGINE_DIALOGS_H
#define TILLGATE_ENGINE_DIALOGS_H

#include <string>

#include "foundation/tlv/tlvbuff.h"

namespace tillgate {

class Dialogs {
 public:
  // Any value but kDll selects the console presenter.
  enum Type : int { kConsole = 0, kDll = 1 };

  // A new presenter of that type, owned by the caller.
  static Dialogs* CreateInstance(Type type);

  Dialogs();
  virtual ~Dialogs();

  Dialogs(Dialogs const&) = delete;
  Dialogs& operator=(Dialogs const&) = delete;

  // End of the operation; does nothing.
  virtual void Close();
  // Each Show takes the terminal's dialog context. ShowStatus and the key
  // operations run on the session thread, the other Shows on the dialog thread,
  // possibly at the same time.
  virtual int ShowStatus(TlvBuffView const& ctx) = 0;
  virtual int ShowMenu(TlvBuffView const& ctx) = 0;
  // The entered text goes to *text when text is not null and the result is 0.
  virtual int ShowInput(TlvBuffView const& ctx, std::string* text) = 0;
  virtual int ShowDialogBox(TlvBuffView const& ctx) = 0;
  // Forgets a pending key.
  virtual void RequestKeyEntry();
  virtual bool IsKeyPressed();
  // The pending key code and forgets it; -1 when none.
  virtual int GetKey();

 protected:
  int key_;  // -1: no key
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_DIALOGS_H
