/*
 * Adapts the engine to the legacy settings. The constructor reads the registry directories and the
 * INI files named in "cashreg.ini", then derives the connection, receipt, log and trace settings.
 * Run maps a legacy operation code through "ops.ini" to a (type, id) pair, and through the table
 * below to an engine command, runs it, and then calls End(nullptr). End converts the response code
 * through "rc_conv.ini" and writes "rc.out". It keeps that conversion in converted_, original_rc_
 * and converted_rc_, so a later End with a structure reuses it instead of converting again.
 */
#include "legacy/ecr_custom.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/protocol.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/file.h"
#include "foundation/ex/string.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"
#include "legacy/local_time.h"
#include "legacy/registry_platform.h"

namespace {

// The prefix of a serial port name in the device namespace.
const char kDevicePrefix[] = "\\\\.\\";
// Result of a run that cannot reach the engine.
constexpr int kNoRun = 999;

namespace operation = tillgate::operation;

// Legacy (type, id) to engine command.
struct LegacyCommand {
  int type;
  int id;
  int32_t command;
};

// Each (type, id) pair occurs once, so the order of the scan does not change the result; several
// pairs share one command, as ids 160, 161 and 162 of type 0 all reconcile.
const LegacyCommand kCommands[] = {
    {0, 50, operation::MainCashierMenu},
    {0, 53, operation::SystemMenu},
    {0, 128, operation::Purchase},
    {0, 130, operation::Refund},
    {0, 131, operation::CashDeposit},
    {0, 132, operation::CashAdvance},
    {0, 133, operation::Preauth},
    {0, 134, operation::PreauthCompletion},
    {0, 136, operation::Balance},
    {0, 154, operation::CardVerification},
    {0, 160, operation::Reconciliation},
    {0, 161, operation::Reconciliation},
    {0, 162, operation::Reconciliation},
    {0, 166, operation::ConnectionTest},
    {0, 167, operation::DownloadParameters},
    {0, 176, operation::ReceiptDuplicate},
    {0, 177, operation::ReceiptById},
    {0, 179, operation::FullReport},
    {0, 181, operation::FullReport},
    {0, 186, operation::FullReport},
    {0, 187, operation::FullReport},
    {0, 180, operation::ShortReport},
    {0, 204, operation::TmsUpdate},
    {0, 224, operation::Cancel},
    {0, 225, operation::Cancel},
    {1, 1, operation::Purchase},
    {1, 2, operation::Purchase},
    {1, 3, operation::Preauth},
    {1, 4, operation::PreauthCompletion},
    {1, 5, operation::Cancel},
    {1, 7, operation::Balance},
    {1, 8, operation::MiniStatement},
    {1, 10, operation::Cancel},
    {1, 11, operation::Refund},
    {1, 12, operation::CashAdvance},
    {1, 13, operation::CashAdvance},
    {1, 14, operation::CashDeposit},
    {1, 15, operation::CreditVoucher},
    {1, 109, operation::PurchaseSbp},
    {1, 110, operation::RefundSbp},
    {2, 0, operation::FullReport},
    {2, 1, operation::Reconciliation},
    {2, 2, operation::MainCashierMenu},
    {2, 3, operation::Cancel},
    {2, 4, operation::CardRead},
    {2, 6, operation::ConnectionTest},
    {2, 10, operation::ShortReport},
    {2, 21, operation::Unnamed},
    {2, 27, operation::ReceiptDuplicate},
    {3, 4, operation::TmsUpdate},
    {3, 5, operation::SystemMenu},
    {9, 2, operation::CardRead},
    {9, 3, operation::CardRead},
    {9, 7, operation::CardRead},
    {9, 8, operation::CardRead},
};

// The engine command of (type, id); -1 when the table has none.
int EngineCommand(int type, int id) {
  for (LegacyCommand const& c : kCommands) {
    if (c.type == type && c.id == id) return c.command;
  }
  // -1 means none because Run treats only values of 0 and above as engine commands.
  return -1;
}

// The serial codes of "cashreg.ini" are the operating system's (parity 0 none,
// 1 odd, 2 even; stop 0 one bit, 2 two bits); the connection setting takes a
// parity letter and a stop-bit count. Other values pass as they are.
std::string ParityLetter(std::string const& code) {
  // Example: PARITY=2 gives "E"; the default "N" is no code and passes through as it is.
  if (code == "0") return "N";
  if (code == "1") return "O";
  if (code == "2") return "E";
  return code;
}

// STOP=0 becomes "1"; "2" is already a count and is kept.
std::string StopBitCount(std::string const& code) { return code == "0" ? "1" : code; }

// The build date and time of this file in the form "Mon Dec  7 14:05:09 2026".
std::string BuildStamp() {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* const date = __DATE__;  // "Mmm dd yyyy", the day blank-padded
  // __DATE__ places the day at offset 4 and the year at offset 7, as in "Dec  7 2026".
  int const day = utils::conv::ToInt(std::string(date + 4, 2));
  int const year = utils::conv::ToInt(std::string(date + 7));
  // The loop stops at the matching month name; a name that matches none leaves month at 12.
  int month = 1;
  while (month < 12 && std::strncmp(kMonths + 3 * (month - 1), date, 3) != 0) ++month;
  // Day of the week by Sakamoto's method.
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int const y = month < 3 ? year - 1 : year;
  // Example for Dec 7 2026: y = 2026, and 2026 + 506 - 20 + 5 + 4 + 7 = 2528; 2528 % 7 = 1, which
  // indexes "Mon".
  int const weekday = (y + y / 4 - y / 100 + y / 400 + kOffsets[month - 1] + day) % 7;
  // %.3s takes the month name from the first three characters of __DATE__.
  return ex::Format("%s %.3s %2d %s %d", kDays[weekday], date, day, __TIME__, year);
}

}  // namespace

