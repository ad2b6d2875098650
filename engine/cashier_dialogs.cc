// tillgate::Cashier members: the terminal's dialog requests.
// Shown on the dialog thread, or answered from the `dialog_data` setting (type 7).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/context_values.h"
#include "engine/dialogs.h"
#include "engine/ecr_display.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "engine/widget.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/string.h"
#include "foundation/tlv/carddata.h"
#include "foundation/tracelog/tracelog.h"

namespace tillgate {
namespace {

// A number field as the C library's atoll reads it: blanks, a sign, digits.
int64_t Number64(std::string const& field) { return std::strtoll(field.c_str(), nullptr, 10); }

// The same as a 32-bit value, held to its range.
int32_t Number32(std::string const& field) {
  // strtoll already stops at LLONG_MIN or LLONG_MAX, and the clamp then holds the value to 32
  // bits, so "3000000000" gives 2147483647 and "-7x" gives -7.
  int64_t v = Number64(field);
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

// Encodes the dialog that fields describe (type, title, text, then optional
// numbers) into reply.
void BuildTerminalDialog(std::vector<std::string> const& f, TlvBuff& reply) {
  // ShowTerminalDialog calls this only with at least three fields, so f[0] to f[2] always exist;
  // each optional number is read only when n reaches its position.
  size_t n = f.size();
  int32_t type = Number32(f[0]);
  switch (type) {
    case dialog::Status: {
      pos_ui::StatusProp status(f[1], f[2]);
      // The status is cut to one byte, so "300" becomes 44.
      if (n > 3) status.status = static_cast<unsigned char>(Number32(f[3]));
      pos_ecr::EcrDisplay::MakeStatus(status, reply);
      return;
    }
    case dialog::Box: {
      // Without a fourth field the box keeps its OK button.
      pos_ui::DialogBoxProp box(pos_ui::DialogBoxProp::Button::kOk, f[1], f[2]);
      if (n > 3)
        box.button = static_cast<pos_ui::DialogBoxProp::Button::Type>(
            static_cast<unsigned char>(Number32(f[3])));
      if (n > 4) box.timeout = static_cast<uint64_t>(Number64(f[4]));
      pos_ecr::EcrDisplay::MakeDialogBox(box, reply);
      return;
    }
    case dialog::Input: {
      pos_ui::InputProp input(pos_ui::InputProp::Type::kDefault, f[1], f[2],
                              pos_ui::InputProp::MAX_LENGTH, 0);
      if (n > 3)
        input.data_type =
            static_cast<pos_ui::InputProp::Type::Data>(static_cast<unsigned char>(Number32(f[3])));
      // The maximum length is cut to one byte like the status; without the field, MAX_LENGTH
      // stays.
      if (n > 4) input.max_length = static_cast<unsigned char>(Number32(f[4]));
      if (n > 5) input.timeout = static_cast<uint64_t>(Number64(f[5]));
      pos_ecr::EcrDisplay::MakeInput(input, reply);
      return;
    }
    case dialog::Menu: {
      std::vector<pos_ui::MenuProp::MenuItem> items;
      std::vector<std::string> texts;
      // Item texts are the third field split on "/", so f[2] = "Pay/Refund/Void" gives three
      // items; fields were split on "//" first, so no item text holds "//".
      ex::string::Explode(f[2], "/", texts);
      for (std::string const& t : texts) items.emplace_back(t, std::string(), -1);
      // menu keeps a pointer to items, which lives until MakeMenu has returned.
      pos_ui::MenuProp menu(f[1], &items);
      // Without a fourth field the selection is 0.
      uint32_t selection = n > 3 ? static_cast<uint32_t>(Number32(f[3])) : 0;
      if (n > 4) menu.timeout = static_cast<uint64_t>(Number64(f[4]));
      pos_ecr::EcrDisplay::MakeMenu(menu, reply, selection, false);
      return;
    }
    default:
      // ShowTerminalDialog catches this and answers Failed.
      throw ex::Exception("unknown dialog type: %d", type);
  }
}

}  // namespace

// Shows one dialog from the terminal's request with the presenter and queues the answer;
// AnswerPoll hands it to the terminal as the reply to a later poll.
void Cashier::ShowDialog(Dialogs* presenter, std::shared_ptr<TlvBuff> request, unsigned type) {
  tracelog::Debug("Cashier: ShowDialog ...");
  // Failed stays as the traced result when the presenter throws before answering.
  int32_t result = outcome::Failed;
  TlvBuff answer;
  try {
    TlvBuffView context(*request);
    // Class and type go in before the switch, so even a failed answer names its dialog.
    SetByte(answer, tag::CommandClass, cls::Dialog);
    SetByte(answer, tag::DialogType, type);
    switch (type) {
      case dialog::Status:
        result = presenter->ShowStatus(context);
        answer.set(tag::Result, result);
        break;
      case dialog::Box:
        result = presenter->ShowDialogBox(context);
        answer.set(tag::Result, result);
        break;
      case dialog::Input: {
        std::string text;
        result = presenter->ShowInput(context, &text);
        answer.set(tag::Result, result);
        // Typed text is added only to an Ok result, and only when some was entered.
        if (result == outcome::Ok && !text.empty()) answer.set(tag::InputText, text);
        break;
      }
      case dialog::Menu:
        result = presenter->ShowMenu(context);
        answer.set(tag::Result, result);
        break;
      default:
        throw ex::Exception("receive context exist unknown dialog type tag: %d", type);
    }
  } catch (ex::Exception const& e) {
    tracelog::Error("Cashier: ShowDialog: %s", e.What());
    answer.set(tag::Result, outcome::Failed);
  } catch (...) {
    // Whatever the presenter throws ends this dialog only.
    tracelog::Fatal("Cashier: ShowDialog: exception");
    answer.set(tag::Result, outcome::Failed);
  }
  tracelog::Debug("Cashier: ShowDialog result: [%d]", result);
  // This runs outside the try, so an answer is queued on every path, with Failed after any
  // exception.
  message_pipe.WriteMessage(ex::string::FromContext(answer));
}

int Cashier::ShowTerminalDialog(TlvBuffView const& request, TlvBuff& reply) {
  try {
    // A request that carries a Result reports how the previous terminal dialog ended, and that
    // result becomes the response_code parameter.
    tlvtag_t last = request.get(tag::Result);
    if (last) {
      int32_t result = last.value<int>(-1);
      tracelog::Info("Terminal dialog result: %d", result);
      parameters[TagName().Key("response_code")] = std::to_string(result);
      tlvtag_t input = request.get(tag::InputText);
      if (input) {
        std::string text(reinterpret_cast<const char*>(input.value()), input.length);
        // The typed text is logged through carddata::Write rather than the plain trace.
        carddata::Write(tracelog::LEVEL_INFO, "Terminal input result: %s", text.c_str());
      }
    }
    auto data = settings.find("dialog_data");
    // The dialog_data setting must exist even when it is empty; its absence answers Failed.
    if (data == settings.end()) throw ex::Exception("no dialog data");
    if (data->second.empty()) {
      tracelog::Debug("No dialog data for terminal");
      SetByte(reply, tag::DialogType, dialog::None);
      return outcome::Ok;
    }
    std::vector<std::string> f;
    ex::string::Explode(data->second, "//", f);
    // The setting is cleared before building, so each dialog is sent once, even when its fields
    // then prove invalid.
    data->second.clear();
    if (f.size() < 3)
      throw ex::Exception("invalid dialog parameters count: %d", static_cast<int>(f.size()));
    BuildTerminalDialog(f, reply);
    return outcome::Ok;
  } catch (ex::Exception const& e) {
    tracelog::Error("Cashier: ShowTerminalDialog: %s", e.What());
    return outcome::Failed;
  }
}

}  // namespace tillgate
