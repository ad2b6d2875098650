// pos_ecr::EcrDisplay: the codec between dialog contexts and the dialog
// property records. Readers fill a record from a received context and change
// only the fields whose tags are present; writers add or replace tags in a
// context and never remove any.
#ifndef TILLGATE_ENGINE_ECR_DISPLAY_H
#define TILLGATE_ENGINE_ECR_DISPLAY_H

#include <string>
#include <vector>

#include "engine/widget.h"
#include "foundation/tlv/tlvbuff.h"

namespace pos_ecr {

class EcrDisplay {
 public:
  // ui is not owned and may be null (every Show then gives -1).
  explicit EcrDisplay(pos_ui::UI* ui);
  virtual ~EcrDisplay();

  EcrDisplay(EcrDisplay const&) = delete;
  EcrDisplay& operator=(EcrDisplay const&) = delete;

  // Shows the request's dialog on the display. The reply gets the result in
  // tag::Result, and for an accepted input the text in tag::InputText.
  virtual int ShowStatus(TlvBuffView const& request);
  virtual int ShowDialogBox(TlvBuffView const& request, TlvBuff& reply);
  virtual int ShowInput(TlvBuffView const& request, TlvBuff& reply);
  virtual int ShowMenu(TlvBuffView const& request, TlvBuff& reply);

  static void MakeStatus(TlvBuffView const& ctx, pos_ui::StatusProp& prop);
  static void MakeStatus(pos_ui::StatusProp const& prop, TlvBuff& ctx);
  static void MakeDialogBox(TlvBuffView const& ctx, pos_ui::DialogBoxProp& prop);
  static void MakeDialogBox(pos_ui::DialogBoxProp const& prop, TlvBuff& ctx);
  static void MakeInput(TlvBuffView const& ctx, pos_ui::InputProp& prop);
  static void MakeInput(pos_ui::InputProp const& prop, TlvBuff& ctx);
  // Reads the title into prop and appends the items to items (never cleared).
  static void MakeMenu(TlvBuffView const& ctx, pos_ui::MenuProp& prop,
                       std::vector<pos_ui::MenuProp::MenuItem>& items);
  // structured: one constructed element per item with its texts and id;
  // otherwise the item texts joined by NULs (empty leading items are lost).
  static void MakeMenu(pos_ui::MenuProp const& prop, TlvBuff& ctx, unsigned int selection,
                       bool structured);

  // Appends one item per NUL-terminated piece of text (empty ones too) and one
  // for a non-empty rest after the last NUL.
  static void ParseMenuItems(std::string const& text,
                             std::vector<pos_ui::MenuProp::MenuItem>& items);

 private:
  pos_ui::UI* ui_;
};

}  // namespace pos_ecr

#endif  // TILLGATE_ENGINE_ECR_DISPLAY_H
