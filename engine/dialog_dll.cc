#include "engine/dialog_dll.h"

#include <cstdio>

namespace tillgate {

namespace {

const char dll_name[] = "quenvar.dll";

}  // namespace

// The library is not loaded yet: the presenter stays unusable.
DialogDll::DialogDll() : usable_(false) {
  std::printf("ERROR: dialog DLL not loaded: %s", dll_name);
}

DialogDll::~DialogDll() {}

int DialogDll::ShowStatus(TlvBuffView const&) { return -1; }

int DialogDll::ShowMenu(TlvBuffView const&) { return -1; }

int DialogDll::ShowInput(TlvBuffView const&, std::string*) { return -1; }

int DialogDll::ShowDialogBox(TlvBuffView const&) { return -1; }

void DialogDll::RequestKeyEntry() {}

bool DialogDll::IsKeyPressed() { return false; }

int DialogDll::GetKey() { return -1; }

}  // namespace tillgate
