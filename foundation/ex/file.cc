/*
 * Reads and manages files through the pl platform layer. File loads a whole file into one
 * NUL-terminated heap block at construction and hands out its text or successive lines. The
 * ex::file functions test, size, write, copy, list and delete paths and empty folders recursively.
 * FileCache serves reads and forward seeks from a fixed block, refilling it from the file only
 * when a request runs past it.
 */
#include "foundation/ex/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/ex/string.h"
#include "foundation/pl/pl.h"
#include "foundation/tracelog/tracelog.h"

namespace ex {

// ---------------------------------------------------------------- File

File::File(std::string const& path) : data_(nullptr), size_(0), cursor_(0), error_(0) {
  // A failed open of a named path is logged only when pl reports that path as not regular.
  unsigned long* f = path.empty() ? nullptr : pl::file::open(path.c_str(), "rb");
  if (f == nullptr) {
    if (!path.empty()) file::ReportNotRegular(path);
    error_ = -1;
    return;
  }
  int end = -1;
  // A failed seek, tell or rewind leaves data_ null and error_ -1.
  if (pl::file::seek(f, 0, SEEK_END) == 0) end = pl::file::tell(f);
  if (end < 0 || pl::file::seek(f, 0, SEEK_SET) != 0) {
    pl::file::close(f);
    error_ = -1;
    return;
  }
  size_t want = static_cast<size_t>(end);
  // One extra byte holds the NUL, so even an empty file gives a C string.
  data_ = new char[want + 1];
  // The file may be shorter than measured: keep what was really read.
  size_ = want == 0 ? 0 : pl::file::read(data_, 1, want, f);
  data_[size_] = '\0';
  pl::file::close(f);
}

File::~File() { delete[] data_; }

const char* File::Data(size_t* size_out) const {
  if (size_out != nullptr) *size_out = size_;
  return data_;
}

size_t File::Size() const { return size_; }

size_t File::Cursor() const { return cursor_; }

std::string File::Str() const {
  if (error_ != 0 || data_ == nullptr) return std::string();
  return std::string(data_, size_);
}

// Each call returns the next line without its newline, trailing whitespace trimmed; past the end
// it returns "", so compare Cursor() with Size() to detect the end. "ab \ncd" gives "ab", then
// "cd", then "" with the cursor at 6.
std::string File::GetLine() const {
  std::string line;
  if (error_ == 0 && cursor_ < size_) {
    const char* from = data_ + cursor_;
    size_t left = size_ - cursor_;
    const void* lf = std::memchr(from, '\n', left);
    if (lf != nullptr) {
      size_t len = static_cast<size_t>(static_cast<const char*>(lf) - from);
      line.assign(from, len);
      cursor_ += len + 1;
    } else {
      line.assign(from, left);
      cursor_ = size_;
    }
  }
  return string::trim::Right(line, string::trim::WHITESPACE);
}

// ---------------------------------------------------------------- file

namespace file {

namespace {

// True when path itself (not a link's target) is a directory.
bool IsDirectoryNoFollow(std::string const& path) {
  // Uses lstat, so ClearEntries deletes a link to a folder rather than emptying its target.
  pl::file::StatStruct st;
  return pl::file::lstat(path.c_str(), st) == 0 &&
         (st.mode & pl::file::kModeTypeMask) == pl::file::kModeDirectory;
}

// Removes every entry of folder (which ends with "/") without following links.
void ClearEntries(std::string const& folder) {
  // Names are gathered and the listing closed before any deletion.
  std::queue<std::string> names;
  void* dir = pl::dir::open(folder.c_str());
  if (dir == nullptr) return;
  while (const char* name = pl::dir::read(dir)) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names.push(name);
  }
  pl::dir::close(dir);
  for (; !names.empty(); names.pop()) {
    std::string entry = folder + names.front();
    if (IsDirectoryNoFollow(entry)) {
      ClearFolder(entry + "/", true);
    } else {
      Delete(entry);
      tracelog::Warning("File [%s] deleted", entry.c_str());
    }
  }
}

}  // namespace

bool Exist(std::string const& path) {
  if (path.empty()) return false;
  // Existence here means openable for reading.
  unsigned long* f = pl::file::open(path.c_str(), "r");
  if (f == nullptr) return false;
  pl::file::close(f);
  return true;
}

bool ReportNotRegular(std::string const& path) {
  if (path.empty() || !pl::file::not_regular(path.c_str())) return false;
  tracelog::Error("File [%s]: not a regular file", path.c_str());
  return true;
}

bool FolderExist(std::string const& path) {
  if (path.empty()) return false;
  // stat follows links, so a link to a folder counts as a folder.
  pl::file::StatStruct st = {};
  return pl::file::stat(path.c_str(), st) == 0 &&
         (st.mode & pl::file::kModeTypeMask) == pl::file::kModeDirectory;
}

// -1 for an empty path, a failed open or a failed seek or tell.
int Size(std::string const& path) {
  if (path.empty()) return -1;
  unsigned long* f = pl::file::open(path.c_str(), "r");
  if (f == nullptr) return -1;
  int size = pl::file::seek(f, 0, SEEK_END) == 0 ? pl::file::tell(f) : -1;
  pl::file::close(f);
  return size < 0 ? -1 : size;
}

// 1 when all n bytes went out, 0 otherwise, and -1 for an empty path, a failed open, or null or
// empty data; that last case still truncates the file.
int Write(std::string const& path, const void* data, unsigned long long n) {
  if (path.empty()) return -1;
  unsigned long* f = pl::file::open(path.c_str(), "wb");
  if (f == nullptr) return -1;
  int result = -1;
  if (data != nullptr && n != 0) {
    result = static_cast<int>(pl::file::write(data, static_cast<size_t>(n), 1, f));
  }
  pl::file::close(f);
  return result;
}

int Write(std::string const& path, std::string const& text) {
  return Write(path, text.data(), text.size());
}

// -1 for the source, -2 for opening the destination, -3 for a short write; any failure deletes the
// destination. With stop_at_nul, a block "ab\0cd" copies only "ab".
int Copy(std::string const& from, std::string const& to, bool stop_at_nul) {
  if (from.empty()) return -1;
  if (to.empty()) return -2;
  unsigned long* src = pl::file::open(from.c_str(), "rb");
  if (src == nullptr) return -1;
  unsigned long* dst = pl::file::open(to.c_str(), "wb");
  if (dst == nullptr) {
    pl::file::close(src);
    return -2;
  }
  int result = 0;
  unsigned char block[1024];
  for (;;) {
    size_t got = pl::file::read(block, 1, sizeof block, src);
    if (got == 0) {
      if (pl::file::error(src) != 0) result = -1;  // not the end: a read failure
      break;
    }
    const void* nul = stop_at_nul ? std::memchr(block, 0, got) : nullptr;
    size_t put =
        nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - block) : got;
    if (put != 0 && pl::file::write(block, 1, put, dst) != put) {
      result = -3;
      break;
    }
    if (nul != nullptr) break;
  }
  pl::file::close(src);
  pl::file::close(dst);
  if (result != 0) Delete(to);
  return result;
}

