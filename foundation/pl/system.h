// System information; fixed values on the desktop platform. The queries that
// read resource settings or data files stand above the platform layer, in
// foundation/ex/system_info.h.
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
std::string GetTerminalOSVersion();
std::vector<std::string> GetTerminalComponents();
bool IsPrinterExist();
bool IsMonochromeDisplay();
int GetFlashBlockSize();
int GetMinimumFlashSize();
std::string GetAppFullPath();

// n bytes from the operating system's secure random source; an empty vector
// when the source cannot be read.
std::vector<unsigned char> GetRandomData(unsigned long long n);

}  // namespace system
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_SYSTEM_H
