#include "foundation/pl/dynamic_library.h"

#include <windows.h>

namespace pl {

// Windows names its libraries "name.dll" itself.
std::string LibraryFileName(std::string const& name) { return name; }

// LoadLibraryA searches as the system does for a bare name: the program's
// folder, the system folders, the current directory and PATH.
LibraryHandle OpenLibrary(const char* file_name) {
  if (file_name == nullptr) return nullptr;
  return reinterpret_cast<LibraryHandle>(::LoadLibraryA(file_name));
}

void* FindFunction(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace pl
