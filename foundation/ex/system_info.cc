/*
 * Supplies the terminal's identity from the Resource singleton with fixed fallbacks, and clears
 * its data files. The first call of any of the three getters builds Resource and so loads its
 * settings file.
 */
#include "foundation/ex/system_info.h"

#include <algorithm>

#include "foundation/ex/file.h"
#include "foundation/ex/names.h"
#include "foundation/ex/resource.h"

namespace pl {
namespace system {

std::string GetTerminalSerialNumber() {
  return ex::Resource::GetInstance().GetTerminalSerial("1234567890");
}

std::string GetTerminalModel() { return ex::Resource::GetInstance().GetTerminalModel("Desktop"); }

std::string GetTerminalVendor() { return ex::Resource::GetInstance().GetTerminalVendor("Windows"); }

void ResetFiles(std::vector<std::string> const& keep) {
  static const char* const kFiles[] = {
      ex::names::TMS_MENU_FILE,
      ex::names::TMS_CONFIG_FILE,
      ex::names::PAYMENT_MENU_FILE,
      ex::names::HASH_FILE,
      ex::names::TRM_KEYSCHEME_FILE,
      ex::names::TMS_TERMINAL_USERS_FILE,
      ex::names::LOCAL_TERMINAL_USERS_FILE,
      ex::names::ECR_CONFIG_FILE,
      ex::names::RZSP_CONFIG_FILE,
      ex::names::KWMP_CONFIG_FILE,
      ex::names::SV_CONFIG_FILE,
      ex::names::OW_CONFIG_FILE,
      ex::names::TRM_UPDATE_CONFIG_FILE,
      ex::names::OW_KEYS_FILE,
      ex::names::CASHIER_CARD_FILE,
      ex::names::TMS_SCHEDULER_FILE,
      ex::names::SYS_SRV_CFG_FILE,
      ex::names::MON_CFG_FILE,
  };
  for (const char* name : kFiles) {
    // keep is compared byte for byte with the ex::names values, so an entry must match a name
    // exactly to spare that file.
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    // Files already absent are skipped.
    if (ex::file::Exist(name)) ex::file::Delete(name);
  }
}

}  // namespace system
}  // namespace pl
