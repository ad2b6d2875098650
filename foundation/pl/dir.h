// Directories and the device-prefix path mapping.
#ifndef TILLGATE_FOUNDATION_PL_DIR_H
#define TILLGATE_FOUNDATION_PL_DIR_H

#include <string>

namespace pl {
namespace dir {

// Rewrites a leading "mmc:/", "usb:/" or "upd:/" (case-sensitive) to
// "mdisk/", "udisk/" or "upd_bin/"; any other path is returned unchanged.
std::string GetPlatformPath(std::string const& path);

// Directory stream or null; close it with close.
void* open(const char* path);
// Name of the next entry ("." and ".." included) or null at the end. The name
// lives in the stream's own buffer until the next read or the close of that
// stream, so different streams may be listed on different threads at once.
const char* read(void* dir);
void close(void* dir);
// Creates one directory: 0 when created or already there, otherwise the errno
// value. mode is not applied.
int mkdir(const char* path, unsigned int mode);
// As mkdir, but a directory it creates is accessible by its owner only (mode
// 0700; on Windows the access rules of its parent); an existing one keeps its
// access rules.
int mkdir_private(const char* path);
// Removes an empty directory: 0, or -1.
int rmdir(std::string const& path);

}  // namespace dir
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_DIR_H
