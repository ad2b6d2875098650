// Loading a shared library by file name and looking up its functions: the one
// place that uses the platform's dynamic loader.
#ifndef TILLGATE_FOUNDATION_PL_DYNAMIC_LIBRARY_H
#define TILLGATE_FOUNDATION_PL_DYNAMIC_LIBRARY_H

#include <string>

namespace pl {

// Opaque handle of a loaded library; null when none.
typedef void* LibraryHandle;

// The platform's file name of a library named as on Windows: Windows keeps
// it; on Linux "name.dll" gives "libname.so" (a name already starting with
// "lib" keeps it). Any other name, a path included, is returned unchanged.
std::string LibraryFileName(std::string const& name);

// Loads the library with this file name; null when it cannot be loaded. A
// bare name is looked for as the system looks for libraries: on Linux on the
// library search path only, never in the current directory; on Windows in
// the program's folder, the system folders, the current directory and PATH.
// Each load must be matched by one CloseLibrary, or the library stays loaded
// until the process ends.
LibraryHandle OpenLibrary(const char* file_name);

// The address of the named function, null when the library lacks it.
void* FindFunction(LibraryHandle library, const char* name);

// Drops one load of the library; nothing for null.
void CloseLibrary(LibraryHandle library);

}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_DYNAMIC_LIBRARY_H
