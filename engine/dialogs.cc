/*
 * Picks the presenter for a type and gives the base key handling: a single pending key held in
 * key_, where -1 means none.
 */
#include "engine/dialogs.h"

#include "engine/dialog_console.h"
#include "engine/dialog_dll.h"

namespace tillgate {

Dialogs* Dialogs::CreateInstance(Type type) {
  if (type == kDll) return new DialogDll();
  return new DialogConsole();
}

Dialogs::Dialogs() : key_(-1) {}

Dialogs::~Dialogs() {}

void Dialogs::Close() {}

void Dialogs::RequestKeyEntry() { key_ = -1; }

bool Dialogs::IsKeyPressed() { return key_ != -1; }

int Dialogs::GetKey() {
  const int key = key_;
  key_ = -1;
  return key;
}

}  // namespace tillgate
