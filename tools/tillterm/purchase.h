// The scripted purchase that the tillterm program plays, for tests too: from
// the register's first command to the close.
#ifndef TILLGATE_TOOLS_TILLTERM_PURCHASE_H
#define TILLGATE_TOOLS_TILLTERM_PURCHASE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tillterm/terminal.h"

namespace tillterm {

struct Purchase {
  int32_t response_code = 0;
  std::string auth_code = "A1B2C3";
  std::string rrn = "000000000042";
  std::string pan = "4111111111111111";  // sent masked, see MaskPan
  std::string terminal_id = "00000001";
  std::string status_title = "Purchase";
  std::string status_text = "Please wait";
};

// A card number with all but its first six and last four digits replaced by
// '*'; a text of ten characters or fewer is kept as it stands.
std::string MaskPan(std::string const& pan);

// The receipt lines for the register's first context and the result.
std::vector<std::string> ReceiptLines(Message const& first, Purchase const& purchase);

// The result values: response code, authorisation code, RRN, masked card
// number, terminal id, and the amount and currency of the first context when
// it carried them.
Tlv ResultValues(Message const& first, Purchase const& purchase);

// On an accepted session: receives the first context, shows a status, prints
// the receipt, delivers the result and closes. Returns the first context.
Message PlayPurchase(Terminal& terminal, Purchase const& purchase);

}  // namespace tillterm

#endif  // TILLGATE_TOOLS_TILLTERM_PURCHASE_H
