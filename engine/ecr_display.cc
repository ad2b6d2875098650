/*
 * Translates between dialog contexts and pos_ui dialog records, and shows received dialog requests
 * on the UI. Each Show method starts from a record with empty texts and lets the matching reader
 * overwrite the fields whose tags the request holds. It then calls the UI and, except for the
 * status, writes the result into the reply. The writers go the other way: they set the dialog type
 * and timeout first, then the record's fields. Menus have two wire forms, a structured list and
 * NUL-joined texts, and ParseMenuItems decodes the second.
 */
#include "engine/ecr_display.h"

#include "engine/context_values.h"
#include "engine/protocol.h"

namespace pos_ecr {

using pos_ui::MenuProp;
namespace dialog = tillgate::dialog;
namespace tag = tillgate::tag;
using tillgate::SetByte;

namespace {

// An absent tag leaves field as it was, so the caller's defaults survive; a present tag, even an
// empty one, replaces it.
void ReadText(TlvBuffView const& ctx, uint32_t t, std::string& field) {
  const tlvtag_t e = ctx.get(t);
  if (e) field = e.value<std::string>(std::string());
}

// A present one-byte tag of another length gives def.
template <typename F>
void ReadByte(TlvBuffView const& ctx, uint32_t t, unsigned char def, F& field) {
  const tlvtag_t e = ctx.get(t);
  if (e) field = static_cast<F>(e.value<unsigned char>(def));
}

// The timeout always goes out as an 8-byte element, whatever its value.
void SetTimeout(TlvBuff& ctx, uint64_t ms) { tillgate::SetLE(ctx, tag::DialogTimeout, ms, 8); }

// Empty text sets nothing, so a tag already in ctx keeps its old value.
void SetTextIfAny(TlvBuff& ctx, uint32_t t, std::string const& text) {
  if (!text.empty()) ctx.set(t, text);
}

}  // namespace

EcrDisplay::EcrDisplay(pos_ui::UI* ui) : ui_(ui) {}

EcrDisplay::~EcrDisplay() {}

// No reply is written, and no result of the UI call is passed on; 0 means only that the call was
// made.
int EcrDisplay::ShowStatus(TlvBuffView const& request) {
  if (!ui_) return -1;
  pos_ui::StatusProp prop("", "");
  MakeStatus(request, prop);
  ui_->ShowStatus(prop);
  return 0;
}

int EcrDisplay::ShowDialogBox(TlvBuffView const& request, TlvBuff& reply) {
  if (!ui_) return -1;
  pos_ui::DialogBoxProp prop(pos_ui::DialogBoxProp::Button::kOk, "", "");
  MakeDialogBox(request, prop);
  const int r = ui_->ShowDialogBox(prop);
  reply.set(tag::Result, r);
  return r;
}

int EcrDisplay::ShowInput(TlvBuffView const& request, TlvBuff& reply) {
  if (!ui_) return -1;
  pos_ui::InputProp prop(pos_ui::InputProp::Type::kDefault, "", "", pos_ui::InputProp::MAX_LENGTH,
                         0);
  MakeInput(request, prop);
  std::string text;
  const int r = ui_->ShowInput(prop, &text);
  // Only result 0 counts as accepted and carries the text.
  if (r == 0) reply.set(tag::InputText, text);
  reply.set(tag::Result, r);
  return r;
}

int EcrDisplay::ShowMenu(TlvBuffView const& request, TlvBuff& reply) {
  if (!ui_) return -1;
  // items is declared before prop because prop keeps a pointer to it, so it must live until the UI
  // call returns.
  std::vector<MenuProp::MenuItem> items;
  MenuProp prop("", &items);
  MakeMenu(request, prop, items);
  const int r = ui_->ShowMenu(prop, 0);
  reply.set(tag::Result, r);
  return r;
}

void EcrDisplay::MakeStatus(TlvBuffView const& ctx, pos_ui::StatusProp& prop) {
  ReadText(ctx, tag::DialogTitle, prop.title);
  ReadText(ctx, tag::DialogText, prop.text);
  ReadText(ctx, tag::StatusText2, prop.text2);
  ReadByte(ctx, tag::StatusValue, 0, prop.status);
}

// Unlike the dialog box and input writers, this one leaves empty texts out.
void EcrDisplay::MakeStatus(pos_ui::StatusProp const& prop, TlvBuff& ctx) {
  SetByte(ctx, tag::DialogType, dialog::Status);
  SetTimeout(ctx, prop.timeout);
  SetByte(ctx, tag::StatusValue, prop.status);
  SetTextIfAny(ctx, tag::DialogTitle, prop.title);
  SetTextIfAny(ctx, tag::DialogText, prop.text);
  SetTextIfAny(ctx, tag::StatusText2, prop.text2);
}

void EcrDisplay::MakeDialogBox(TlvBuffView const& ctx, pos_ui::DialogBoxProp& prop) {
  ReadText(ctx, tag::DialogTitle, prop.title);
  ReadText(ctx, tag::DialogText, prop.text);
  ReadByte(ctx, tag::DialogButtons, 0, prop.button);
}

void EcrDisplay::MakeDialogBox(pos_ui::DialogBoxProp const& prop, TlvBuff& ctx) {
  SetByte(ctx, tag::DialogType, dialog::Box);
  SetTimeout(ctx, prop.timeout);
  ctx.set(tag::DialogTitle, prop.title);
  ctx.set(tag::DialogText, prop.text);
  SetByte(ctx, tag::DialogButtons, static_cast<uint32_t>(prop.button));
}

void EcrDisplay::MakeInput(TlvBuffView const& ctx, pos_ui::InputProp& prop) {
  ReadText(ctx, tag::DialogTitle, prop.title);
  // The dialog text carries the input's default value, the same tag the writer fills from
  // default_value.
  ReadText(ctx, tag::DialogText, prop.default_value);
  // A data type element of the wrong length gives type 1; the minimum and maximum lengths fall
  // back to 0 and MAX_LENGTH the same way.
  ReadByte(ctx, tag::InputDataType, 1, prop.data_type);
  ReadText(ctx, tag::InputInfo, prop.info);
  ReadText(ctx, tag::InputError, prop.error);
  ReadByte(ctx, tag::InputMinLength, 0, prop.min_length);
  ReadByte(ctx, tag::InputMaxLength, pos_ui::InputProp::MAX_LENGTH, prop.max_length);
}

void EcrDisplay::MakeInput(pos_ui::InputProp const& prop, TlvBuff& ctx) {
  SetByte(ctx, tag::DialogType, dialog::Input);
  SetTimeout(ctx, prop.timeout);
  SetByte(ctx, tag::InputDataType, static_cast<uint32_t>(prop.data_type));
  ctx.set(tag::DialogTitle, prop.title);
  ctx.set(tag::DialogText, prop.default_value);
  SetByte(ctx, tag::InputMinLength, prop.min_length);
  SetByte(ctx, tag::InputMaxLength, prop.max_length);
  SetByte(ctx, tag::InputOption1, prop.option1);
  SetByte(ctx, tag::InputOption3, prop.option3);
  // The three mask tags go out together, and only for a non-empty mask.
  if (!prop.mask.empty()) {
    SetByte(ctx, tag::InputMaskKind, static_cast<uint32_t>(prop.mask_kind));
    ctx.set(tag::InputMask, prop.mask);
    SetByte(ctx, tag::InputMaskChar, static_cast<unsigned char>(prop.mask_char));
  }
}

// The structured list wins: when tag::MenuItems is present, a flat tag::MenuItemText in the same
// context is ignored, and elements of other tags inside the list are skipped.
void EcrDisplay::MakeMenu(TlvBuffView const& ctx, MenuProp& prop,
                          std::vector<MenuProp::MenuItem>& items) {
  ReadText(ctx, tag::DialogTitle, prop.title);
  const tlvtag_t list = ctx.get(tag::MenuItems);
  if (list) {
    tag_iterator it = TlvBuffView(list).iterator();
    while (it.next()) {
      if (it->tag != tag::MenuItem) continue;
      const TlvBuffView item(*it);
      MenuProp::MenuItem entry(std::string(), std::string(), -1);
      ReadText(item, tag::MenuItemText, entry.text);
      ReadText(item, tag::MenuItemText2, entry.text2);
      const tlvtag_t id = item.get(tag::MenuItemId);
      if (id) entry.id = id.value<int>(0);
      items.push_back(entry);
    }
  } else if (ctx.isset(tag::MenuItemText)) {
    ParseMenuItems(ctx.get(tag::MenuItemText).value<std::string>(std::string()), items);
  }
}

void EcrDisplay::MakeMenu(MenuProp const& prop, TlvBuff& ctx, unsigned int selection,
                          bool structured) {
  SetByte(ctx, tag::DialogType, dialog::Menu);
  SetTimeout(ctx, prop.timeout);
  ctx.set(tag::DialogTitle, prop.title);
  tillgate::SetLE(ctx, tag::MenuSelection, selection, 4);
  // With no items, only the type, timeout, title and selection are written.
  if (prop.items->empty()) return;
  if (!structured) {
    std::string joined;
    for (const MenuProp::MenuItem& item : *prop.items) {
      // The separator goes in only once joined has text, so empty items before the first non-empty
      // one add nothing: "", "A", "B" gives "A\0B", which reads back as two items.
      if (!joined.empty()) joined.push_back('\0');
      joined += item.text;
    }
    ctx.set(tag::MenuItemText, joined);
    return;
  }
  TlvBuff list;
  for (const MenuProp::MenuItem& item : *prop.items) {
    TlvBuff entry;
    entry.set(tag::MenuItemText, item.text);
    entry.set(tag::MenuItemText2, item.text2);
    entry.set(tag::MenuItemId, static_cast<int>(item.id));
    // Each item becomes its own element of tag::MenuItem holding its two texts and id, all set
    // even when empty.
    list.append(tag::MenuItem, entry.getdata(), entry.getlength());
  }
  ctx.set(tag::MenuItems, list.getdata(), list.getlength());
}

void EcrDisplay::ParseMenuItems(std::string const& text, std::vector<MenuProp::MenuItem>& items) {
  size_t start = 0;
  // Each NUL ends one item, empty ones included: "A\0\0B" gives "A", "", "B", while "A\0" gives
  // only "A" because an empty rest adds nothing.
  for (size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
    items.emplace_back(text.substr(start, nul - start), std::string());
    start = nul + 1;
  }
  if (start < text.size()) items.emplace_back(text.substr(start), std::string());
}

}  // namespace pos_ecr
