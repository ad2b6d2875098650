// tillterm: a test POS terminal. It waits for the register (libtillgate or
// tillprobe) and plays a scripted purchase with it, misbehaving on request.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <tillgate_version.h>

#include "tools/tillterm/endpoint.h"
#include "tools/tillterm/purchase.h"

namespace {

// The help: kHelpHead, kHelpSerial where the system has serial lines, then
// kHelpRest.
const char kHelpHead[] =
    "Usage: tillterm [options]\n"
    "\n"
    "A test POS terminal. It waits for the register, then for each session:\n"
    "answers the TCP identification, receives the first command, shows a\n"
    "status dialog titled after its operation (Purchase, Refund, Cancel or\n"
    "Operation N), prints a receipt, delivers the result and closes.\n"
    "Point the register's `connection` setting at it, for example\n"
    "  connection=tcp:127.0.0.1:9500\n"
    "\n"
    "Where to wait:\n"
    "  --host ADDR          IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N             TCP port (default 9500; 0 picks a free one)\n";

// Printed only when HasSerialLines is true, since these options are refused elsewhere.
const char kHelpSerial[] =
    "  --pty                use a new pseudo-terminal instead of TCP; its name\n"
    "                       is printed (connection=com:<name>)\n"
    "  --serial DEVICE      use a serial device instead of TCP (8N1, raw)\n"
    "  --baud N             its baud rate: 9600, 19200, 38400, 57600 or 115200\n"
    "                       (default 115200; only with --serial)\n";

const char kHelpRest[] =
    "\n"
    "The result it delivers:\n"
    "  --response-code N    response code (default 0, approved; any other value\n"
    "                       is a refusal that the register returns as is)\n"
    "  --auth-code TEXT     authorisation code (default A1B2C3)\n"
    "  --rrn TEXT           retrieval reference number (default 000000000042)\n"
    "  --pan DIGITS         card number, sent masked: first six and last four\n"
    "                       digits kept (default 4111111111111111)\n"
    "  --terminal-id TEXT   terminal identifier (default 00000001)\n"
    "  The amount and currency of the first command are sent back unchanged.\n"
    "\n"
    "What the terminal does on the way:\n"
    "  --wait-card MS       after the status, poll the register for MS ms while\n"
    "                       \"waiting for the card\": a cancel (CashierStop) that\n"
    "                       arrives ends the operation with response code 4\n"
    "  --wait-key MS        then poll the register for up to MS ms for a key\n"
    "                       that the cashier presses; the key, or none, is printed\n"
    "  --input CAPTION      then ask the cashier for input (an input dialog); the\n"
    "                       answer is printed, and as a receipt line\n"
    "  --box TITLE/TEXT     then show a dialog box: TITLE, and TEXT after the\n"
    "                       first '/'\n"
    "  --buttons N          its button type, 0 to 255 (default 0; 1: yes or no)\n"
    "  --menu TITLE/ITEMS   then show a menu: TITLE, and one item after each\n"
    "                       further '/' (none without one)\n"
    "  --refused-print      send the receipt lines without starting a receipt:\n"
    "                       the register refuses them and prints nothing\n"
    "  --delay MS           wait MS ms, unanswered, before the result (the\n"
    "                       register gives up after 12 s)\n"
    "  --hang-up STEP       hang up instead of taking STEP\n"
    "  --silent STEP        say nothing from STEP on, until the register gives up\n"
    "  STEP is one of, in session order: identification (TCP only), connect,\n"
    "  command, status, print, result, close.\n"
    "  Each dialog (--input, --box, --menu) waits for the cashier's answer,\n"
    "  which the register passes on at a poll; it is printed with the register's\n"
    "  result (0: accepted), e.g. tillterm: menu \"Pick\": result 0. A cancel\n"
    "  meanwhile ends the operation with response code 4.\n"
    "\n"
    "Session:\n"
    "  --sessions N         serve N sessions one after the other, then exit\n"
    "                       (default 1)\n"
    "  --key HEX            the register's encrypt_key (32 hex digits), to read\n"
    "                       and answer encrypted messages\n"
    "  --timeout MS         longest wait of one step (default 15000)\n"
    "  --quiet              print only failures\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Exit status: 0 when every session ran to its end (a hang-up or silence\n"
    "asked for included), 1 when one failed, 2 for a usage error.\n";

// The baud rates that --baud takes.
const long kBauds[] = {9600, 19200, 38400, 57600, 115200};

// Parses a whole base-10 number within min..max into *out, leaving *out untouched on failure.
// "12x" fails because end is not at the terminator, "" fails because end == text, and an overflow
// fails through errno.
bool ToInt(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// "TITLE/REST": the title before the first '/', the rest after it ("" without one).
void SplitTitle(std::string const& value, std::string* title, std::string* rest) {
  // For "Pick/Tea/Coffee", title is "Pick" and rest is "Tea/Coffee". For "Pick", rest is ""
  // because substr up to npos takes the whole value.
  const size_t slash = value.find('/');
  *title = value.substr(0, slash);
  *rest = slash == std::string::npos ? std::string() : value.substr(slash + 1);
}

// Reports a usage error on stderr and returns 2, the exit status for usage errors.
int Usage(std::string const& why) {
  std::fprintf(stderr, "tillterm: %s (see --help)\n", why.c_str());
  return 2;
}

// How a session ended, for its closing line.
std::string Ended(tillterm::Ending ending, tillterm::Purchase const& purchase) {
  // kClosed, the normal end, adds nothing, so its line reads just "session N done".
  switch (ending) {
    case tillterm::Ending::kCancelled:
      return ": cancelled by the register";
    case tillterm::Ending::kHungUp:
      return std::string(": hung up at ") + tillterm::StepName(purchase.hang_up);
    case tillterm::Ending::kSilent:
      return std::string(": silent from ") + tillterm::StepName(purchase.silent);
    case tillterm::Ending::kClosed:
      break;
  }
  return "";
}

}  // namespace

// Parses the options, checks how they combine, opens the endpoint, then plays the requested
// sessions in turn. It exits with 0 on success, 1 when the endpoint cannot be opened or a session
// throws, and 2 for a usage error.
int main(int argc, char** argv) {
  std::string host = "127.0.0.1", serial;
  long port = 9500, baud = 115200, sessions = 1, timeout_ms = 15000;
  bool pty = false, quiet = false, baud_given = false, buttons_given = false;
  tillterm::Purchase purchase;
  tillterm::Config config;

  // A repeated option overwrites the earlier value. Options without a value (--help, --version,
  // --refused-print, --pty, --quiet) are handled before the value is fetched.
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    // --help exits at once with 0, but only options before it have been checked.
    if (opt == "--help" || opt == "-h") {
      std::fputs(kHelpHead, stdout);
      if (tillterm::Endpoint::HasSerialLines()) std::fputs(kHelpSerial, stdout);
      std::fputs(kHelpRest, stdout);
      return 0;
    }
    if (opt == "--version") {
      std::printf("tillterm %d.%d.%d\n", TILLGATE_VERSION_MAJOR, TILLGATE_VERSION_MINOR,
                  TILLGATE_VERSION_PATCH);
      return 0;
    }
    if (opt == "--refused-print") {
      purchase.refused_print = true;
      continue;
    }
    // Serial options are refused by name on systems without serial lines, before their value is
    // read, so --pty is refused too.
    const bool serial_option = opt == "--pty" || opt == "--serial" || opt == "--baud";
    if (serial_option && !tillterm::Endpoint::HasSerialLines())
      return Usage(opt + ": this system has no serial lines");
    if (opt == "--pty") {
      pty = true;
      continue;
    }
    if (opt == "--quiet") {
      quiet = true;
      continue;
    }
    // Any option still unhandled needs a following value. A last argument, known or not, lands
    // here, hence the combined message.
    if (i + 1 >= argc) return Usage("unknown option or missing value: " + opt);
    const char* value = argv[++i];
    long number = 0;
    if (opt == "--host") {
      host = value;
    } else if (opt == "--port") {
      if (!ToInt(value, 0, 65535, &port)) return Usage("bad port: " + std::string(value));
    } else if (opt == "--serial") {
      serial = value;
    } else if (opt == "--baud") {
      // The number must first parse, then be one of kBauds; 4800, for example, parses but is
      // refused.
      if (!ToInt(value, 1, INT_MAX, &baud) ||
          std::find(std::begin(kBauds), std::end(kBauds), baud) == std::end(kBauds))
        return Usage("bad baud rate: " + std::string(value));
      baud_given = true;
    } else if (opt == "--sessions") {
      if (!ToInt(value, 1, INT_MAX, &sessions)) return Usage("bad count: " + std::string(value));
    } else if (opt == "--timeout") {
      if (!ToInt(value, 1, INT_MAX, &timeout_ms))
        return Usage("bad time-out: " + std::string(value));
    } else if (opt == "--response-code") {
      // Any 32-bit signed value is accepted; the range keeps the cast below exact.
      if (!ToInt(value, INT32_MIN, INT32_MAX, &number))
        return Usage("bad response code: " + std::string(value));
      purchase.response_code = static_cast<int32_t>(number);
    } else if (opt == "--auth-code") {
      purchase.auth_code = value;
    } else if (opt == "--rrn") {
      purchase.rrn = value;
    } else if (opt == "--pan") {
      purchase.pan = value;
    } else if (opt == "--terminal-id") {
      purchase.terminal_id = value;
    } else if (opt == "--key") {
      config.key = value;
    } else if (opt == "--wait-card") {
      if (!ToInt(value, 1, INT_MAX, &number)) return Usage("bad time: " + std::string(value));
      purchase.wait_card_ms = static_cast<int>(number);
    } else if (opt == "--wait-key") {
      if (!ToInt(value, 1, INT_MAX, &number)) return Usage("bad time: " + std::string(value));
      purchase.wait_key_ms = static_cast<int>(number);
    } else if (opt == "--box" || opt == "--menu") {
      // An empty value is refused as "empty box" or "empty menu", the option name without its
      // dashes.
      if (*value == '\0') return Usage("empty " + opt.substr(2));
      // Both options share this code; the reference picks the dialog that is filled in.
      tillterm::Dialog& dialog = opt == "--box" ? purchase.box : purchase.menu;
      dialog.shown = true;
      SplitTitle(value, &dialog.title, &dialog.text);
    } else if (opt == "--buttons") {
      if (!ToInt(value, 0, 255, &number)) return Usage("bad button type: " + std::string(value));
      // The 0..255 range makes the cast to uint8_t exact.
      purchase.box.buttons = static_cast<uint8_t>(number);
      buttons_given = true;
    } else if (opt == "--delay") {
      if (!ToInt(value, 1, INT_MAX, &number)) return Usage("bad time: " + std::string(value));
      purchase.delay_ms = static_cast<int>(number);
    } else if (opt == "--input") {
      if (*value == '\0') return Usage("empty caption");
      purchase.input_caption = value;
    } else if (opt == "--hang-up") {
      // The step must be a name StepNamed accepts; otherwise it is a usage error.
      if (!tillterm::StepNamed(value, &purchase.hang_up))
        return Usage("unknown step: " + std::string(value));
    } else if (opt == "--silent") {
      if (!tillterm::StepNamed(value, &purchase.silent))
        return Usage("unknown step: " + std::string(value));
    } else {
      return Usage("unknown option: " + opt);
    }
  }
  // The combinations are checked after the loop, so the order of the options does not matter.
  if (pty && !serial.empty()) return Usage("--pty and --serial exclude each other");
  if (baud_given && serial.empty()) return Usage("--baud without --serial");
  if (buttons_given && !purchase.box.shown) return Usage("--buttons without --box");
  // The menu's items go as one text, joined by NUL bytes.
  std::replace(purchase.menu.text.begin(), purchase.menu.text.end(), '/', '\0');
  // The identification step exists only over TCP, so asking to hang up or go silent there on a pty
  // or serial line is a usage error.
  if ((pty || !serial.empty()) && (purchase.hang_up == tillterm::Step::kIdentification ||
                                   purchase.silent == tillterm::Step::kIdentification))
    return Usage("a serial line has no identification step");
  config.timeout_ms = static_cast<int>(timeout_ms);
  // INT_MAX ms, about 24.8 days, lets the terminal wait for the register in effect without limit.
  config.accept_timeout_ms = INT_MAX;