CustomCashier::CustomCashier() : converted_(false), converted_rc_(0) {
  std::string const& install = registry_.install_dir;
  // cashreg.ini is set first because GetCashreqValue reads it to name the other three files;
  // install_dir ends in "\" unless empty, so the names join directly.
  cashreq_.SetFile(install + "cashreg.ini");
  rc_result_.SetFile(install + GetCashreqValue("RC_RESOLVE_FILE", "rc_res.ini"));
  rc_conv_.SetFile(install + GetCashreqValue("RC_CONVERT_FILE", "rc_conv.ini"));
  operations_.SetFile(install + GetCashreqValue("OPERATION_INI_FILE", "ops.ini"));

  // Settings the engine derived in its constructor (the out-data file) keep
  // the engine's own directory.
  base_dir = ex::string::Replace(registry_.work_dir, '\\', '/');
  // Example: a work directory "C:\pos\work" becomes "C:/pos/work/", so file names can be appended
  // directly.
  if (!base_dir.empty() && base_dir[base_dir.size() - 1] != '/') base_dir += '/';

  // Throws for a port that is neither ETH nor contains COM, which ends construction.
  SetConnection();

  pl::time::DateTime now;
  pos_ecr::clock::LocalNow(&now);
  settings["receipt_file"] =
      base_dir + pos_ecr::reg::LocalPath(GetCashreqValue("CHEQ_FILE", "cheq.out"));
  settings["receipt_encoding"] = GetCashreqValue("PRINTERCHARSET", "utf8");
  settings["log_max_count"] = GetCashreqValue("NFILES", "100");
  // Example: 7 March 2026 at 14:05:09 gives "260307140509.log".
  settings["log_file_name"] = ex::Format("%02d%02d%02d%02d%02d%02d.log", now.year - 2000, now.month,
                                         now.day, now.hour, now.minute, now.second);

  tracelog::LEVEL level = tracelog::LEVEL_INFO;
  if (cashreq_.IsExist("USEAPPLOG")) level = tracelog::LEVEL_FATAL;
  // Checked after USEAPPLOG, so when both keys exist the level is DEBUG.
  if (cashreq_.IsExist("USEPPADTRACE")) level = tracelog::LEVEL_DEBUG;
  tracelog::SetLevel(level);
  SetFileLogWriter();
}

CustomCashier::~CustomCashier() {}

void CustomCashier::SetConnection() {
  std::string port = cashreq_["PORT"];
  if (port == "ETH") {
    settings["connection"] =
        ex::Format("tcp:%s:%s", GetCashreqValue("ADDR_IP", "127.0.0.1").c_str(),
                   GetCashreqValue("PORT_IP", "5530").c_str());
    settings["tcp_id"] = GetCashreqValue("MARVO_ID", "");
    return;
  }
  // Any name containing COM counts as a serial port, with or without the device prefix.
  if (port.find("COM") == std::string::npos)
    throw ex::Exception("unsupported port type: %s", port.c_str());

  std::string const speed = GetCashreqValue("SPEED", "115200");
  std::string const bits = GetCashreqValue("BYTE", "8");
  std::string const parity = ParityLetter(GetCashreqValue("PARITY", "N"));
  std::string const stop = StopBitCount(GetCashreqValue("STOP", "1"));
  std::string const timeout = GetCashreqValue("TIMEOUT", "5000");
  // sizeof counts the terminating NUL, hence the - 1: the four prefix characters are removed, so
  // "\\.\COM12" becomes "COM12".
  if (port.compare(0, sizeof kDevicePrefix - 1, kDevicePrefix) == 0)
    port.erase(0, sizeof kDevicePrefix - 1);
  // With all defaults and PORT=COM1 this gives "com:COM1:5000:115200:8:N:1"; the timeout comes
  // before the speed.
  settings["connection"] = ex::Format("com:%s:%s:%s:%s:%s:%s", port.c_str(), timeout.c_str(),
                                      speed.c_str(), bits.c_str(), parity.c_str(), stop.c_str());
}

