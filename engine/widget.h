// Dialog property records: plain values that describe one status, dialog box,
// input field or menu. Each user builds one for one dialog; pos_ecr::EcrDisplay
// fills them from a context and encodes them into one.
#ifndef TILLGATE_ENGINE_WIDGET_H
#define TILLGATE_ENGINE_WIDGET_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pos_ui {

class WidgetProp {
 public:
  static constexpr uint32_t MAX_SCREEN_TIMEOUT = 45000;

  explicit WidgetProp(std::string const& title);
  virtual ~WidgetProp();

  uint64_t timeout;  // milliseconds
  std::string title;
  std::string name;  // not used by the system
};

class StatusProp : public WidgetProp {
 public:
  StatusProp(std::string const& title, std::string const& text);
  ~StatusProp() override;

  std::string text;
  int64_t reserved1;   // -1, not used
  int32_t reserved2;   // 0, not used
  std::string text2;   // second text
  uint32_t status;     // status value
  uint64_t reserved3;  // 0, not used
  int64_t reserved4;   // -1, not used
  std::string reserved5;
  int32_t reserved6;  // 0, not used
  std::string reserved7;
};

class DialogBoxProp : public StatusProp {
 public:
  struct Button {
    // Only 1 has a meaning of its own: a yes/no question. Every other value is
    // acknowledge-only.
    enum Type : int32_t { kOk = 0, kYesNo = 1 };
  };

  DialogBoxProp(Button::Type button, std::string const& title, std::string const& text);
  ~DialogBoxProp() override;

  Button::Type button;
};

class InputProp : public WidgetProp {
 public:
  struct Type {
    enum Data : int32_t { kDefault = 1 };
  };
  static constexpr unsigned char MAX_LENGTH = 32;

  // max_length above MAX_LENGTH is cut to MAX_LENGTH.
  InputProp(Type::Data data_type, std::string const& title, std::string const& default_value,
            unsigned char max_length, unsigned char min_length);
  ~InputProp() override;

  Type::Data data_type;
  unsigned char min_length;
  unsigned char max_length;
  int32_t mask_kind;  // 0
  std::string mask;
  char mask_char;         // 0
  unsigned char option1;  // 2
  unsigned char option2;  // 1, never encoded
  unsigned char option3;  // 0
  std::string reserved;
  std::string default_value;
  std::string info;
  std::string error;
};

class MenuProp : public WidgetProp {
 public:
  struct MenuItem {
    MenuItem(std::string const& text, std::string const& text2);
    MenuItem(const char* text);
    MenuItem(std::string const& text, int id);
    MenuItem(std::string const& text, std::string const& text2, int id);

    std::string text;
    std::string text2;
    int32_t id;
  };

  // items may be null (an empty list); the record does not own it, so it must
  // outlive the record.
  MenuProp(std::string const& title, std::vector<MenuItem> const* items);
  ~MenuProp() override;

  std::vector<MenuItem> const* items;
};

// Records that the system does not build.

class MapViewProp : public WidgetProp {
 public:
  struct MapViewItem {
    MapViewItem(std::string const& key, std::string const& value);
    MapViewItem(const char* key);

    std::string key;
    std::string value;
  };

  MapViewProp(std::string const& title, std::vector<MapViewItem> const* items);
  ~MapViewProp() override;

  std::vector<MapViewItem> const* items;  // not owned; never null
  unsigned char flag;
};

class QRCodeViewProp : public WidgetProp {
 public:
  explicit QRCodeViewProp(std::string const& data);
  ~QRCodeViewProp() override;

  std::string data;
};

class ProgressBarProp : public WidgetProp {
 public:
  ProgressBarProp(std::string const& title, std::string const& text, unsigned long long total);
  ~ProgressBarProp() override;

  std::function<void()> callback;
  int32_t reserved;
  std::string text;
  uint64_t total;
  uint64_t position;
};

// A display that shows records; EcrDisplay calls it. Each operation returns
// the dialog's result.
class UI {
 public:
  virtual ~UI();
  virtual int ShowStatus(StatusProp& prop) = 0;
  virtual int ShowMenu(MenuProp& prop, int flags) = 0;
  virtual int ShowInput(InputProp& prop, std::string* text) = 0;
  virtual int ShowDialogBox(DialogBoxProp& prop) = 0;
};

}  // namespace pos_ui

#endif  // TILLGATE_ENGINE_WIDGET_H