int Delete(std::string const& path) {
  // An empty path reports 0 though nothing was removed.
  if (path.empty()) return 0;
  return pl::file::unlink(path.c_str());
}

// "dir/x.txt" gives "txt"; "a.b/c" gives "", because its dot lies in a folder part.
std::string Extension(std::string const& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = path.substr(dot + 1);
  if (ext.find_first_of("/\\") != std::string::npos) return std::string();
  return ext;
}

// "dir/x.txt" gives "x"; a path with no dot gives "".
std::string Name(std::string const& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string name = path.substr(0, dot);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t backslash = name.rfind('\\');
  if (backslash != std::string::npos) name.erase(0, backslash + 1);
  return name;
}

// Folders get a trailing "/" and appear only when with_dirs is set.
void GetFileList(std::string const& dir, std::queue<std::string>& out, bool with_dirs) {
  out = std::queue<std::string>();
  if (dir.empty()) return;
  void* d = pl::dir::open(dir.c_str());
  if (d == nullptr) return;
  while (const char* entry = pl::dir::read(d)) {
    std::string name(entry);
    if (name.empty() || name == "." || name == "..") continue;
    pl::file::StatStruct st = {};
    pl::file::stat((dir + "/" + name).c_str(), st);  // a failed query counts as a file
    if ((st.mode & pl::file::kModeTypeMask) == pl::file::kModeDirectory) {
      if (with_dirs) out.push(name + "/");
    } else {
      out.push(name);
    }
  }
  pl::dir::close(d);
}

// A folder path must end with a separator, since ClearEntries joins names to it by concatenation;
// a non-folder path that opens is deleted as a file.
void ClearFolder(std::string const& path, bool remove_self) {
  if (!FolderExist(path)) {
    if (Exist(path)) {
      Delete(path);
      tracelog::Warning("File [%s] deleted", path.c_str());
    }
    return;
  }
  ClearEntries(path);
  if (remove_self) {
    pl::dir::rmdir(path);
    tracelog::Warning("Directory [%s] deleted", path.c_str());
  }
}

}  // namespace file

// ---------------------------------------------------------------- FileCache

