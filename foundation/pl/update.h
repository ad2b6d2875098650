// Software-update hooks; fixed values on the desktop platform.
#ifndef TILLGATE_FOUNDATION_PL_UPDATE_H
#define TILLGATE_FOUNDATION_PL_UPDATE_H

#include <string>

namespace pl {
namespace update {

extern const char* const update_path_usb;  // "udisk/"
extern const char* const update_path_mmc;  // "mdisk/"

std::string GetUpdatePathUsb();
std::string GetUpdatePathMmc();
void Init();
void CheckSoftwareFiles(std::string const& path);
void CheckFirmwareFiles(std::string const& path);
// Sleeps 3000 ms.
void Application(std::string const& a, std::string const& b, std::string const& c);
int GetResult();
bool IsAppExt(std::string const& name);

struct Devicetype {
  enum type { usb, mmc };
};

class MountDevice {
 public:
  explicit MountDevice(Devicetype::type t);
  bool IsMount() const;

 private:
  [[maybe_unused]] int id_;
  std::string path_;
};

}  // namespace update
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_UPDATE_H
