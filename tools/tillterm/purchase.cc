/*
 * Plays one scripted session against a register through Terminal. PlaySession accepts the link,
 * answers the identification on TCP endpoints and the D2UD connect, then hands over to
 * PlayPurchase. PlayPurchase receives the first context, shows a status, optionally waits for the
 * card or a key, asks the configured dialogs, prints, sends the result and closes. Before each
 * named step, EndsAt compares the step with the Purchase's hang_up and silent fields, ends the
 * session there instead and records the Ending. The waiting helpers poll with a fixed pause
 * against a steady_clock deadline, and each poll is a full exchange with the register.
 */
#include "tools/tillterm/purchase.h"

#include <chrono>

#include "engine/protocol.h"

namespace tillterm {

namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;

namespace {

// Polls while waiting for the card or for the cashier's answer come this far apart.
constexpr int kPollInterval_ms = 200;

// Indexed by Step's underlying value, so the order must match the enum. Entry 0 stands for kNone,
// so StepNamed starts at 1.
const char* const kStepNames[] = {"",       "identification", "connect", "command",
                                  "status", "print",          "result",  "close"};

// Minor units as major.minor: "12345" -> "123.45", "" -> "0.00".
std::string Money(std::string digits) {
  // Pads to at least three digits so a digit always precedes the point: "5" becomes "005" and then
  // "0.05", and "" becomes "000" and then "0.00".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  // The last two digits are the minor units: "12345" splits into "123", "." and "45".
  return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

// Checked after every poll and dialog answer; either one can end the operation with
// kCancelledCode.
bool IsCancel(Message const& m) { return m.Class() == cls::Execute && m.Command() == exec::Cancel; }

// A key the cashier pressed, as the register reports it on a poll.
bool IsKey(Message const& m) {
  // A status reply without DialogKey does not count as a key, so the key wait goes on.
  return m.Class() == cls::Dialog && m.ctx.Unsigned(tag::DialogType) == tillgate::dialog::Status &&
         m.ctx.Has(tag::DialogKey);
}

// The callback is optional; an empty std::function is skipped, since calling it would throw
// std::bad_function_call.
void Tell(Purchase const& purchase, std::string const& line) {
  if (purchase.answered) purchase.answered(line);
}

std::string Quoted(std::string const& text) { return "\"" + text + "\""; }

// Reads and drops whatever the register sends until it ends the connection
// or sends nothing for the configured time-out.
void StaySilent(Terminal& terminal) {
  // Reads one byte at a time with the configured time-out and drops each byte, so whatever the
  // register sends keeps the loop running.
  Endpoint& endpoint = terminal.endpoint();
  Io io;
  do {
    char c;
    size_t got = 0;
    io = endpoint.Read(&c, 1, terminal.config().timeout_ms, &got);
  } while (io == Io::kOk);
  // Only an interruption is an error; a time-out or the register closing both end the silence
  // normally.
  if (io == Io::kInterrupted) throw Failure("silence: interrupted");
}

// True when the session ends at step: the terminal hangs up or falls silent
// instead of taking it.
bool EndsAt(Terminal& terminal, Purchase const& purchase, Step step, Ending* ending) {
  // hang_up is tested first, so when both fields name the same step, the terminal hangs up.
  if (purchase.hang_up == step) {
    // Drops the connection without a Close context, so the register sees the link vanish rather
    // than an orderly end.
    terminal.Drop();
    *ending = Ending::kHungUp;
    return true;
  }
  if (purchase.silent == step) {
    StaySilent(terminal);
    *ending = Ending::kSilent;
    return true;
  }
  return false;
}

// Polls for wait_ms: true when the register's answer to a poll was a cancel.
bool CancelledWhileWaiting(Terminal& terminal, int wait_ms) {
  // The deadline is tested after each poll and pause, so at least one poll always happens. With
  // wait_ms 500, polls come at about 0, 200 and 400 ms, plus exchange time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  do {
    if (IsCancel(terminal.Poll())) return true;
    terminal.Pause(kPollInterval_ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Polls until the cashier's answer to the dialog of this type, or a cancel;
// keys reported meanwhile (status answers) are passed over. Failure when
// neither came within the configured time-out.
Message AwaitAnswer(Terminal& terminal, uint8_t type) {
  // The deadline is fixed on entry. PollUntilAnswer already skips idle replies, so this loop only
  // passes over non-idle replies of another kind, such as key reports.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(terminal.config().timeout_ms);
  for (;;) {
    Message reply = terminal.PollUntilAnswer(0, kPollInterval_ms);
    // Matching the dialog type keeps a status-type reply reporting a key from being taken for the
    // answer to an input, box or menu.
    if (IsCancel(reply) ||
        (reply.Class() == cls::Dialog && reply.ctx.Unsigned(tag::DialogType) == type))
      return reply;
    // Tested only after a non-matching reply, so a matching reply that arrives at the deadline
    // still counts.
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Failure("poll: no answer to dialog " + std::to_string(type));
    }
    terminal.Pause(kPollInterval_ms);
  }
}

// Sends a dialog request, which the register answers at once, and waits for
// the cashier's answer on a poll: false when a cancel came instead.
bool Ask(Terminal& terminal, Tlv const& request, Message* answer) {
  // The register's immediate reply only acknowledges the request and is dropped. The request's own
  // dialog type selects which later reply is the answer.
  terminal.Exchange(request);
  *answer = AwaitAnswer(terminal, static_cast<uint8_t>(request.Unsigned(tag::DialogType)));
  return !IsCancel(*answer);
}

// Polls for wait_ms or until the register reports a key or a cancel: that
// reply, or the last idle one.
Message AwaitKey(Terminal& terminal, int wait_ms) {
  // Returns the reply itself, so the caller can tell a key, a cancel, or a time-out (a reply that
  // is neither) apart.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    Message reply = terminal.Poll();
    if (IsKey(reply) || IsCancel(reply) || std::chrono::steady_clock::now() >= deadline)
      return reply;
    terminal.Pause(kPollInterval_ms);
  }
}

// Delivers the cancelled result and closes.
void EndCancelled(Terminal& terminal, Ending* ending) {
  // The result carries only the response code kCancelledCode; Ending is set after Close returns.
  terminal.SendResult(Tlv().AddI32(tag::ResponseCode, kCancelledCode));
  terminal.Close();
  *ending = Ending::kCancelled;
}

}  // namespace

// Exact, case-sensitive comparison. On no match, *step is left as it was.
bool StepNamed(std::string const& name, Step* step) {
  for (size_t i = 1; i < sizeof kStepNames / sizeof kStepNames[0]; ++i) {
    if (name == kStepNames[i]) {
      *step = static_cast<Step>(i);
      return true;
    }
  }
  return false;
}

// step must be a declared Step, since the index is not checked; kNone gives the empty entry.
const char* StepName(Step step) { return kStepNames[static_cast<size_t>(step)]; }

std::string OperationTitle(long long command) {
  namespace op = tillgate::operation;
  // Several operation codes share one title. Any other code shows its number: 99 gives "Operation
  // 99".
  switch (command) {
    case op::Purchase:
    case op::PurchaseEc:
    case op::PurchaseSbp:
      return "Purchase";
    case op::Refund:
    case op::RefundSbp:
    case op::RefundEc:
      return "Refund";
    case op::Cancel:
    case op::CancelAlt1:
    case op::CancelAlt2:
      return "Cancel";
    default:
      return "Operation " + std::to_string(command);
  }
}

std::string MaskPan(std::string const& pan) {
  // Six leading and four trailing characters would leave nothing to hide at ten or fewer.
  // "4111111111111111" becomes "411111******1111".
  if (pan.size() <= 10) return pan;
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

std::vector<std::string> ReceiptLines(Message const& first, Purchase const& purchase) {
  // Built before the dialogs so the input answer can be appended later. Amount and currency are
  // unpacked from packed digits in the first context.
  std::vector<std::string> lines = {"TEST TERMINAL " + purchase.terminal_id,
                                    "OPERATION " + std::to_string(first.Command())};
  if (first.ctx.Has(tag::Amount))
    lines.push_back("AMOUNT " + Money(UnpackDigits(first.ctx.Get(tag::Amount))) + " " +
                    UnpackDigits(first.ctx.Get(tag::Currency)));
  lines.push_back("CARD " + MaskPan(purchase.pan));
  lines.push_back("RRN " + purchase.rrn);
  // Only response code 0 counts as approval; any other code prints DECLINED and leaves out the
  // auth code.
  if (purchase.response_code == 0) {
    lines.push_back("AUTH CODE " + purchase.auth_code);
    lines.push_back("APPROVED");
  } else {
    lines.push_back("DECLINED " + std::to_string(purchase.response_code));
  }
  return lines;
}

Tlv ResultValues(Message const& first, Purchase const& purchase) {
  Tlv values;
  // Auth code and RRN are sent whatever the response code, and the card number is masked as on the
  // receipt.
  values.AddI32(tag::ResponseCode, purchase.response_code)
      .Add(tag::AuthCode, purchase.auth_code)
      .Add(tag::Rrn, purchase.rrn)
      .Add(tag::MaskedPan, MaskPan(purchase.pan))
      .Add(tag::TerminalId, purchase.terminal_id);
  // Amount and currency are copied from the first context byte for byte, without re-encoding.
  if (first.ctx.Has(tag::Amount)) values.Add(tag::Amount, first.ctx.Get(tag::Amount));
  if (first.ctx.Has(tag::Currency)) values.Add(tag::Currency, first.ctx.Get(tag::Currency));
  return values;
}

Message PlayPurchase(Terminal& terminal, Purchase const& purchase, Ending* ending) {
  // Lets callers pass nullptr: every write then goes to this local.
  Ending ignored;
  if (ending == nullptr) ending = &ignored;
  *ending = Ending::kClosed;
  Message first;
  // When the session ends here, first is still a default Message.
  if (EndsAt(terminal, purchase, Step::kCommand, ending)) return first;
  // Also records the register's sequence number and encryption, which every later send reuses.
  first = terminal.ReceiveContext();

  if (EndsAt(terminal, purchase, Step::kStatus, ending)) return first;
  // With a card wait configured, the status always reads "Insert card" and status_text is not
  // used.
  terminal.ShowStatus(OperationTitle(first.Command()),
                      purchase.wait_card_ms > 0 ? "Insert card" : purchase.status_text);
  if (purchase.wait_card_ms > 0 && CancelledWhileWaiting(terminal, purchase.wait_card_ms)) {
    EndCancelled(terminal, ending);
    return first;
  }
  // Runs after the card wait. Running out of time is not an error; it is only reported through the
  // callback.
  if (purchase.wait_key_ms > 0) {
    Message key = AwaitKey(terminal, purchase.wait_key_ms);
    if (IsCancel(key)) {
      EndCancelled(terminal, ending);
      return first;
    }
    Tell(purchase, IsKey(key) ? "key " + std::to_string(key.ctx.Signed(tag::DialogKey))
                              : "no key within " + std::to_string(purchase.wait_key_ms) + " ms");
  }

  std::vector<std::string> lines = ReceiptLines(first, purchase);
  Message answer;
  // Input, box and menu follow in this fixed order, each fully answered before the next. A cancel
  // at any of them ends with the cancelled result, and nothing is printed.
  if (!purchase.input_caption.empty()) {
    if (!Ask(terminal,
             Context(cls::Dialog)
                 .AddU8(tag::DialogType, tillgate::dialog::Input)
                 .Add(tag::DialogTitle, purchase.input_caption),
             &answer)) {
      EndCancelled(terminal, ending);
      return first;
    }
    // given only shapes the callback line; the receipt decides on Result() == 0.
    const bool given = answer.ctx.Has(tag::InputText);
    Tell(purchase, "input " + Quoted(purchase.input_caption) + ": result " +
                       std::to_string(answer.Result()) +
                       (given ? ", text " + Quoted(answer.ctx.Get(tag::InputText)) : ""));
    lines.push_back(answer.Result() == 0 ? "INPUT " + answer.ctx.Get(tag::InputText)
                                         : std::string("NO INPUT"));
  }
  if (purchase.box.shown) {
    if (!Ask(terminal,
             Context(cls::Dialog)
                 .AddU8(tag::DialogType, tillgate::dialog::Box)
                 .Add(tag::DialogTitle, purchase.box.title)
                 .Add(tag::DialogText, purchase.box.text)
                 .AddU8(tag::DialogButtons, purchase.box.buttons),
             &answer)) {
      EndCancelled(terminal, ending);
      return first;
    }
    Tell(purchase, "dialog box " + Quoted(purchase.box.title) + " (buttons " +
                       std::to_string(purchase.box.buttons) + "): result " +
                       std::to_string(answer.Result()));
  }
  // The menu text holds its items joined by NUL bytes and is sent as one MenuItemText value.
  if (purchase.menu.shown) {
    if (!Ask(terminal,
             Context(cls::Dialog)
                 .AddU8(tag::DialogType, tillgate::dialog::Menu)
                 .Add(tag::DialogTitle, purchase.menu.title)
                 .Add(tag::MenuItemText, purchase.menu.text),
             &answer)) {
      EndCancelled(terminal, ending);
      return first;
    }
    Tell(purchase,
         "menu " + Quoted(purchase.menu.title) + ": result " + std::to_string(answer.Result()));
  }

  if (EndsAt(terminal, purchase, Step::kPrint, ending)) return first;
  // Sends the Line command with no Start, so the register refuses it. The reply is ignored, and
  // the session goes on to the result.
  if (purchase.refused_print) {
    Tlv body;
    for (const std::string& line : lines) body.Add(tag::PrintLine, line);
    terminal.Exchange(Context(cls::Print)
                          .AddU8(tag::PrintCommand, tillgate::print::Line)
                          .Add(tag::PrintLines, body.Encode()));
  } else {
    terminal.PrintReceipt(lines);
  }

  // The register gets no context during this pause.
  if (purchase.delay_ms > 0) terminal.Pause(purchase.delay_ms);
  if (EndsAt(terminal, purchase, Step::kResult, ending)) return first;
  // The reply to the result is not examined.
  terminal.SendResult(ResultValues(first, purchase));
  if (EndsAt(terminal, purchase, Step::kClose, ending)) return first;
  // Close's return value is not used, so Ending stays kClosed whether or not the register ended
  // cleanly.
  terminal.Close();
  return first;
}

Ending PlaySession(Terminal& terminal, Purchase const& purchase) {
  Ending ending = Ending::kClosed;
  // Also resets the per-session records, so the transcript starts fresh for this session.
  terminal.AcceptLink();
  // The identification exists only on TCP endpoints. Elsewhere, hang_up or silent at
  // kIdentification never triggers.
  if (terminal.endpoint().IsTcp()) {
    const bool ends =
        purchase.hang_up == Step::kIdentification || purchase.silent == Step::kIdentification;
    // Read it in either case; answer nothing when the session ends here.
    terminal.AnswerIdentification(ends ? 0 : Terminal::kEcho);
    if (EndsAt(terminal, purchase, Step::kIdentification, &ending)) return ending;
  }
  if (EndsAt(terminal, purchase, Step::kConnect, &ending)) return ending;
  terminal.AcceptD2ud();
  // The first context that PlayPurchase returns is discarded; only the ending is reported.
  PlayPurchase(terminal, purchase, &ending);
  return ending;
}

}  // namespace tillterm
