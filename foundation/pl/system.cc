/*
 * Gives fixed desktop answers to the platform's system queries: most calls do nothing, the screen
 * is reported as 320 by 480 in colour, and Reboot ends the process instead of restarting anything.
 */
#include "foundation/pl/system.h"

#include <cstdlib>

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

std::string GetTerminalOSVersion() { return "Windows"; }
std::vector<std::string> GetTerminalComponents() { return std::vector<std::string>(); }
// Reports a printer as present and the display as colour, consistent with GetScreenProperty
// setting colour to true.
bool IsPrinterExist() { return true; }
bool IsMonochromeDisplay() { return false; }
int GetFlashBlockSize() { return 4096; }
int GetMinimumFlashSize() { return 100; }
std::string GetAppFullPath() { return std::string(); }

}  // namespace system
}  // namespace pl