  std::string error;
  // --pty wins, then TCP when no --serial was given, then the serial device.
  std::unique_ptr<tillterm::Endpoint> endpoint =
      pty              ? tillterm::Endpoint::OpenPty(&error)
      : serial.empty() ? tillterm::Endpoint::ListenTcp(host, static_cast<int>(port), &error)
                       : tillterm::Endpoint::OpenSerial(serial, static_cast<int>(baud), &error);
  // An endpoint that cannot be opened is a runtime failure, status 1, not a usage error.
  if (!endpoint) {
    std::fprintf(stderr, "tillterm: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<tillterm::Terminal> made;
  try {
    // The Terminal takes the endpoint over, which leaves endpoint null; it is reached afterwards
    // through made->endpoint(). A Failure thrown here is reported as a usage error with status 2.
    made.reset(new tillterm::Terminal(std::move(endpoint), config));
  } catch (tillterm::Failure const& e) {
    return Usage(e.what());
  }
  tillterm::Endpoint& where = made->endpoint();
  // Port() is the port actually bound, so with --port 0 the printed line shows the one the system
  // chose.
  if (where.IsTcp())
    std::printf("tillterm: waiting on %s:%d (connection=tcp:%s:%d)\n", host.c_str(), where.Port(),
                host.c_str(), where.Port());
  else
    std::printf("tillterm: waiting on %s (connection=com:%s)\n", where.DeviceName().c_str(),
                where.DeviceName().c_str());
  // Flushed at once so that a process reading stdout through a pipe sees the waiting line before
  // the register connects.
  std::fflush(stdout);

  tillterm::Terminal& terminal = *made;
  try {
    // With --quiet, neither the trace nor the answered callback is set, so only failures reach the
    // output.
    if (!quiet) {
      terminal.SetTrace([](std::string const& line) {
        std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
      });
      purchase.answered = [](std::string const& line) {
        std::printf("tillterm: %s\n", line.c_str());
        std::fflush(stdout);
      };
    }
    // Sessions run one after the other on the same terminal and purchase settings.
    for (long n = 1; n <= sessions; ++n) {
      tillterm::Ending ending = tillterm::PlaySession(terminal, purchase);
      if (!quiet) std::printf("tillterm: session %ld done%s\n", n, Ended(ending, purchase).c_str());
      std::fflush(stdout);
    }
  } catch (std::exception const& e) {
    std::fprintf(stderr, "tillterm: %s\n", e.what());
    return 1;
  }
  return 0;
}