namespace {

// Unread buffered bytes run from offset to filled whenever empty is 0.
struct CacheBuffer {
  unsigned char* storage;
  uint32_t offset;  // next unread byte
  uint32_t capacity;
  uint32_t filled;  // valid bytes in storage
  uint32_t empty;   // 1 when nothing unread is buffered
};

}  // namespace

class FileCacheImpl {
 public:
  // status_ reaches 1 only after the open and the allocation succeed; otherwise Read and Seek
  // return -1.
  FileCacheImpl(std::string const& path, int capacity)
      : file_(nullptr), position_(0), status_(0), buf_(nullptr) {
    if (capacity < 1 || path.empty()) return;
    file_ = pl::file::open(path.c_str(), "rb");
    if (file_ == nullptr) return;
    buf_ = new CacheBuffer();
    buf_->storage = new unsigned char[static_cast<size_t>(capacity)];
    buf_->offset = 0;
    buf_->capacity = static_cast<uint32_t>(capacity);
    buf_->filled = 0;
    buf_->empty = 1;
    status_ = 1;
  }

  virtual ~FileCacheImpl() {
    if (file_ != nullptr) pl::file::close(file_);
    if (buf_ != nullptr) delete[] buf_->storage;
    delete buf_;
  }

  unsigned char Status() const { return status_; }
  int Tell() const { return position_; }

  // position_ grows by n up front, then drops by any shortfall. With capacity 8, offset 6, filled
  // 8 and n 5: 2 bytes come from the block, a refill reads 8, 3 more are copied, and offset
  // becomes 3.
  int Read(unsigned char* dst, int n) {
    if (status_ == 0 || n < 1 || dst == nullptr) return -1;
    position_ += n;
    uint32_t want = static_cast<uint32_t>(n);
    uint32_t k = 0;
    if (buf_->empty == 0) {
      if (buf_->offset + want < buf_->filled) {
        std::memcpy(dst, buf_->storage + buf_->offset, want);
        buf_->offset += want;
        return n;
      }
      k = buf_->filled - buf_->offset;
      std::memcpy(dst, buf_->storage + buf_->offset, k);
    }
    uint32_t rest = want - k;
    Forget();
    if (rest > buf_->capacity) {
      size_t got = pl::file::read(dst + k, 1, rest, file_);
      position_ -= static_cast<int>(rest - got);  // count only bytes delivered
      return static_cast<int>(k + got);
    }
    buf_->filled = static_cast<uint32_t>(pl::file::read(buf_->storage, 1, buf_->capacity, file_));
    // At end of file everything read is delivered, the block stays empty and the returned count is
    // short.
    if (rest >= buf_->filled) {
      std::memcpy(dst + k, buf_->storage, buf_->filled);
      position_ -= static_cast<int>(rest - buf_->filled);
      return static_cast<int>(k + buf_->filled);
    }
    std::memcpy(dst + k, buf_->storage, rest);
    buf_->offset = rest;
    buf_->empty = 0;
    return n;
  }

  // whence 0 returns 0 or -1; whence 1 returns the position for an offset of 0 or a move within
  // the block, else 0 or -1, so read the position with Tell.
  int Seek(int offset, unsigned char whence) {
    if (status_ != 1 || offset < 0) return -1;
    if (whence == 0) {
      Forget();
      position_ = offset;
      return pl::file::seek(file_, offset, SEEK_SET) == 0 ? 0 : -1;
    }
    if (whence != 1) return -1;
    if (offset == 0) return position_;
    position_ += offset;
    uint32_t buffered = buf_->empty == 0 ? buf_->filled - buf_->offset : 0;
    uint32_t distance = static_cast<uint32_t>(offset);
    if (distance < buffered) {
      buf_->offset += distance;
      return position_;
    }
    Forget();
    // The file already stands past the buffered bytes, so an offset of 12 with 5 buffered seeks 7.
    return pl::file::seek(file_, static_cast<int32_t>(distance - buffered), SEEK_CUR) == 0 ? 0 : -1;
  }

 private:
  void Forget() {
    buf_->offset = 0;
    buf_->empty = 1;
  }

  unsigned long* file_;
  int position_;
  unsigned char status_;
  CacheBuffer* buf_;
};

// An impl always exists; Status tells whether it is usable.
FileCache::FileCache(std::string const& path, int capacity)
    : impl_(new FileCacheImpl(path, capacity)) {}

FileCache::~FileCache() { delete impl_; }

unsigned char FileCache::Status() const { return impl_->Status(); }

int FileCache::Read(unsigned char* dst, int n) { return impl_->Read(dst, n); }

int FileCache::Tell() const { return impl_->Tell(); }

int FileCache::Seek(int offset, unsigned char whence) { return impl_->Seek(offset, whence); }

}  // namespace ex
