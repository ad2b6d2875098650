/*
 * Maps Windows-style library names to Linux file names and wraps dlopen, dlsym and dlclose.
 */
#include "foundation/pl/dynamic_library.h"

#include <dlfcn.h>

namespace pl {

std::string LibraryFileName(std::string const& name) {
  static const char kWindows[] = ".dll";
  const size_t ext = sizeof(kWindows) - 1;
  // Exactly ".dll", a name without that suffix, and any name with a slash are returned unchanged.
  if (name.size() <= ext || name.compare(name.size() - ext, ext, kWindows) != 0 ||
      name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return name;
  const std::string stem = name.substr(0, name.size() - ext);
  // "crypto.dll" gives "libcrypto.so"; "libfoo.dll" gives "libfoo.so".
  return (stem.compare(0, 3, "lib") == 0 ? stem : "lib" + stem) + ".so";
}

// RTLD_NOW resolves every symbol at load, so an unresolvable one makes the load fail rather than a
// later call.
LibraryHandle OpenLibrary(const char* file_name) { return ::dlopen(file_name, RTLD_NOW); }

void* FindFunction(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace pl
