#ifndef TILLGATE_ENGINE_WIDGET_H
#define TILLGATE_ENGINE_WIDGET_H
#include <string>
namespace pos_ui {
class StatusProp {
 public:
  StatusProp(std::string const& title, std::string const& text) : title(title), text(text) {}
  std::string title;
  std::string text;
};
}  // namespace pos_ui
#endif  // TILLGATE_ENGINE_WIDGET_H
