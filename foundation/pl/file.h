// Stream files over the C runtime. Every path is first passed through
// pl::dir::GetPlatformPath. A null handle passed in gives the failure result.
#ifndef TILLGATE_FOUNDATION_PL_FILE_H
#define TILLGATE_FOUNDATION_PL_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pl {
namespace file {

struct StatStruct {
  uint64_t device;
  uint32_t mode;   // the runtime's mode bits (type mask 0xF000, directory 0x4000)
  int64_t size;    // bytes
  uint32_t atime;  // seconds since 1970-01-01 UTC
  uint32_t mtime;
  uint32_t ctime;
};

// The opened stream, or null; a directory is refused. For reading (a mode
// beginning with 'r') only a regular file opens: a FIFO, a device or a
// folder is refused without waiting on it.
unsigned long* open(const char* path, const char* mode);
// As open, but a file it creates is readable and writable by its owner only
// (mode 0600); on Windows, which has no such modes, it takes the access rules
// of its folder. For files that may hold card data; an existing file keeps
// its access rules. For reading it is open.
unsigned long* open_private(const char* path, const char* mode);
// Flushes, then closes; fclose's result.
int close(unsigned long* f);
int closefile(unsigned long* f);
// Whole items read / written.
size_t read(void* dst, size_t size, size_t count, unsigned long* f);
size_t write(const void* src, size_t size, size_t count, unsigned long* f);
void flush(unsigned long* f);
// 0 on success.
int seek(unsigned long* f, int32_t offset, int whence);
int tell(unsigned long* f);
int error(unsigned long* f);
char* gets(char* buf, int n, unsigned long* f);
int fileno(unsigned long* f);
// 0, or -1.
int unlink(const char* path);
int rename(const char* oldpath, const char* newpath);
// Writes size bytes at data as the whole content of the file that path
// names, its symbolic links followed (see resolve), readable and writable by
// its owner only, also where an older file had other access rules. The bytes
// go to a new file in that file's folder, named after it (name.tmp-XXXXXX),
// that is then renamed over it, so a reader sees the whole old file or the
// whole new one. Written in place instead: a file with other hard links (they
// keep naming it), one that is no regular file (a device), and where the
// folder takes no new file. On Windows a file that another program holds
// against the rename is tried again for about a second first. Such new files
// of earlier writes of the same file that are older than a minute (left by a
// process killed before its rename) are removed; a process looks for them at
// most once a minute for each file. 0 when the file holds the
// whole content. -1 otherwise: it then holds its old content, or nothing when
// the write in place failed; a folder is never written.
int replace(const char* path, const void* data, size_t size);
// The file that path names: a symbolic link in its place followed to the
// end, also to a target that does not exist yet; path itself when it is no
// link (Windows follows none). The path is rewritten first; "" after too many
// links.
std::string resolve(const char* path);
// 0 and st filled; -1 with st untouched when the path cannot be queried.
int stat(const char* path, StatStruct& st);
// The same for the path itself: a symbolic link is described, not followed.
int lstat(const char* path, StatStruct& st);
// True when both paths name one existing file (links and "." steps resolved).
bool same_file(const char* a, const char* b);
// True when path names something that is there but is not a regular file
// (links followed): what open refuses to read.
bool not_regular(const char* path);
// Mode bits of StatStruct::mode.
constexpr uint32_t kModeTypeMask = 0xF000;
constexpr uint32_t kModeDirectory = 0x4000;
constexpr uint32_t kModeRegular = 0x8000;

}  // namespace file
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_FILE_H
