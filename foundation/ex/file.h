// Files and folders above the platform layer: a whole-file reader, stateless
// helpers and a buffered forward reader. Every path goes through pl::file /
// pl::dir. Nothing here throws; failures come back as results.
#ifndef TILLGATE_FOUNDATION_EX_FILE_H
#define TILLGATE_FOUNDATION_EX_FILE_H

#include <cstddef>
#include <queue>
#include <string>

namespace ex {

// Reads a whole file at construction. A file that cannot be read behaves as an
// empty file whose Data() is null; one that is not a regular file is not read
// and is logged (ReportNotRegular).
class File {
 public:
  explicit File(std::string const& path);
  virtual ~File();

  File(File const&) = delete;
  File& operator=(File const&) = delete;

  // The bytes, followed by one NUL; *size_out = Size() when size_out is set.
  // Null after a read error.
  const char* Data(size_t* size_out) const;
  // Number of bytes read (the NUL not counted); 0 after a read error.
  size_t Size() const;
  // Read position of GetLine: a line reader goes on while Cursor() < Size().
  size_t Cursor() const;
  // Whole content, binary-safe; "" after a read error or for an empty file.
  std::string Str() const;
  // Next line without its line feed and trailing blanks, tabs and carriage
  // returns; "" at the end (and for a blank line).
  std::string GetLine() const;

 private:
  char* data_;
  size_t size_;
  mutable size_t cursor_;
  int error_;  // 0 read, -1 empty path or not readable
};

namespace file {

// True when path opens for reading (a regular file: pl::file::open).
bool Exist(std::string const& path);
// True when path is there but is not a regular file (a FIFO, a device, a
// folder), which no reader here reads; an ERROR line with the name says so.
bool ReportNotRegular(std::string const& path);
// True when path is a directory.
bool FolderExist(std::string const& path);
// Size in bytes, -1 when the file does not open or cannot be measured.
int Size(std::string const& path);
// Creates or truncates path and writes n bytes: 1 written, 0 write failed,
// -1 refused (empty path, open failed, or nothing to write: the file is then
// left created and empty).
int Write(std::string const& path, const void* data, unsigned long long n);
int Write(std::string const& path, std::string const& text);
// Copies from to to, up to the first NUL when stop_at_nul is set: 0 copied,
// -1 source empty/unreadable, -2 destination empty/not writable, -3 short
// write. A destination this call has created or truncated is deleted after a
// failure; an existing destination is left alone when the source fails to open.
int Copy(std::string const& from, std::string const& to, bool stop_at_nul);
// 0 for an empty path (nothing done), else 0 removed / -1 failed.
int Delete(std::string const& path);
// Text after the last "." unless it holds a path separator; "" otherwise.
std::string Extension(std::string const& path);
// Text before the last "." with everything up to the last "/" and then the
// last backslash removed; "" when there is no ".".
std::string Name(std::string const& path);
// Empties out, then pushes the names of the entries of dir (not entered
// recursively): files as they are, directories as name + "/" when with_dirs.
void GetFileList(std::string const& dir, std::queue<std::string>& out, bool with_dirs);
// Deletes a file path; for a folder path (ending with "/") deletes its content
// recursively, and the folder itself when remove_self. Symbolic links inside
// the folder are removed as links, never followed. Logs a warning per removal.
void ClearFolder(std::string const& path, bool remove_self);

}  // namespace file

class FileCacheImpl;

// Buffered forward reader over one file.
class FileCache {
 public:
  // Opens path (binary) and allocates a read-ahead buffer of capacity bytes
  // when capacity >= 1 and path is not empty.
  FileCache(std::string const& path, int capacity);
  virtual ~FileCache();

  FileCache(FileCache const&) = delete;
  FileCache& operator=(FileCache const&) = delete;

  // 1 when the file is open and the buffer exists, else 0.
  unsigned char Status() const;
  // Copies up to n bytes to dst: bytes delivered, or -1 (not open, n < 1,
  // null dst).
  int Read(unsigned char* dst, int n);
  // Bytes handed out or skipped so far.
  int Tell() const;
  // Forward seek. whence 0: from the start, returns 0 or -1. whence 1: from
  // the current position; offset 0 returns the position, a target inside the
  // buffer returns the new position, one beyond it 0 or -1. -1 when not open,
  // for a negative offset or any other whence.
  int Seek(int offset, unsigned char whence);

 private:
  FileCacheImpl* impl_;
};

}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_FILE_H
