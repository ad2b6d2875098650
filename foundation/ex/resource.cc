/*
 * Answers the terminal's named settings from one process-wide ParserINI loaded from
 * names::RESOURCE_SETTINGS_FILE. Resource holds no state of its own: its constructor and Reload
 * both call SetFileName, which reads the file, and every getter, const or not, passes a fixed
 * section, key and default to the shared ini. Flags go through GetValue, integers through Number
 * and texts through Text, so the getter, not the file, decides a setting's type.
 */
#include "foundation/ex/resource.h"

#include <vector>

#include "foundation/ex/names.h"
#include "foundation/tracelog/tracelog.h"

namespace ex {

// With an empty name nothing is read, so GetValue or GetSections used before Resource's
// constructor names the file see no sections and give defaults or nothing.
ParserINI ini("");

const std::string terminal_app_version = "1.3.48";

std::string GetVersion() { return terminal_app_version; }

bool GetValue(std::string const& section, std::string const& key, int def) {
  // A default of 1 makes a missing key true, but a present value without leading digits, such as
  // "on", still reads as 0 and so false.
  return ini.GetInt(section, key, def) != 0;
}

void TraceResourceParameters() {
  static const char* const kRule = "-----------------------------------------------";
  tracelog::Info("%s", kRule);
  tracelog::Info("Resource parameters:");
  std::vector<std::string> sections;
  // GetSections does not read the file, so before the first load only the two rules and the
  // heading are logged.
  ini.GetSections(&sections);
  for (const std::string& section : sections) {
    tracelog::Info("  [%s]", section.c_str());
    std::vector<ParserINI::Data> entries;
    ini.GetSection(section, &entries);
    for (const ParserINI::Data& entry : entries) {
      tracelog::Info("    %s=%s", entry.key.c_str(), entry.value.c_str());
    }
  }
  tracelog::Info("%s", kRule);
}

namespace {

int Number(const char* section, const char* key, int def) {
  // GetInt's int32_t result narrowed to int, which is the same value where int is 32 bits.
  return static_cast<int>(ini.GetInt(section, key, def));
}

std::string Text(const char* section, const char* key, std::string const& def) {
  return ini.GetStr(section, key, def);
}

}  // namespace

// Runs once, from the first GetInstance, and loads the file then; later edits to the file are
// picked up by Reload.
Resource::Resource() { ini.SetFileName(names::RESOURCE_SETTINGS_FILE); }

Resource::~Resource() {}

Resource& Resource::GetInstance() {
  static Resource instance;
  return instance;
}

// SetFileName reads again even for an unchanged name and replaces all sections, so keys removed
// from the file disappear here too.
void Resource::Reload() { ini.SetFileName(names::RESOURCE_SETTINGS_FILE); }

std::string Resource::GetProjectName() { return Text("main", "postfix", ""); }
// A postfix of "-x" gives "1.3.48-x"; without one the bare version is returned.
std::string Resource::GetFullVersion() { return terminal_app_version + GetProjectName(); }

bool Resource::SkipInitialize() { return GetValue("main", "skip_initialize", 0); }
bool Resource::IsTracelogMenu() { return GetValue("main", "tracelog_menu", 0); }
bool Resource::IsProductionMode() { return GetValue("main", "production_mode", 0); }
bool Resource::IsFinancialMonitoring() { return GetValue("main", "financial_monit", 0); }
bool Resource::IsEcrDialogMenu() { return GetValue("ecr", "dialog_menu", 0); }
bool Resource::IsEcrSaveLog() { return GetValue("ecr", "save_log", 0); }
bool Resource::IsEcrExt() { return GetValue("ecr", "ecr_ext", 0); }
bool Resource::IsEcrAutoCompleteTransaction() const {
  return GetValue("ecr", "auto_completion", 0);
}
bool Resource::IsCardholderNameToECR() const { return GetValue("ecr", "cardholder_name", 0); }
int Resource::EcrCardReadResult() const { return Number("ecr", "card_read_result", 0); }
bool Resource::IsEcrReceiptScrolDisabled() const { return GetValue("ecr", "disable_scroll", 0); }
bool Resource::IsVxoAdmMode() const { return GetValue("ecr", "vxo_adm_mode", 0); }
int Resource::GetEcrCardRemoveMode() const { return Number("ecr", "remove_card_mode", 0); }
bool Resource::IsDisableOnlineFeeDiscount() {
  return GetValue("fees_discounts", "disable_online", 0);
}
bool Resource::IsIgnoreChipInServiceCode() const {
  return GetValue("card", "ignore_chip_servicecode", 0);
}
bool Resource::IsForcedOffline() const { return GetValue("card", "forced_offline", 0); }
bool Resource::IsUseVirtualCards() const { return GetValue("virtual_cards", "use", 0); }
bool Resource::IsPrintTrace() { return GetValue("print", "trace", 0); }
std::string Resource::GetTerminalSerial(std::string const& def) {
  return Text("terminal", "serial", def);
}
std::string Resource::GetTerminalVendor(std::string const& def) {
  return Text("terminal", "vendor", def);
}
std::string Resource::GetTerminalModel(std::string const& def) {
  return Text("terminal", "model", def);
}
// The three network flags default to 1: a missing [net] section or key reports the link as ready,
// and only 0 or a non-numeric value turns it off.
bool Resource::IsReadyEth() { return GetValue("net", "ethernet", 1); }
bool Resource::IsReadyWifi() { return GetValue("net", "wifi", 1); }
bool Resource::IsReadyGprs() { return GetValue("net", "gprs", 1); }
bool Resource::IsPredialDisable() const { return GetValue("net", "disable_predial", 0); }
// Number-based getters return the raw integer despite the Is prefix; per GetInt, "0x10" reads as
// 16.
int Resource::IsBinlenType() const { return Number("sv", "binlen_type", 0); }
int Resource::IsSvInitScriptResult() const { return Number("sv", "iscript_result", 0); }
bool Resource::IsSvSupportTag9F28() const { return GetValue("sv", "support_tag9F28", 0); }
bool Resource::IsSvSendTerminalHW() const { return GetValue("sv", "terminal_hw", 0); }
// Like the network flags, reversal_reason, batch_upload, clear_keys_status and
// emv_subsequent_pin_bypass default to on.
bool Resource::IsSvSendReversalReason() const { return GetValue("sv", "reversal_reason", 1); }
bool Resource::IsSvSupportRTMS() const { return GetValue("sv", "support_rtms", 0); }
bool Resource::IsSvBatchUpload() const { return GetValue("sv", "batch_upload", 1); }
int Resource::IsSvFeePercent() const { return Number("sv", "fee_percent", 0); }
std::string Resource::IsSvMACExcludedFiels() const { return Text("sv", "mac_excluded_fiels", ""); }
bool Resource::IsSvAACDisable() const { return GetValue("sv", "aac_disable", 0); }
std::string Resource::GetTag9F33() const { return Text("emv", "tag9F33", ""); }
std::string Resource::GetTag9F40() const { return Text("emv", "tag9F40", ""); }
int Resource::IsAppSelectionNSPK() const {
  // GetValue's bool mapped to exactly 1 or 0, so a stored 5 or -1 still yields 1.
  return GetValue("emv", "nspk_app_selection", 0) ? 1 : 0;
}
int Resource::IsEmvSubseqPinBypass() const {
  return GetValue("emv", "emv_subsequent_pin_bypass", 1) ? 1 : 0;
}
std::string Resource::GetCFTDomainName() const { return Text("cft", "domain_name", "prod"); }
bool Resource::IsCFTDisableMessageControl() const {
  return GetValue("cft", "disable_message_control", 0);
}
bool Resource::isOWCloseOffline() const { return GetValue("ow", "close_offline", 0); }
bool Resource::isOWRefundRemoveEMV() const { return GetValue("ow", "refund_remove_emv", 0); }
bool Resource::isOWClearKeysStatus() const { return GetValue("ow", "clear_keys_status", 1); }
int Resource::IsOWBinlenType() const { return Number("ow", "binlen_type", 0); }
int Resource::IsKWMPBinlenType() const { return Number("kwmp", "binlen_type", 0); }

}  // namespace ex
