// The scripted purchase that the tillterm program plays, for tests too: from
// the register's first command to the close, with the misbehaviour a
// register must cope with (a cancel while waiting for the card, a slow
// result, a hang-up or silence at a chosen step, a refused print) and the
// dialogs it may ask the cashier for.
#ifndef TILLGATE_TOOLS_TILLTERM_PURCHASE_H
#define TILLGATE_TOOLS_TILLTERM_PURCHASE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/tillterm/terminal.h"

namespace tillterm {

// The steps of a session, in the order it passes them. The terminal hangs up
// or falls silent instead of taking the step.
enum class Step {
  kNone,
  kIdentification,  // answering the identification (TCP only)
  kConnect,         // answering the D2UD connect
  kCommand,         // receiving the first command
  kStatus,          // showing the status
  kPrint,           // printing the receipt
  kResult,          // delivering the result
  kClose,           // closing
};

// "identification", "connect", ... "close"; false for any other name.
bool StepNamed(std::string const& name, Step* step);
const char* StepName(Step step);

// The response code that ends an operation the register cancelled.
constexpr int32_t kCancelledCode = 4;

// A dialog box or a menu that the terminal asks the cashier for.
struct Dialog {
  bool shown = false;
  std::string title;
  std::string text;     // a menu: its items joined by NUL bytes
  uint8_t buttons = 0;  // a dialog box: its button type
};

struct Purchase {
  int32_t response_code = 0;
  std::string auth_code = "A1B2C3";
  std::string rrn = "000000000042";
  std::string pan = "4111111111111111";  // sent masked, see MaskPan
  std::string terminal_id = "00000001";
  // The status is titled after the first command's operation (OperationTitle).
  std::string status_text = "Please wait";

  // Polls this long after the status, waiting for the card: a cancel from
  // the register ends the operation with kCancelledCode. 0: no wait.
  int wait_card_ms = 0;
  // Then polls this long for a key the cashier presses, until the first one
  // the register reports. 0: no wait.
  int wait_key_ms = 0;
  // Then, before printing, asks the cashier for input with this caption (""
  // asks nothing), shows the dialog box and the menu, each when shown, and
  // waits for each answer.
  std::string input_caption;
  Dialog box;
  Dialog menu;
  // Receives one line for each answer to a dialog and for the key wait.
  std::function<void(std::string const&)> answered;
  // Sends the receipt lines without a print start, which the register refuses.
  bool refused_print = false;
  // Waits this long, unanswered, before the result.
  int delay_ms = 0;
  Step hang_up = Step::kNone;
  Step silent = Step::kNone;
};

// How a session ended.
enum class Ending {
  kClosed,     // the terminal closed it
  kCancelled,  // the register cancelled it, then the terminal closed it
  kHungUp,     // the terminal hung up at purchase.hang_up
  kSilent,     // the terminal fell silent at purchase.silent until the register ended
};

// The status title for an operation code: "Purchase", "Refund", "Cancel" or
// "Operation <code>".
std::string OperationTitle(long long command);

// A card number with all but its first six and last four digits replaced by
// '*'; a text of ten characters or fewer is kept as it stands.
std::string MaskPan(std::string const& pan);

// The receipt lines for the register's first context and the result.
std::vector<std::string> ReceiptLines(Message const& first, Purchase const& purchase);

// The result values: response code, authorisation code, RRN, masked card
// number, terminal id, and the amount and currency of the first context when
// it carried them.
Tlv ResultValues(Message const& first, Purchase const& purchase);

// On an accepted session: receives the first context, shows a status, waits
// for the card or a key and shows the dialogs when asked to, prints the
// receipt, delivers the result and closes. Returns the first context (empty when the session
// ended before it); *ending, when not null, tells how the session ended.
Message PlayPurchase(Terminal& terminal, Purchase const& purchase, Ending* ending = nullptr);

// A whole session: waits for the register, answers its identification and
// D2UD connect, then PlayPurchase.
Ending PlaySession(Terminal& terminal, Purchase const& purchase);

}  // namespace tillterm

#endif  // TILLGATE_TOOLS_TILLTERM_PURCHASE_H
