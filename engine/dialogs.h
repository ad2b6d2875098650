// Dialog presenters: interim interface until the presenters land.
#ifndef TILLGATE_ENGINE_DIALOGS_H
#define TILLGATE_ENGINE_DIALOGS_H

#include <string>

#include "foundation/tlv/tlvbuff.h"

namespace tillgate {

class Dialogs {
 public:
  enum Type { kConsole = 0, kDll = 1 };
  static Dialogs* CreateInstance(Type type);
  virtual ~Dialogs() {}
  virtual void Close() {}
  virtual int ShowStatus(TlvBuffView const&) = 0;
  virtual int ShowMenu(TlvBuffView const&) = 0;
  virtual int ShowInput(TlvBuffView const&, std::string*) = 0;
  virtual int ShowDialogBox(TlvBuffView const&) = 0;
  virtual void RequestKeyEntry() {}
  virtual bool IsKeyPressed() { return false; }
  virtual int GetKey() { return -1; }
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_DIALOGS_H
