// The resource object is one per process and reads "resource.ini" from the
// current directory: every test works in a fresh directory of its own and
// reloads the object explicitly.
#include "foundation/ex/resource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/recording_log_writer.h"
#include "support/platform.h"

namespace {

// Fixture that gives each test an empty temporary working directory. The singleton is not reset
// between tests, so the Reload in SetUp is what clears anything an earlier test loaded.
class ResourceTest : public ::testing::Test {
 protected:
  // The old directory is saved before the switch so TearDown can return to it. Reload runs after
  // chdir, so it finds no resource.ini and each test starts from the no-file defaults.
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    // A char array rather than a literal, because MakeTempDir writes into it; dir_ is copied only
    // after the call.
    char tmpl[] = "/tmp/tg_resource_XXXXXX";
    ASSERT_NE(test_support::MakeTempDir(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ex::Resource::GetInstance().Reload();
  }
  // The ini file goes first, by its relative name, while the test directory is still current; on
  // POSIX, std::remove deletes a directory only when it is empty.
  void TearDown() override {
    std::remove("resource.ini");
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::remove(dir_.c_str());
  }
  // Binary mode writes the text byte for byte and trunc replaces any earlier content; the stream
  // closes on return, so the file is complete before the test calls Reload.
  static void WriteIni(std::string const& content) {
    std::ofstream out("resource.ini", std::ios::binary | std::ios::trunc);
    out << content;
  }

  std::string old_cwd_;
  std::string dir_;
};

// One row per getter: where it reads, its default without a file, and a value
// written to the file with what the getter must give for it. Values are
// compared as text so flags, numbers and texts share one table.
struct Getter {
  // Printed only with a failing expectation, to name the row.
  const char* name;
  // Turns the getter's result into text; the string getters get "dflt" as their fallback, which is
  // why their by_default is "dflt".
  std::function<std::string(ex::Resource&)> get;
  const char* section;
  const char* key;
  const char* by_default;
  // written is the raw text after key=, read_back what the getter must then give; they differ for
  // flags ("1" reads as "true") and for nspk_app_selection, where 9 reads back as 1.
  const char* written;
  const char* read_back;
};

// B spells bools as the table does; N prints ints in decimal.
std::string B(bool v) { return v ? "true" : "false"; }
std::string N(int v) { return std::to_string(v); }

// Built once, as a function-local static, and shared by every test. Most flags default to false
// and are written as 1; the net flags, reversal_reason, batch_upload and clear_keys_status default
// to true and are written as 0, so every row's written value moves its getter off the default.
const std::vector<Getter>& Getters() {
  using R = ex::Resource;
  static const std::vector<Getter> rows = {
      {"SkipInitialize", [](R& r) { return B(r.SkipInitialize()); }, "main", "skip_initialize",
       "false", "1", "true"},
      {"IsTracelogMenu", [](R& r) { return B(r.IsTracelogMenu()); }, "main", "tracelog_menu",
       "false", "1", "true"},
      {"IsProductionMode", [](R& r) { return B(r.IsProductionMode()); }, "main", "production_mode",
       "false", "1", "true"},
      {"IsFinancialMonitoring", [](R& r) { return B(r.IsFinancialMonitoring()); }, "main",
       "financial_monit", "false", "1", "true"},
      {"IsEcrDialogMenu", [](R& r) { return B(r.IsEcrDialogMenu()); }, "ecr", "dialog_menu",
       "false", "1", "true"},
      {"IsEcrSaveLog", [](R& r) { return B(r.IsEcrSaveLog()); }, "ecr", "save_log", "false", "1",
       "true"},
      {"IsEcrExt", [](R& r) { return B(r.IsEcrExt()); }, "ecr", "ecr_ext", "false", "1", "true"},
      {"IsEcrAutoCompleteTransaction", [](R& r) { return B(r.IsEcrAutoCompleteTransaction()); },
       "ecr", "auto_completion", "false", "1", "true"},
      {"IsCardholderNameToECR", [](R& r) { return B(r.IsCardholderNameToECR()); }, "ecr",
       "cardholder_name", "false", "1", "true"},
      {"EcrCardReadResult", [](R& r) { return N(r.EcrCardReadResult()); }, "ecr",
       "card_read_result", "0", "3", "3"},
      {"IsEcrReceiptScrolDisabled", [](R& r) { return B(r.IsEcrReceiptScrolDisabled()); }, "ecr",
       "disable_scroll", "false", "1", "true"},
      {"IsVxoAdmMode", [](R& r) { return B(r.IsVxoAdmMode()); }, "ecr", "vxo_adm_mode", "false",
       "1", "true"},
      {"GetEcrCardRemoveMode", [](R& r) { return N(r.GetEcrCardRemoveMode()); }, "ecr",
       "remove_card_mode", "0", "4", "4"},
      {"IsDisableOnlineFeeDiscount", [](R& r) { return B(r.IsDisableOnlineFeeDiscount()); },
       "fees_discounts", "disable_online", "false", "1", "true"},
      {"IsIgnoreChipInServiceCode", [](R& r) { return B(r.IsIgnoreChipInServiceCode()); }, "card",
       "ignore_chip_servicecode", "false", "1", "true"},
      {"IsForcedOffline", [](R& r) { return B(r.IsForcedOffline()); }, "card", "forced_offline",
       "false", "1", "true"},
      {"IsUseVirtualCards", [](R& r) { return B(r.IsUseVirtualCards()); }, "virtual_cards", "use",
       "false", "1", "true"},
      {"IsPrintTrace", [](R& r) { return B(r.IsPrintTrace()); }, "print", "trace", "false", "1",
       "true"},
      {"GetTerminalSerial", [](R& r) { return r.GetTerminalSerial("dflt"); }, "terminal", "serial",
       "dflt", "SN42", "SN42"},
      {"GetTerminalVendor", [](R& r) { return r.GetTerminalVendor("dflt"); }, "terminal", "vendor",
       "dflt", "Acme", "Acme"},
      {"GetTerminalModel", [](R& r) { return r.GetTerminalModel("dflt"); }, "terminal", "model",
       "dflt", "M1", "M1"},
      {"IsReadyEth", [](R& r) { return B(r.IsReadyEth()); }, "net", "ethernet", "true", "0",
       "false"},
      {"IsReadyWifi", [](R& r) { return B(r.IsReadyWifi()); }, "net", "wifi", "true", "0", "false"},
      {"IsReadyGprs", [](R& r) { return B(r.IsReadyGprs()); }, "net", "gprs", "true", "0", "false"},
      {"IsPredialDisable", [](R& r) { return B(r.IsPredialDisable()); }, "net", "disable_predial",
       "false", "1", "true"},
      {"IsBinlenType", [](R& r) { return N(r.IsBinlenType()); }, "sv", "binlen_type", "0", "5",
       "5"},
      {"IsSvInitScriptResult", [](R& r) { return N(r.IsSvInitScriptResult()); }, "sv",
       "iscript_result", "0", "6", "6"},
      {"IsSvSupportTag9F28", [](R& r) { return B(r.IsSvSupportTag9F28()); }, "sv",
       "support_tag9F28", "false", "1", "true"},
      {"IsSvSendTerminalHW", [](R& r) { return B(r.IsSvSendTerminalHW()); }, "sv", "terminal_hw",
       "false", "1", "true"},
      {"IsSvSendReversalReason", [](R& r) { return B(r.IsSvSendReversalReason()); }, "sv",
       "reversal_reason", "true", "0", "false"},
      {"IsSvSupportRTMS", [](R& r) { return B(r.IsSvSupportRTMS()); }, "sv", "support_rtms",
       "false", "1", "true"},
      {"IsSvBatchUpload", [](R& r) { return B(r.IsSvBatchUpload()); }, "sv", "batch_upload", "true",
       "0", "false"},
      {"IsSvFeePercent", [](R& r) { return N(r.IsSvFeePercent()); }, "sv", "fee_percent", "0", "7",
       "7"},
      {"IsSvMACExcludedFiels", [](R& r) { return r.IsSvMACExcludedFiels(); }, "sv",
       "mac_excluded_fiels", "", "52,64", "52,64"},
      {"IsSvAACDisable", [](R& r) { return B(r.IsSvAACDisable()); }, "sv", "aac_disable", "false",
       "1", "true"},
      {"GetTag9F33", [](R& r) { return r.GetTag9F33(); }, "emv", "tag9F33", "", "E0F8C8", "E0F8C8"},
      {"GetTag9F40", [](R& r) { return r.GetTag9F40(); }, "emv", "tag9F40", "", "6000F0A001",
       "6000F0A001"},
      {"IsAppSelectionNSPK", [](R& r) { return N(r.IsAppSelectionNSPK()); }, "emv",
       "nspk_app_selection", "0", "9", "1"},
      {"IsEmvSubseqPinBypass", [](R& r) { return N(r.IsEmvSubseqPinBypass()); }, "emv",
       "emv_subsequent_pin_bypass", "1", "0", "0"},
      {"GetCFTDomainName", [](R& r) { return r.GetCFTDomainName(); }, "cft", "domain_name", "prod",
       "test", "test"},
      {"IsCFTDisableMessageControl", [](R& r) { return B(r.IsCFTDisableMessageControl()); }, "cft",
       "disable_message_control", "false", "1", "true"},
      {"isOWCloseOffline", [](R& r) { return B(r.isOWCloseOffline()); }, "ow", "close_offline",
       "false", "1", "true"},
      {"isOWRefundRemoveEMV", [](R& r) { return B(r.isOWRefundRemoveEMV()); }, "ow",
       "refund_remove_emv", "false", "1", "true"},
      {"isOWClearKeysStatus", [](R& r) { return B(r.isOWClearKeysStatus()); }, "ow",
       "clear_keys_status", "true", "0", "false"},
      {"IsOWBinlenType", [](R& r) { return N(r.IsOWBinlenType()); }, "ow", "binlen_type", "0", "8",
       "8"},
      {"IsKWMPBinlenType", [](R& r) { return N(r.IsKWMPBinlenType()); }, "kwmp", "binlen_type", "0",
       "11", "11"},
  };
  return rows;
}

// Runs straight after SetUp's Reload in an empty directory, so no getter has a file behind it.
TEST_F(ResourceTest, EveryGetterHasItsDefaultWithoutAFile) {
  ex::Resource& r = ex::Resource::GetInstance();
  for (const Getter& g : Getters()) {
    EXPECT_EQ(g.get(r), g.by_default) << g.name;
  }
  // The project name is the [main] postfix, empty here, so the full version equals the bare one
  // that ex::GetVersion returns.
  EXPECT_EQ(r.GetProjectName(), "");
  EXPECT_EQ(r.GetFullVersion(), "1.3.48");
  EXPECT_EQ(ex::GetVersion(), "1.3.48");
}

TEST_F(ResourceTest, EveryGetterReadsItsOwnSectionAndKey) {
  // Each key is written in its section; the others of the same name in
  // other sections (binlen_type) carry different values.
  std::string content;
  // Every row opens its own [section] line, so [ecr], [sv] and others repeat many times; all
  // values reading back shows that keys under repeated headers are all found.
  for (const Getter& g : Getters()) {
    content += std::string("[") + g.section + "]\n" + g.key + "=" + g.written + "\n";
  }
  WriteIni(content);
  ex::Resource& r = ex::Resource::GetInstance();
  r.Reload();
  for (const Getter& g : Getters()) {
    EXPECT_EQ(g.get(r), g.read_back) << g.name;
  }
}

// In these cases a flag is true exactly when its text reads as a nonzero number: "yes" and "true"
// count as 0, "-1" and "2" as nonzero, and 0x is read as hex, so "0x10" gives 16 and true while
// "0x0" gives false.
TEST_F(ResourceTest, FlagsCountOnlyNumbers) {
  struct Case {
    const char* value;
    bool ready;
  };
  const Case cases[] = {
      {"0", false}, {"yes", false}, {"true", false}, {"2", true},
      {"-1", true}, {"0x10", true}, {"0x0", false},
  };
  ex::Resource& r = ex::Resource::GetInstance();
  for (const Case& c : cases) {
    // Each case rewrites the whole file and reloads, so nothing from the case before remains.
    WriteIni(std::string("[net]\nethernet=") + c.value + "\n");
    r.Reload();
    EXPECT_EQ(r.IsReadyEth(), c.ready) << c.value;
  }
}

// The postfix is appended as written, with no separator: "1.3.48" + "-beta" gives "1.3.48-beta".
TEST_F(ResourceTest, FullVersionAppendsThePostfix) {
  WriteIni("[main]\npostfix=-beta\n");
  ex::Resource& r = ex::Resource::GetInstance();
  r.Reload();
  EXPECT_EQ(r.GetProjectName(), "-beta");
  EXPECT_EQ(r.GetFullVersion(), "1.3.48-beta");
}

TEST_F(ResourceTest, FileCreatedLaterIsReadButChangesNeedReload) {
  ex::Resource& r = ex::Resource::GetInstance();
  // SetUp's Reload found no file, so this is the default true.
  EXPECT_TRUE(r.IsReadyEth());

  WriteIni("[net]\nethernet=0\n");
  EXPECT_FALSE(r.IsReadyEth());  // no section was loaded: the lookup reads again

  // The lookup above loaded the file, so this rewrite to 1 stays unseen until Reload.
  WriteIni("[net]\nethernet=1\n");
  EXPECT_FALSE(r.IsReadyEth());
  r.Reload();
  EXPECT_TRUE(r.IsReadyEth());
}

// Sections are ordered by bytes, so "Main" ('M' is 0x4D) comes before "net" ('n' is 0x6E) although
// it is written later, while entries keep file order: wifi stays before ethernet.
TEST_F(ResourceTest, TraceListsSectionsInByteOrderAndEntriesInFileOrder) {
  WriteIni("[net]\nwifi=0\nethernet=1\n[Main]\npostfix=x\n");
  ex::Resource::GetInstance().Reload();
  test_support::ScopedLogCapture capture(tracelog::LEVEL_INFO);
  ex::TraceResourceParameters();
  // Forty-seven dashes frame the listing at both ends.
  const std::string rule(47, '-');
  const std::vector<std::string> expected = {
      rule,      "Resource parameters:", "  [Main]",       "    postfix=x",
      "  [net]", "    wifi=0",           "    ethernet=1", rule,
  };
  EXPECT_EQ(capture.Texts(), expected);
  // Every line, the rules included, is logged at info level.
  for (const test_support::LogLine& line : capture.Lines()) {
    EXPECT_EQ(line.label, tracelog::LVL_INFO);
  }
}

}  // namespace
