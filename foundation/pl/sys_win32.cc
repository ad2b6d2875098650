// Windows implementation of the platform layer's system calls: locks,
// threads, stream files, directories, clocks and the secure random source.
#include <windows.h>

#include <bcrypt.h>
#include <ctype.h>
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/pl/clock.h"
#include "foundation/pl/datetime.h"
#include "foundation/pl/dir.h"
#include "foundation/pl/file.h"
#include "foundation/pl/leftover_looks.h"
#include "foundation/pl/sync.h"
#include "foundation/pl/system.h"
#include "foundation/pl/thread.h"

namespace pl {

namespace {

FILE* Stream(unsigned long* f) { return reinterpret_cast<FILE*>(f); }

}  // namespace

// ---- Mutex and condition variable ----

struct Mutex::Impl {
  SRWLOCK lock;
};

Mutex::Mutex() : impl_(new Impl) { ::InitializeSRWLock(&impl_->lock); }

Mutex::~Mutex() { delete impl_; }

void Mutex::Lock() { ::AcquireSRWLockExclusive(&impl_->lock); }
void Mutex::Unlock() { ::ReleaseSRWLockExclusive(&impl_->lock); }

struct ConditionVariable::Impl {
  CONDITION_VARIABLE c;
};

ConditionVariable::ConditionVariable() : impl_(new Impl) {
  ::InitializeConditionVariable(&impl_->c);
}

ConditionVariable::~ConditionVariable() { delete impl_; }

void ConditionVariable::wait(Mutex& m) {
  if (!m.impl_) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
  ::SleepConditionVariableSRW(&impl_->c, &m.impl_->lock, INFINITE, 0);
}

bool ConditionVariable::wait_for(Mutex& m, unsigned int timeout_ms) {
  if (!m.impl_) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
  // INFINITE is a value of its own; one millisecond less is still a limit.
  const DWORD limit = timeout_ms == INFINITE ? INFINITE - 1 : timeout_ms;
  // The system says whether the limit passed: the tick counter is too coarse
  // to tell.
  if (::SleepConditionVariableSRW(&impl_->c, &m.impl_->lock, limit, 0)) return true;
  return ::GetLastError() != ERROR_TIMEOUT;
}

void ConditionVariable::notify_one() { ::WakeConditionVariable(&impl_->c); }

// ---- Threads ----

struct thread::threadImpl {
  HANDLE handle;
  unsigned int flags;
};

namespace {

unsigned __stdcall start_routine(void* arg) {
  // The clone is deleted also when the routine ends by an exception: the
  // handler makes the stack unwind through the guard before the exception
  // goes on (and, uncaught, ends the process).
  try {
    std::unique_ptr<thread_internals::RoutineBase> delete_guard(
        static_cast<thread_internals::RoutineBase*>(arg));
    (*delete_guard)();
  } catch (...) {
    throw;
  }
  return 0;
}

}  // namespace

thread::thread() : impl_(nullptr) {}

thread::~thread() {
  if (!impl_) return;
  if (impl_->flags & kJoinable) std::terminate();
  delete impl_;
}

void thread::start(thread_internals::RoutineBase const& r) {
  if (impl_) return;
  threadImpl* state = new threadImpl();
  state->handle = nullptr;
  state->flags = 0;
  thread_internals::RoutineBase* clone = r.clone();
  // The C runtime's own start, so that its per-thread state is set up.
  uintptr_t h = ::_beginthreadex(nullptr, 0, start_routine, clone, 0, nullptr);
  if (h != 0) {
    state->handle = reinterpret_cast<HANDLE>(h);
    state->flags = kStarted | kJoinable;
  } else {
    delete clone;
  }
  impl_ = state;
}

void thread::join() {
  if (!impl_ || !(impl_->flags & kJoinable)) return;
  ::WaitForSingleObject(impl_->handle, INFINITE);
  ::CloseHandle(impl_->handle);
  impl_->handle = nullptr;
  impl_->flags &= ~kJoinable;
}

void thread::detach() {
  if (!impl_ || (impl_->flags & kDetached)) return;
  if (impl_->flags & kJoinable) {
    ::CloseHandle(impl_->handle);
    impl_->handle = nullptr;
  }
  impl_->flags = (impl_->flags & ~kJoinable) | kDetached;
}

bool thread::joinable() const { return impl_ && (impl_->flags & kJoinable); }

namespace {

// A thread's pointer in a slot of the system's fiber-local storage, whose
// callback releases it when the thread ends or the slot is freed.
struct SlotValue {
  void (*release)(void*);
  void* value;
};

void WINAPI ReleaseSlotValue(void* p) {
  SlotValue* v = static_cast<SlotValue*>(p);
  if (v == nullptr) return;
  if (v->value != nullptr) v->release(v->value);
  delete v;
}

}  // namespace

ThreadSlot::ThreadSlot(void (*release)(void*))
    : release_(release), index_(::FlsAlloc(ReleaseSlotValue)) {}

// Frees the system's slot while the code of the callback is still there:
// the library may be unloaded while threads that used it live on.
ThreadSlot::~ThreadSlot() {
  if (index_ != FLS_OUT_OF_INDEXES) ::FlsFree(index_);
  index_ = FLS_OUT_OF_INDEXES;
}

void* ThreadSlot::get() const {
  if (index_ == FLS_OUT_OF_INDEXES) return nullptr;
  SlotValue const* v = static_cast<SlotValue const*>(::FlsGetValue(index_));
  return v != nullptr ? v->value : nullptr;
}

bool ThreadSlot::set(void* value) {
  if (index_ == FLS_OUT_OF_INDEXES) return false;
  if (SlotValue* v = static_cast<SlotValue*>(::FlsGetValue(index_))) {
    v->value = value;
    return true;
  }
  SlotValue* v = new SlotValue{release_, value};
  if (::FlsSetValue(index_, v)) return true;
  delete v;
  return false;
}

// ---- Tick and sleep ----

unsigned long long GetTickCount() { return ::GetTickCount64(); }

void Sleep(unsigned int ms) { ::Sleep(ms); }

namespace time {

long long GetUtcTimestamp() { return static_cast<long long>(::_time64(nullptr)); }

}  // namespace time

// ---- Files ----

namespace file {

namespace {

// False for a regular file; true for a folder, a device, a pipe, or when the
// runtime cannot tell.
bool NotRegular(FILE* f) {
  struct _stat64 s;
  return ::_fstat64(::_fileno(f), &s) != 0 || (s.st_mode & _S_IFMT) != _S_IFREG;
}

bool IsDirectory(FILE* f) {
  struct _stat64 s;
  return ::_fstat64(::_fileno(f), &s) != 0 || (s.st_mode & _S_IFMT) == _S_IFDIR;
}

}  // namespace

unsigned long* open(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::string p = dir::GetPlatformPath(path);
  FILE* f = ::fopen(p.c_str(), mode);
  if (!f) return nullptr;
  // Opening does not wait here; reading a device or a pipe would.
  if (mode[0] == 'r' ? NotRegular(f) : IsDirectory(f)) {
    ::fclose(f);
    return nullptr;
  }
  return reinterpret_cast<unsigned long*>(f);
}

// Windows has no owner-only mode bits: the file takes the access rules of
// the folder it is created in.
unsigned long* open_private(const char* path, const char* mode) { return open(path, mode); }

int fileno(unsigned long* f) { return f ? ::_fileno(Stream(f)) : -1; }

int unlink(const char* path) {
  if (!path) return -1;
  return ::_unlink(dir::GetPlatformPath(path).c_str()) == 0 ? 0 : -1;
}

int rename(const char* oldpath, const char* newpath) {
  if (!oldpath || !newpath) return -1;
  // As on POSIX, an existing target is replaced.
  return ::MoveFileExA(dir::GetPlatformPath(oldpath).c_str(), dir::GetPlatformPath(newpath).c_str(),
                       MOVEFILE_REPLACE_EXISTING)
             ? 0
             : -1;
}

namespace {

// What stands between the name of a new file and its random end.
const char kTempMark[] = ".tmp-";
const size_t kTempRandom = 6;
// A new file of a replace this old is taken for one whose writer died.
const ULONGLONG kStaleAfterSeconds = 60;
// How long a file that another program holds is tried again, and how often.
const ULONGLONG kHeldRetryMs = 1000;
const DWORD kHeldRetryStepMs = 20;

// All n bytes to h; false at the first write that fails.
bool WriteAll(HANDLE h, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

// The folder of path (with its final separator, "" for a bare name) and its
// name.
void Split(std::string const& path, std::string* folder, std::string* name) {
  const size_t sep = path.find_last_of("/\\:");
  *folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  *name = sep == std::string::npos ? path : path.substr(sep + 1);
}

// True when entry is the name of a new file of a replace of name (names
// compare without regard to case, as the file system does).
bool IsTempOf(std::string const& entry, std::string const& name) {
  const size_t mark = sizeof kTempMark - 1;
  if (entry.size() != name.size() + mark + kTempRandom) return false;
  if (::_strnicmp(entry.c_str(), name.c_str(), name.size()) != 0) return false;
  if (entry.compare(name.size(), mark, kTempMark) != 0) return false;
  for (size_t i = name.size() + mark; i < entry.size(); ++i)
    if (!::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

ULONGLONG Ticks100ns(FILETIME const& t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// path from the root of its drive, so that the record of looks names each
// file once.
std::string FromRoot(std::string const& path) {
  char full[MAX_PATH];
  const DWORD n = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

// Removes the new files that earlier replaces of path left behind and that
// were not written for a while, so that a replace still under way, here or
// in another process, keeps its own (which is also held open while written).
void RemoveStale(std::string const& path) {
  if (!LeftoverLookDue(FromRoot(path))) return;
  std::string folder, name;
  Split(path, &folder, &name);
  WIN32_FIND_DATAA entry;
  HANDLE find = ::FindFirstFileA((path + kTempMark + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME now_ft;
  ::GetSystemTimeAsFileTime(&now_ft);
  const ULONGLONG now = Ticks100ns(now_ft);
  const ULONGLONG stale = kStaleAfterSeconds * 10000000ULL;
  std::vector<std::string> old;
  do {
    const ULONGLONG written = Ticks100ns(entry.ftLastWriteTime);
    if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        IsTempOf(entry.cFileName, name) && written <= now && now - written >= stale)
      old.push_back(folder + entry.cFileName);
  } while (::FindNextFileA(find, &entry));
  ::FindClose(find);
  for (std::string const& temp : old) ::DeleteFileA(temp.c_str());
}

// A new file beside path that no other call opened, for writing; its name in
// *temp. INVALID_HANDLE_VALUE when the folder takes no new file.
HANDLE CreateBeside(std::string const& path, std::string* temp) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::vector<unsigned char> random = pl::system::GetRandomData(kTempRandom);
    if (random.size() != kTempRandom) break;
    *temp = path + kTempMark;
    for (unsigned char r : random) *temp += kChars[r % (sizeof kChars - 1)];
    HANDLE h = ::CreateFileA(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// temp moved over path; while another program holds path open (a reader
// that shares no deletion), tried again for about a second.
bool MoveOver(std::string const& temp, std::string const& path) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (::MoveFileExA(temp.c_str(), path.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return false;
    if (::GetTickCount64() - start >= kHeldRetryMs) return false;
    ::Sleep(kHeldRetryStepMs);
  }
}

// The content in a new file beside path, moved over it. The new file is
// removed when any step fails.
bool ReplaceByRename(std::string const& path, const void* data, size_t size) {
  std::string temp;
  HANDLE h = CreateBeside(path, &temp);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(h, data, size);
  ok = ::CloseHandle(h) && ok;
  if (ok && MoveOver(temp, path)) return true;
  ::DeleteFileA(temp.c_str());
  return false;
}

// The content written over path itself. A write that fails leaves a file
// empty rather than cut short.
bool ReplaceInPlace(std::string const& path, const void* data, size_t size) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  bool ok = !disk || ::SetEndOfFile(h);
  ok = ok && WriteAll(h, data, size);
  if (!ok && disk) {
    LARGE_INTEGER start{};
    if (::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) ::SetEndOfFile(h);
  }
  ok = ::CloseHandle(h) && ok;
  return ok;
}

// What is at path, for a replace.
enum class Existing { kNone, kFile, kInPlace, kFolder };

Existing Look(std::string const& path) {
  HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Existing::kNone;
  Existing kind = Existing::kInPlace;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      kind = Existing::kFolder;
    else if (info.nNumberOfLinks <= 1)
      kind = Existing::kFile;
  }
  ::CloseHandle(h);
  return kind;
}

}  // namespace

// Windows programs meet no symbolic links in the paths used here.
std::string resolve(const char* path) { return path ? dir::GetPlatformPath(path) : std::string(); }

// Windows has no owner-only mode bits: the file takes the access rules of
// the folder it is created in.
int replace(const char* path, const void* data, size_t size) {
  if (!path || (!data && size != 0)) return -1;
  const std::string p = dir::GetPlatformPath(path);
  if (p.empty()) return -1;
  RemoveStale(p);
  switch (Look(p)) {
    case Existing::kFolder:
      return -1;
    case Existing::kInPlace:
      // Other names of the file would keep the old content, and a device
      // must stay what it is.
      return ReplaceInPlace(p, data, size) ? 0 : -1;
    case Existing::kNone:
    case Existing::kFile:
      break;
  }
  return ReplaceByRename(p, data, size) || ReplaceInPlace(p, data, size) ? 0 : -1;
}

int stat(const char* path, StatStruct& st) {
  if (!path) return -1;
  // The C runtime finds no folder named with a trailing separator ("logs/"),
  // except a root ("/", "C:/").
  std::string p = dir::GetPlatformPath(path);
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\') && p[p.size() - 2] != ':')
    p.pop_back();
  struct _stat64 s;
  if (::_stat64(p.c_str(), &s) != 0) return -1;
  st.device = static_cast<uint64_t>(s.st_dev);
  st.mode = static_cast<uint32_t>(s.st_mode);
  st.size = static_cast<int64_t>(s.st_size);
  st.atime = static_cast<uint32_t>(s.st_atime);
  st.mtime = static_cast<uint32_t>(s.st_mtime);
  st.ctime = static_cast<uint32_t>(s.st_ctime);
  return 0;
}

// Windows programs meet no symbolic links in the paths used here.
int lstat(const char* path, StatStruct& st) { return stat(path, st); }

bool same_file(const char* a, const char* b) {
  if (!a || !b) return false;
  BY_HANDLE_FILE_INFORMATION info[2];
  const char* paths[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = ::CreateFileA(dir::GetPlatformPath(paths[i]).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = ::GetFileInformationByHandle(h, &info[i]);
    ::CloseHandle(h);
    if (!ok) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool not_regular(const char* path) {
  StatStruct st;
  return path && stat(path, st) == 0 && (st.mode & kModeTypeMask) != kModeRegular;
}

}  // namespace file

// ---- Directories ----

namespace dir {

namespace {

// A listing: the search handle and the entry found but not yet returned, or
// the last one returned, whose name read gives out.
struct Listing {
  HANDLE find;
  WIN32_FIND_DATAA entry;
  bool pending;
};

}  // namespace

void* open(const char* path) {
  if (!path) return nullptr;
  std::string pattern = GetPlatformPath(path);
  if (pattern.empty()) return nullptr;
  if (pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  pattern += '*';
  Listing* l = new Listing();
  l->find = ::FindFirstFileA(pattern.c_str(), &l->entry);
  if (l->find == INVALID_HANDLE_VALUE) {
    delete l;
    return nullptr;
  }
  l->pending = true;
  return l;
}

const char* read(void* d) {
  Listing* l = static_cast<Listing*>(d);
  if (!l) return nullptr;
  if (!l->pending && !::FindNextFileA(l->find, &l->entry)) return nullptr;
  l->pending = false;
  return l->entry.cFileName;
}

void close(void* d) {
  Listing* l = static_cast<Listing*>(d);
  if (!l) return;
  ::FindClose(l->find);
  delete l;
}

int mkdir(const char* path, unsigned int /*mode*/) {
  if (!path) return EINVAL;
  if (::_mkdir(GetPlatformPath(path).c_str()) == 0) return 0;
  return errno == EEXIST ? 0 : errno;
}

// As mkdir: the folder takes the access rules of the folder it is created in.
int mkdir_private(const char* path) { return mkdir(path, 0700); }

int rmdir(std::string const& path) { return ::_rmdir(GetPlatformPath(path).c_str()) == 0 ? 0 : -1; }

}  // namespace dir

// ---- Secure random bytes ----

namespace system {

std::vector<unsigned char> GetRandomData(unsigned long long n) {
  std::vector<unsigned char> out(static_cast<size_t>(n));
  size_t got = 0;
  while (got < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(out.size() - got, 1u << 30));
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, out.data() + got, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return std::vector<unsigned char>();
    got += chunk;
  }
  return out;
}

}  // namespace system

}  // namespace pl
