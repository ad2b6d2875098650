/*
 * Shows each dialog the terminal sends as a framed block on standard output and reads the
 * cashier's answer from standard input through the console line and key readers. Each Show builds
 * the dialog's properties from the context with EcrDisplay, prints them, then turns the answer
 * into 0 or -1. No method here pushes onto keys_, so after RequestKeyEntry clears it IsKeyPressed
 * is false and GetKey gives -1.
 */
#include "engine/dialog_console.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/console.h"
#include "engine/ecr_display.h"
#include "engine/widget.h"
#include "foundation/pl/console.h"
#include "foundation/tlv/carddata.h"
#include "foundation/tracelog/tracelog.h"

namespace tillgate {

namespace {

// Closing frame of every block: 30 asterisks and a newline, printed just before any prompt.
const char kEndLine[] = "******************************\n";

// The leading decimal number of s as a 32-bit atol reads it: leading blanks,
// an optional sign, digits up to the first other character; 0 without digits.
int32_t LeadingNumber(std::string const& s) {
  // strtoll in base 10 skips leading blanks and takes a sign, so "  12abc" gives 12 and "abc"
  // gives 0; a value beyond 32 bits is clamped below, so "99999999999" gives 2147483647.
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

DialogConsole::DialogConsole() {}

// ReadKeyStop does nothing for the console, so destruction only releases the key queue.
DialogConsole::~DialogConsole() { ReadKeyStop(); }

int DialogConsole::ShowStatus(TlvBuffView const& ctx) {
  pos_ui::StatusProp prop("", "");
  pos_ecr::EcrDisplay::MakeStatus(ctx, prop);
  std::printf("\n*********** Status ***********\n%s\n%s\n%s\n", prop.title.c_str(),
              prop.text.c_str(), kEndLine);
  // Empties the key queue; status then returns at once without waiting for any input.
  RequestKeyEntry();
  ReadKeyStop();
  // The console has no key reader to start: a thread of its own could
  // outlive the call, and the library with it.
  return 0;
}

int DialogConsole::ShowMenu(TlvBuffView const& ctx) {
  ReadKeyStop();
  std::vector<pos_ui::MenuProp::MenuItem> items;
  pos_ui::MenuProp prop("", &items);
  pos_ecr::EcrDisplay::MakeMenu(ctx, prop, items);
  std::printf("\n************ Menu ************\n%s\n", prop.title.c_str());
  // Items are numbered from 1 and padded to two columns, so the third item prints as " 3: text".
  int32_t number = 0;
  for (const pos_ui::MenuProp::MenuItem& item : items)
    std::printf("%2" PRId32 ": %s\n", ++number, item.text.c_str());
  std::printf("%sSelect: ", kEndLine);

  const std::string line = ReadConsoleLine();
  // A bare Enter and the end of input both give an empty line and so a refusal.
  if (line.empty()) return -1;
  const int32_t selected = LeadingNumber(line);
  tracelog::Debug("DialogConsole: ShowMenu: selected: %" PRId32, selected);
  // Only the number 1 is accepted, however many items there are: "1", " 1" and "01x" give 0, while
  // "2" or "0" give -1.
  return selected == 1 ? 0 : -1;
}

int DialogConsole::ShowDialogBox(TlvBuffView const& ctx) {
  ReadKeyStop();
  pos_ui::DialogBoxProp prop(pos_ui::DialogBoxProp::Button::kOk, "", "");
  pos_ecr::EcrDisplay::MakeDialogBox(ctx, prop);
  std::printf("\n********* Dialog box *********\n%s\n%s\n%s", prop.title.c_str(), prop.text.c_str(),
              kEndLine);

  // Button type 1; any other button type falls through to the single "press any key" prompt.
  if (prop.button == pos_ui::DialogBoxProp::Button::kYesNo) {
    std::printf("Select (1 - yes, other - no): ");
    pl::console::PurgeInput();
    const int key = ReadConsoleKey();
    tracelog::Debug("DialogConsole: ShowDialogBox: key: %" PRId32, static_cast<int32_t>(key));
    // ReadConsoleKey consumes the rest of the line, so "1abc" gives key '1' and 0; a bare Enter
    // reads '\n' and EOF reads EOF, and both give -1.
    return key == '1' ? 0 : -1;
  }
  std::printf("Press any key ...");
  pl::console::PurgeInput();
  // Whatever is read, EOF included, the box counts as acknowledged.
  ReadConsoleKey();
  return 0;
}

int DialogConsole::ShowInput(TlvBuffView const& ctx, std::string* text) {
  ReadKeyStop();
  // Defaults that MakeInput overwrites from the context.
  pos_ui::InputProp prop(pos_ui::InputProp::Type::kDefault, "", "", pos_ui::InputProp::MAX_LENGTH,
                         0);
  pos_ecr::EcrDisplay::MakeInput(ctx, prop);
  std::printf("\n*********** Input  ***********\n");
  std::printf("Caption  : %s\n", prop.title.c_str());
  std::printf("Def value: %s\n", prop.default_value.c_str());
  if (!prop.info.empty()) std::printf("Info     : %s\n", prop.info.c_str());
  if (!prop.error.empty()) std::printf("Err     : %s\n", prop.error.c_str());
  std::printf("%sInput: ", kEndLine);

  const std::string line = ReadConsoleLine();
  // An empty line is refused even when a default value was shown.
  if (line.empty()) return -1;
  // What the cashier types may be a card number (a card keyed in by hand).
  carddata::Write(tracelog::LEVEL_DEBUG, "DialogConsole: ShowInput: input: %s", line.c_str());
  // text is left untouched on refusal.
  if (text) *text = line;
  return 0;
}

void DialogConsole::RequestKeyEntry() { keys_.Clear(); }

bool DialogConsole::IsKeyPressed() { return !keys_.Empty(); }

int DialogConsole::GetKey() {
  const std::shared_ptr<unsigned int> key = keys_.Pop();
  // Pop gives null on an empty queue, which becomes -1.
  return key ? static_cast<int>(*key) : -1;
}

}  // namespace tillgate
