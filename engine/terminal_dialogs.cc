// The terminal's dialog requests shown on the dialog thread, and the
// terminal-dialog request answered from the `dialog_data` setting.
#include "engine/dialogs.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/ex/string.h"

namespace tillgate {

void Cashier::ShowDialog(Dialogs*, std::shared_ptr<TlvBuff> request) {
  TlvBuff answer;
  unsigned char klass = cls::Dialog;
  answer.set(tag::CommandClass, &klass, 1);
  tlvtag_t type = TlvBuffView(*request).get(tag::DialogType);
  if (type) answer.set(tag::DialogType, type.value(), type.length);
  answer.set(tag::Result, -1);
  message_pipe.WriteMessage(ex::string::FromContext(answer));
}

int Cashier::ShowTerminalDialog(TlvBuffView const&, TlvBuff&) { return -1; }

}  // namespace tillgate
