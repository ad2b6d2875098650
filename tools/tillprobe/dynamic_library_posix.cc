/*
 * Backs the loader calls with dlopen and dlsym; RTLD_NOW resolves every symbol when the library
 * opens.
 */
#include "tools/tillprobe/dynamic_library.h"

#include <dlfcn.h>

namespace tillprobe {

LibraryHandle OpenLibrary(const char* file_name) { return ::dlopen(file_name, RTLD_NOW); }

void* FindFunction(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

}  // namespace tillprobe
