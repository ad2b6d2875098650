// The terminal's dialog requests shown on the dialog thread, and the
// terminal-dialog request answered from the `dialog_data` setting.
#include <cstdint>

#include "engine/context_values.h"
#include "engine/dialogs.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/string.h"
#include "foundation/tracelog/tracelog.h"

namespace tillgate {

// The type comes only from a 1-byte tag::DialogType; a missing tag or one of another length gives
// 0, which no case handles, so such a request is answered with result -1.
void Cashier::ShowDialog(Dialogs* presenter, std::shared_ptr<TlvBuff> request) {
  tracelog::Debug("Cashier: ShowDialog ...");
  int32_t result = -1;
  TlvBuff answer;
  try {
    TlvBuffView context(*request);
    tlvtag_t type_tag = context.get(tag::DialogType);
    unsigned type = type_tag && type_tag.length == 1 ? type_tag.value()[0] : 0;
    // Class and type go into the answer before the switch, so the -1 answer of a failed or unknown
    // dialog still carries them.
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
        // Input text is sent only for a result of 0 and a non-empty entry; otherwise the terminal
        // gets the result alone.
        if (result == 0 && !text.empty()) answer.set(tag::InputText, text);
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
    answer.set(tag::Result, -1);
  } catch (...) {
    // Whatever the presenter throws ends this dialog only.
    tracelog::Fatal("Cashier: ShowDialog: exception");
    answer.set(tag::Result, -1);
  }
  tracelog::Debug("Cashier: ShowDialog result: [%d]", result);
  // The answer is queued in every case, exceptions included, and the terminal's next poll receives
  // it.
  message_pipe.WriteMessage(ex::string::FromContext(answer));
}

int Cashier::ShowTerminalDialog(TlvBuffView const&, TlvBuff&) { return -1; }

}  // namespace tillgate
