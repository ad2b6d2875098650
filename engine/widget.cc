/*
 * Constructs and destroys the dialog property records, giving every numeric field a fixed starting
 * value so a record built for one dialog holds known values before it is filled and encoded. Item
 * lists are borrowed by pointer, and a null list is replaced here by a shared empty vector, so
 * readers can walk items without a null check.
 */
#include "engine/widget.h"

namespace pos_ui {

namespace {

// What a record with no item list points at.
const std::vector<MenuProp::MenuItem> menu_item_empty;
const std::vector<MapViewProp::MapViewItem> map_view_item_empty;

}  // namespace

// Every record starts with the MAX_SCREEN_TIMEOUT of 45000 ms and an empty name.
WidgetProp::WidgetProp(std::string const& title) : timeout(MAX_SCREEN_TIMEOUT), title(title) {}

WidgetProp::~WidgetProp() {}

StatusProp::StatusProp(std::string const& title, std::string const& text)
    : WidgetProp(title),
      text(text),
      reserved1(-1),
      reserved2(0),
      status(0),
      reserved3(0),
      reserved4(-1),
      reserved6(0) {}

StatusProp::~StatusProp() {}

DialogBoxProp::DialogBoxProp(Button::Type button, std::string const& title, std::string const& text)
    : StatusProp(title, text), button(button) {}

DialogBoxProp::~DialogBoxProp() {}

// max_length is clamped, so 40 becomes 32 while 20 stays 20; min_length is stored as given,
// without a check against max_length.
InputProp::InputProp(Type::Data data_type, std::string const& title,
                     std::string const& default_value, unsigned char max_length,
                     unsigned char min_length)
    : WidgetProp(title),
      data_type(data_type),
      min_length(min_length),
      max_length(max_length > MAX_LENGTH ? MAX_LENGTH : max_length),
      mask_kind(0),
      mask_char(0),
      option1(2),
      option2(1),
      option3(0),
      default_value(default_value) {}

InputProp::~InputProp() {}

MenuProp::MenuItem::MenuItem(std::string const& text, std::string const& text2)
    : text(text), text2(text2), id(-1) {}

// Not explicit, so a string literal converts to an item: a brace list of literals builds a whole
// item vector, each item with empty text2 and id -1.
MenuProp::MenuItem::MenuItem(const char* text) : text(text), id(-1) {}

MenuProp::MenuItem::MenuItem(std::string const& text, int id) : text(text), id(id) {}

MenuProp::MenuItem::MenuItem(std::string const& text, std::string const& text2, int id)
    : text(text), text2(text2), id(id) {}

// Swapping null for menu_item_empty keeps items dereferenceable for every record.
MenuProp::MenuProp(std::string const& title, std::vector<MenuItem> const* items)
    : WidgetProp(title), items(items ? items : &menu_item_empty) {}

MenuProp::~MenuProp() {}

MapViewProp::MapViewItem::MapViewItem(std::string const& key, std::string const& value)
    : key(key), value(value) {}

MapViewProp::MapViewItem::MapViewItem(const char* key) : key(key) {}

MapViewProp::MapViewProp(std::string const& title, std::vector<MapViewItem> const* items)
    : WidgetProp(title), items(items ? items : &map_view_item_empty), flag(0) {}

MapViewProp::~MapViewProp() {}

QRCodeViewProp::QRCodeViewProp(std::string const& data) : WidgetProp(std::string()), data(data) {}

QRCodeViewProp::~QRCodeViewProp() {}

ProgressBarProp::ProgressBarProp(std::string const& title, std::string const& text,
                                 unsigned long long total)
    : WidgetProp(title), reserved(0), text(text), total(total), position(0) {}

ProgressBarProp::~ProgressBarProp() {}

UI::~UI() {}

}  // namespace pos_ui
