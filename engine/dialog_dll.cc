/*
 * Loads an outside dialog library, finds its nine functions by name and forwards each dialog to
 * it. The properties EcrDisplay builds from the context are handed over as pointer and length
 * pairs with an int time-out. The constructor loads the library, binds every function and then
 * calls DialogCreate; usable_ turns true only when that returns 0, and each method checks usable_
 * before calling any pointer. The destructor calls DialogDelete only after a successful create and
 * then closes the handle it holds.
 */
#include "engine/dialog_dll.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/ecr_display.h"
#include "engine/widget.h"
#include "foundation/pl/dynamic_library.h"
#include "foundation/tlv/carddata.h"

namespace tillgate {

namespace {

// The library's functions. Texts are the bytes (NUL-terminated, never null)
// and their length; timeouts are milliseconds.
typedef int (*DialogCreateFn)();
typedef void (*DialogDeleteFn)();
typedef int (*ShowStatusFn)(const char* title, int title_len, const char* text, int text_len,
                            int timeout);
typedef int (*ShowDialogBoxFn)(int button, const char* title, int title_len, const char* text,
                               int text_len, int timeout);
// text: kInputSize bytes, all zero; text_len: kInputSize on entry, the
// entered length on return.
typedef int (*ShowInputFn)(int data_type, const char* title, int title_len,
                           const char* default_value, int default_len, char* text, int* text_len,
                           int timeout);
// items: the item texts joined by NULs.
typedef int (*ShowMenuFn)(const char* title, int title_len, const char* items, uint64_t items_len,
                          int timeout);
typedef void (*RequestKeyEntryFn)();
typedef int (*IsKeyPressedFn)();  // only the low byte counts
typedef int (*GetKeyFn)();

// Capacity of the input buffer; the returned length is clamped to it.
const int kInputSize = 100;

const char dll_name[] = "quenvar.dll";

// Stores the named function's address (null when missing) and throws
// std::runtime_error with the name when it is missing.
template <typename F>
void Bind(pl::LibraryHandle library, F& fn, const char* name) {
  // The name becomes the exception's message, which the constructor prints after "ERROR: ".
  fn = reinterpret_cast<F>(pl::FindFunction(library, name));
  if (fn == nullptr) throw std::runtime_error(name);
}

int Length(std::string const& s) { return static_cast<int>(s.size()); }

int Timeout(pos_ui::WidgetProp const& prop) { return static_cast<int>(prop.timeout); }

}  // namespace

// The loaded library and its functions, one set per presenter: the loader
// counts the loads, so presenters on several threads neither rebind nor free
// each other's.
struct DialogDll::Library {
  pl::LibraryHandle extern_dll = nullptr;
  DialogCreateFn fDialogCreate = nullptr;
  DialogDeleteFn fDialogDelete = nullptr;
  ShowStatusFn fShowStatus = nullptr;
  ShowDialogBoxFn fShowDialogBox = nullptr;
  ShowInputFn fShowInput = nullptr;
  ShowMenuFn fShowMenu = nullptr;
  RequestKeyEntryFn fRequestKeyEntry = nullptr;
  IsKeyPressedFn fIsKeyPressed = nullptr;
  GetKeyFn fGetKey = nullptr;
};

// usable_ starts false, so every early return below leaves a presenter that refuses each call.
DialogDll::DialogDll() : lib_(new Library), usable_(false) {
  Library& l = *lib_;
  l.extern_dll = pl::OpenLibrary(pl::LibraryFileName(dll_name).c_str());
  if (l.extern_dll == nullptr) {
    // Printed without a newline.
    std::printf("ERROR: dialog DLL not loaded: %s", dll_name);
    return;
  }
  try {
    Bind(l.extern_dll, l.fDialogCreate, "DialogCreate");
    Bind(l.extern_dll, l.fDialogDelete, "DialogDelete");
    Bind(l.extern_dll, l.fShowStatus, "ShowStatus");
    Bind(l.extern_dll, l.fShowDialogBox, "ShowDialogBox");
    Bind(l.extern_dll, l.fShowInput, "ShowInput");
    Bind(l.extern_dll, l.fShowMenu, "ShowMenu");
    Bind(l.extern_dll, l.fRequestKeyEntry, "RequestKeyEntry");
    Bind(l.extern_dll, l.fIsKeyPressed, "IsKeyPressed");
    Bind(l.extern_dll, l.fGetKey, "GetKey");
  } catch (std::exception const& e) {
    std::printf("ERROR: %s", e.what());
    // Pointers bound before the missing one stay set, but usable_ stays false, so none of them is
    // ever called.
    return;
  }
  // DialogCreate runs only after all nine functions were found; a nonzero result leaves the
  // presenter unusable.
  usable_ = l.fDialogCreate() == 0;
}

DialogDll::~DialogDll() {
  // DialogDelete is paired with the DialogCreate that returned 0.
  if (usable_) lib_->fDialogDelete();
  pl::CloseLibrary(lib_->extern_dll);
}

int DialogDll::ShowStatus(TlvBuffView const& ctx) {
  if (!usable_) return -1;
  pos_ui::StatusProp prop("", "");
  pos_ecr::EcrDisplay::MakeStatus(ctx, prop);
  // Lengths are byte counts of the strings; the time-out is prop.timeout cast to int.
  return lib_->fShowStatus(prop.title.c_str(), Length(prop.title), prop.text.c_str(),
                           Length(prop.text), Timeout(prop));
}

int DialogDll::ShowDialogBox(TlvBuffView const& ctx) {
  if (!usable_) return -1;
  pos_ui::DialogBoxProp prop(pos_ui::DialogBoxProp::Button::kOk, "", "");
  pos_ecr::EcrDisplay::MakeDialogBox(ctx, prop);
  // The button type goes over as a plain int.
  return lib_->fShowDialogBox(prop.button, prop.title.c_str(), Length(prop.title),
                              prop.text.c_str(), Length(prop.text), Timeout(prop));
}

int DialogDll::ShowMenu(TlvBuffView const& ctx) {
  if (!usable_) return -1;
  std::vector<pos_ui::MenuProp::MenuItem> items;
  pos_ui::MenuProp prop("", &items);
  pos_ecr::EcrDisplay::MakeMenu(ctx, prop, items);
  std::string joined;
  for (const pos_ui::MenuProp::MenuItem& item : items) {
    // NULs go between items but not after the last: items "A" and "B" give "A\0B", length 3, and
    // c_str supplies the closing NUL. With no items the length is 0.
    if (!joined.empty()) joined.push_back('\0');
    joined += item.text;
  }
  return lib_->fShowMenu(prop.title.c_str(), Length(prop.title), joined.c_str(), joined.size(),
                         Timeout(prop));
}

int DialogDll::ShowInput(TlvBuffView const& ctx, std::string* text) {
  if (!usable_) return -1;
  pos_ui::InputProp prop(pos_ui::InputProp::Type::kDefault, "", "", pos_ui::InputProp::MAX_LENGTH,
                         0);
  pos_ecr::EcrDisplay::MakeInput(ctx, prop);
  // These traces, unlike the library's dialog, mask card numbers.
  if (!prop.info.empty())
    std::printf("ShowInput: Info: %s", carddata::Mask(carddata::kText, prop.info).c_str());
  if (!prop.error.empty())
    std::printf("ShowInput: Err: %s", carddata::Mask(carddata::kText, prop.error).c_str());

  // Zero-filled, and length tells the library its capacity on entry.
  char buffer[kInputSize] = {};
  int length = kInputSize;
  const int result = lib_->fShowInput(prop.data_type, prop.title.c_str(), Length(prop.title),
                                      prop.default_value.c_str(), Length(prop.default_value),
                                      buffer, &length, Timeout(prop));
  std::printf("---------------\n");
  std::printf("ShowInput: result: %d\n", result);
  // On a nonzero result or a null text the entered bytes are dropped.
  if (text != nullptr && result == 0) {
    // The library's length is not trusted beyond the buffer.
    if (length < 0) length = 0;
    // A reported length of 150 copies 100 bytes; -5 gives an empty text.
    if (length > kInputSize) length = kInputSize;
    // Copies by length, so embedded NULs are kept and no terminator is needed.
    text->assign(buffer, static_cast<size_t>(length));
    std::printf("ShowInput: input: %s\n", carddata::Mask(carddata::kText, *text).c_str());
  }
  std::printf("---------------\n");
  return result;
}

void DialogDll::RequestKeyEntry() {
  if (usable_) lib_->fRequestKeyEntry();
}

// A return of 0x100 reads as no key, since only its low byte is tested.
bool DialogDll::IsKeyPressed() { return usable_ && (lib_->fIsKeyPressed() & 0xFF) != 0; }

// -1 means no key.
int DialogDll::GetKey() { return usable_ ? lib_->fGetKey() : -1; }

}  // namespace tillgate
