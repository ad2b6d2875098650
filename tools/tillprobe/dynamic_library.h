// Loading a shared library by file name and looking up its functions: the one
// place where tillprobe uses the platform's dynamic loader.
#ifndef TILLGATE_TOOLS_TILLPROBE_DYNAMIC_LIBRARY_H
#define TILLGATE_TOOLS_TILLPROBE_DYNAMIC_LIBRARY_H

namespace tillprobe {

// Opaque handle of a loaded library; null when none.
typedef void* LibraryHandle;

// Loads the library with this file name; null when it cannot be loaded.
// The library stays loaded until the process ends.
LibraryHandle OpenLibrary(const char* file_name);

// The address of the named function, null when the library lacks it.
void* FindFunction(LibraryHandle library, const char* name);

}  // namespace tillprobe

#endif  // TILLGATE_TOOLS_TILLPROBE_DYNAMIC_LIBRARY_H
