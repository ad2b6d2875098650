/*
 * Provides update hooks that do no work on this platform: the USB and MMC update paths are fixed
 * relative directory names, the file checks do nothing, Application only waits, and GetResult
 * always reports -1.
 */
#include "foundation/pl/update.h"

#include "foundation/pl/clock.h"

namespace pl {
namespace update {

const char* const update_path_usb = "udisk/";
const char* const update_path_mmc = "mdisk/";

std::string GetUpdatePathUsb() { return update_path_usb; }
std::string GetUpdatePathMmc() { return update_path_mmc; }
void Init() {}
void CheckSoftwareFiles(std::string const&) {}
void CheckFirmwareFiles(std::string const&) {}
void Application(std::string const&, std::string const&, std::string const&) { Sleep(3000); }
int GetResult() { return -1; }
bool IsAppExt(std::string const&) { return false; }

// The device type is ignored, and every MountDevice reports itself as mounted.
MountDevice::MountDevice(Devicetype::type) : id_(0), path_() {}
bool MountDevice::IsMount() const { return true; }

}  // namespace update
}  // namespace pl