int CustomCashier::Run(int op) {
  // Cleared first so that a run that throws makes End(ua) convert again rather than reuse an
  // earlier run's code.
  converted_ = false;
  try {
    // Every exception below ends at the catch, which skips End and returns 999.
    if (!operations_.IsExist(op)) throw ex::Exception("command not exist: %d", op);
    int const type = operations_.GetType(op);
    int const id = operations_.GetId(op);
    int const command = EngineCommand(type, id);
    // Stays 999 for a card read that has no table entry, although End still converts its "-1".
    int result = kNoRun;
    if (command >= 0) {
      result = tillgate::Cashier::Run(command);
    } else if (type == pos_ecr::kCardReadClass) {
      // No session, but the result files must not tell of an earlier success.
      parameters[tillgate::TagName().Key("response_code")] = "-1";
    } else if (type >= pos_ecr::kFirstClass && type <= pos_ecr::kLastClass) {
      throw ex::Exception("command ID not supported: %d = %d %d", op, type, id);
    } else {
      throw ex::Exception("command class not supported: %d = %d %d", op, type, id);
    }
    // Reached by both the engine run and the card-read case: it converts the response code, writes
    // rc.out and sets converted_.
    End(nullptr);
    return result;
  } catch (ex::Exception const& e) {
    std::printf("ERROR: CustomCashier: Run: %s\n", e.What());
    std::fflush(stdout);
    return kNoRun;
  }
}

void CustomCashier::LogStart() { tracelog::Warning("Build:   %s", BuildStamp().c_str()); }

int CustomCashier::SetString(std::string const& key, std::string const& value) {
  // The length is passed from size() instead of being left to a NUL search.
  return Set(key.c_str(), value.c_str(), static_cast<int>(value.size()));
}

void CustomCashier::End(UserAuthInt* ua) {
  std::string original;
  int32_t code = 0;
  int32_t conv = 0;
  // Reuse happens only when ua is given and the last Run converted; otherwise the code is read and
  // converted now.
  if (ua != nullptr && converted_) {
    // The run's own End converted already; the structure reports that code.
    original = original_rc_;
    code = converted_rc_;
    conv = converted_rc_;
  } else {
    original = GetValue("response_code");
    code = utils::conv::ToInt(original);
    // A negative code gains 1000: "-1", as the card-read case sets it, becomes 999 before the
    // lookup.
    if (code < 0) code += 1000;
    conv = rc_conv_[code];
    // rc.out gets the converted code as three digits, e.g. 5 as "005".
    ex::file::Write(base_dir + pos_ecr::reg::LocalPath(GetCashreqValue("RESULT_FILE", "rc.out")),
                    ex::Format("%03d", conv));
  }

  std::string const response = ex::Format("%03d", conv);
  // With USEORIGINALRC the message is the code as the engine left it; otherwise it is the
  // converted code without padding, e.g. "5" where response is "005".
  std::string const message = cashreq_.IsExist("USEORIGINALRC") ? original : ex::Format("%d", conv);
  parameters[tillgate::TagName().Key("response_code")] = response;

  if (ua == nullptr) {
    std::string text = rc_result_[conv];
    // An empty entry falls back to DEFAULT_RC_STRING, which may itself be empty.
    if (text.empty()) text = GetCashreqValue("DEFAULT_RC_STRING", "");
    parameters[tillgate::TagName().Key("original_response_code")] = ex::Format("%03d", code);
    parameters[tillgate::TagName().Key("received_text_message")] = text;
    parameters[tillgate::TagName().Key("text_message")] = message;
    // Saved so that a following End(ua) copies this result into the structure instead of
    // converting again.
    converted_ = true;
    original_rc_ = original;
    converted_rc_ = conv;
    return;
  }

  std::string text = rc_result_[code];
  if (text.empty()) text = GetCashreqValue("DEFAULT_RC_STRING", "");
  unsigned char* base = reinterpret_cast<unsigned char*>(ua);
  namespace layout = pos_ecr::layout;
  // Zero-filled, and at most width - 1 characters are copied into it, so the field ends in NUL
  // before the whole width is written at its offset.
  char code_field[layout::kResponseCode.width] = {};
  response.copy(code_field, layout::kResponseCode.width - 1);
  std::memcpy(base + layout::kResponseCode.offset, code_field, sizeof code_field);
  layout::WriteText(base, layout::kReceivedTextMessage, layout::kReceivedTextMessage.width - 1,
                    text);
  layout::WriteText(base, layout::kTextMessage, layout::kTextMessage.width - 1, message);
}

std::string CustomCashier::GetCashreqValue(std::string const& key, std::string const& fallback) {
  std::string const& value = cashreq_[key];
  // An empty value counts as unset, so a key written with no value still yields fallback.
  return value.empty() ? fallback : value;
}

std::string CustomCashier::GetValue(std::string const& name) {
  // The lambda adapts Get to ReadValue, which may call it twice when the value exceeds 1024 bytes.
  return pos_ecr::ReadValue([&](char* buf, int size) { return Get(name.c_str(), buf, size); });
}
