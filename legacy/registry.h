// The legacy registry lookup: the install and work directories (and two paths
// kept but unused) from the key "SOFTWARE\Tovrin\Pelkor Auth Library", tried
// in four places in a fixed order.
#ifndef TILLGATE_LEGACY_REGISTRY_H
#define TILLGATE_LEGACY_REGISTRY_H

#include <string>

#include "legacy/registry_platform.h"

namespace pos_ecr {

// The key opened by the lookup in progress; null outside a lookup. One per
// process and not locked: two lookups must not overlap.
extern reg::KeyHandle HKLMSAA;

class Registry {
 public:
  // Looks the key up in the platform's registry. Prints "---\n" to standard
  // output when no place holds the key; the fields then stay empty.
  Registry();
  // The same lookup in store, which must outlive the construction.
  explicit Registry(reg::Store& store);

  // Reads the four values from the key in HKLMSAA, then closes it. Does
  // nothing when no key is open.
  void ReadDir();

  // Registry texts, "\" between folders. The three directories end in "\"
  // unless empty; a value that is missing or longer than 260 bytes leaves its
  // field as it was.
  std::string install_dir;   // IniPath
  std::string dialogs_path;  // DialogsPath; "dialogs.dll" when the key has none
  std::string work_dir;      // WorkPath
  std::string exchange_dir;  // ExchangePath

 private:
  reg::Store* store_;
};

}  // namespace pos_ecr

#endif  // TILLGATE_LEGACY_REGISTRY_H
