#ifndef TILLGATE_FOUNDATION_EX_RESOURCE_H
#define TILLGATE_FOUNDATION_EX_RESOURCE_H

#include <string>

#include "foundation/ex/parserini.h"

namespace ex {

// The terminal-side settings file; empty (and unread) until the first
// Resource::GetInstance(). Read without a lock.
extern ParserINI ini;

// Application version text, "1.3.48".
extern const std::string terminal_app_version;

std::string GetVersion();

// ini.GetInt(section, key, def) != 0: only a number counts ("yes" is false).
bool GetValue(std::string const& section, std::string const& key, int def);

// Writes what ini holds to the trace log at level INFO.
void TraceResourceParameters();

// Typed questions on "resource.ini" in the current directory, one instance per
// process. A missing file, section or key gives the getter's default; a value
// without leading digits reads as 0 for numbers and flags.
class Resource {
 public:
  // Built (and the file read) on the first call; safe against concurrent
  // first calls.
  static Resource& GetInstance();

  // Reads the file again. Must not run while another thread calls a getter.
  void Reload();

  std::string GetProjectName();
  std::string GetFullVersion();

  bool SkipInitialize();
  bool IsTracelogMenu();
  bool IsProductionMode();
  bool IsFinancialMonitoring();
  bool IsEcrDialogMenu();
  bool IsEcrSaveLog();
  bool IsEcrExt();
  bool IsEcrAutoCompleteTransaction() const;
  bool IsCardholderNameToECR() const;
  int EcrCardReadResult() const;
  bool IsEcrReceiptScrolDisabled() const;
  bool IsVxoAdmMode() const;
  int GetEcrCardRemoveMode() const;
  bool IsDisableOnlineFeeDiscount();
  bool IsIgnoreChipInServiceCode() const;
  bool IsForcedOffline() const;
  bool IsUseVirtualCards() const;
  bool IsPrintTrace();
  std::string GetTerminalSerial(std::string const& def);
  std::string GetTerminalVendor(std::string const& def);
  std::string GetTerminalModel(std::string const& def);
  bool IsReadyEth();
  bool IsReadyWifi();
  bool IsReadyGprs();
  bool IsPredialDisable() const;
  int IsBinlenType() const;
  int IsSvInitScriptResult() const;
  bool IsSvSupportTag9F28() const;
  bool IsSvSendTerminalHW() const;
  bool IsSvSendReversalReason() const;
  bool IsSvSupportRTMS() const;
  bool IsSvBatchUpload() const;
  int IsSvFeePercent() const;
  std::string IsSvMACExcludedFiels() const;
  bool IsSvAACDisable() const;
  std::string GetTag9F33() const;
  std::string GetTag9F40() const;
  int IsAppSelectionNSPK() const;
  int IsEmvSubseqPinBypass() const;
  std::string GetCFTDomainName() const;
  bool IsCFTDisableMessageControl() const;
  bool isOWCloseOffline() const;
  bool isOWRefundRemoveEMV() const;
  bool isOWClearKeysStatus() const;
  int IsOWBinlenType() const;
  int IsKWMPBinlenType() const;

  virtual ~Resource();

 private:
  Resource();
  Resource(Resource const&) = delete;
  Resource& operator=(Resource const&) = delete;
};

}  // namespace ex

#endif
