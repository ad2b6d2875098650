#include "tools/tillterm/purchase.h"

#include "engine/protocol.h"

namespace tillterm {

namespace tag = tillgate::tag;

std::string MaskPan(std::string const& pan) {
  if (pan.size() <= 10) return pan;
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

namespace {

// Minor units as major.minor: "12345" -> "123.45", "" -> "0.00".
std::string Money(std::string digits) {
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

}  // namespace

std::vector<std::string> ReceiptLines(Message const& first, Purchase const& purchase) {
  std::vector<std::string> lines = {"TEST TERMINAL " + purchase.terminal_id,
                                    "OPERATION " + std::to_string(first.Command())};
  if (first.ctx.Has(tag::Amount))
    lines.push_back("AMOUNT " + Money(UnpackDigits(first.ctx.Get(tag::Amount))) + " " +
                    UnpackDigits(first.ctx.Get(tag::Currency)));
  lines.push_back("CARD " + MaskPan(purchase.pan));
  lines.push_back("RRN " + purchase.rrn);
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
  values.AddI32(tag::ResponseCode, purchase.response_code)
      .Add(tag::AuthCode, purchase.auth_code)
      .Add(tag::Rrn, purchase.rrn)
      .Add(tag::MaskedPan, MaskPan(purchase.pan))
      .Add(tag::TerminalId, purchase.terminal_id);
  if (first.ctx.Has(tag::Amount)) values.Add(tag::Amount, first.ctx.Get(tag::Amount));
  if (first.ctx.Has(tag::Currency)) values.Add(tag::Currency, first.ctx.Get(tag::Currency));
  return values;
}

Message PlayPurchase(Terminal& terminal, Purchase const& purchase) {
  Message first = terminal.ReceiveContext();
  terminal.ShowStatus(purchase.status_title, purchase.status_text);
  terminal.PrintReceipt(ReceiptLines(first, purchase));
  terminal.SendResult(ResultValues(first, purchase));
  terminal.Close();
  return first;
}

}  // namespace tillterm
