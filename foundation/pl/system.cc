#include "foundation/pl/system.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/ex/file.h"
#include "foundation/ex/names.h"
#include "foundation/ex/resource.h"

namespace pl {
namespace system {

void Initialize(int, char**) {}
void SetDefaultApplication(const char*) {}
void SetBacklight(bool) {}
void Exit() {}
void OS_SendEvent() {}
void Reboot() { ::exit(0); }

void GetScreenProperty(int32_t& width, int32_t& height, bool& colour) {
  width = 320;
  height = 480;
  colour = true;
}

void GetTerminalMemoryStatus(unsigned long long& a, unsigned long long& b, unsigned long long& c,
                             unsigned long long& d) {
  a = 100000;
  b = 50000;
  c = 200000;
  d = 30000;
}

std::string GetTerminalSerialNumber() {
  return ex::Resource::GetInstance().GetTerminalSerial("1234567890");
}

std::string GetTerminalModel() { return ex::Resource::GetInstance().GetTerminalModel("Desktop"); }

std::string GetTerminalVendor() { return ex::Resource::GetInstance().GetTerminalVendor("Windows"); }

std::string GetTerminalOSVersion() { return "Windows"; }
std::vector<std::string> GetTerminalComponents() { return std::vector<std::string>(); }
bool IsPrinterExist() { return true; }
bool IsMonochromeDisplay() { return false; }
int GetFlashBlockSize() { return 4096; }
int GetMinimumFlashSize() { return 100; }
std::string GetAppFullPath() { return std::string(); }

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
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    if (ex::file::Exist(name)) ex::file::Delete(name);
  }
}

}  // namespace system
}  // namespace pl
