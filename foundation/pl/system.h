// System information; fixed values on the desktop platform.
#ifndef TILLGATE_FOUNDATION_PL_SYSTEM_H
#define TILLGATE_FOUNDATION_PL_SYSTEM_H

#include <cstdint>
#include <string>
#include <vector>

namespace pl {
namespace system {

void Initialize(int argc, char** argv);
void SetDefaultApplication(const char* name);
void SetBacklight(bool on);
void Exit();
void OS_SendEvent();
// Ends the process with exit status 0.
void Reboot();
void GetScreenProperty(int32_t& width, int32_t& height, bool& colour);
void GetTerminalMemoryStatus(unsigned long long& a, unsigned long long& b, unsigned long long& c,
                             unsigned long long& d);
// Resource settings with defaults "1234567890", "Desktop" and "Windows".
std::string GetTerminalSerialNumber();
std::string GetTerminalModel();
std::string GetTerminalVendor();
std::string GetTerminalOSVersion();
std::vector<std::string> GetTerminalComponents();
bool IsPrinterExist();
bool IsMonochromeDisplay();
int GetFlashBlockSize();
int GetMinimumFlashSize();
std::string GetAppFullPath();

// Deletes each terminal data file (ex::names, relative to the current
// directory) whose name is not in keep.
void ResetFiles(std::vector<std::string> const& keep);

// n bytes from the operating system's secure random source; an empty vector
// when the source cannot be read.
std::vector<unsigned char> GetRandomData(unsigned long long n);

}  // namespace system
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_SYSTEM_H
