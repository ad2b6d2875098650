// The platform layer's system queries that read resource settings or data
// files. They keep the platform layer's names but stand above it, beside the
// settings and file helpers they use.
#ifndef TILLGATE_FOUNDATION_EX_SYSTEM_INFO_H
#define TILLGATE_FOUNDATION_EX_SYSTEM_INFO_H

#include <string>
#include <vector>

namespace pl {
namespace system {

// Resource settings with defaults "1234567890", "Desktop" and "Windows".
std::string GetTerminalSerialNumber();
std::string GetTerminalModel();
std::string GetTerminalVendor();

// Deletes each terminal data file (ex::names, relative to the current
// directory) whose name is not in keep.
void ResetFiles(std::vector<std::string> const& keep);

}  // namespace system
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_EX_SYSTEM_INFO_H
