/*
 * Maps device-prefixed paths onto local folders.
 */
#include "foundation/pl/dir.h"

#include <cstring>

#include "foundation/pl/update.h"

namespace pl {
namespace dir {

std::string GetPlatformPath(std::string const& path) {
  static const struct {
    const char* prefix;
    const char* folder;
  } kMap[] = {
      {"mmc:/", update::update_path_mmc},
      {"usb:/", update::update_path_usb},
      {"upd:/", "upd_bin/"},
  };
  for (auto const& m : kMap) {
    size_t n = std::strlen(m.prefix);
    // Only a match at the start counts, and the first matching entry wins. "usb:/a.bin" becomes
    // the USB folder followed by "a.bin".
    if (path.compare(0, n, m.prefix) == 0) return m.folder + path.substr(n);
  }
  return path;
}

}  // namespace dir
}  // namespace pl
