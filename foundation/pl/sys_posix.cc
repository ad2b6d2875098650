// POSIX implementation of the platform layer's system calls: locks, threads,
// stream files, directories, clocks and the secure random source.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <new>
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

struct timespec MonotonicNow() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

bool Before(struct timespec const& a, struct timespec const& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

FILE* Stream(unsigned long* f) { return reinterpret_cast<FILE*>(f); }

}  // namespace

// ---- Mutex and condition variable ----

struct Mutex::Impl {
  pthread_mutex_t m;
};

Mutex::Mutex() : impl_(new Impl) { ::pthread_mutex_init(&impl_->m, nullptr); }

Mutex::~Mutex() {
  if (impl_) {
    ::pthread_mutex_destroy(&impl_->m);
    delete impl_;
  }
}

void Mutex::Lock() { ::pthread_mutex_lock(&impl_->m); }
void Mutex::Unlock() { ::pthread_mutex_unlock(&impl_->m); }

struct ConditionVariable::Impl {
  pthread_cond_t c;
};

ConditionVariable::ConditionVariable() : impl_(new Impl) {
  pthread_condattr_t attr;
  ::pthread_condattr_init(&attr);
  ::pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  ::pthread_cond_init(&impl_->c, &attr);
  ::pthread_condattr_destroy(&attr);
}

ConditionVariable::~ConditionVariable() {
  ::pthread_cond_destroy(&impl_->c);
  delete impl_;
}

void ConditionVariable::wait(Mutex& m) {
  if (!m.impl_) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
  ::pthread_cond_wait(&impl_->c, &m.impl_->m);
}

bool ConditionVariable::wait_for(Mutex& m, unsigned int timeout_ms) {
  if (!m.impl_) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
  struct timespec deadline = MonotonicNow();
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  ::pthread_cond_timedwait(&impl_->c, &m.impl_->m, &deadline);
  return Before(MonotonicNow(), deadline);
}

void ConditionVariable::notify_one() { ::pthread_cond_signal(&impl_->c); }

// ---- Threads ----

struct thread::threadImpl {
  pthread_t handle;
  pthread_attr_t attr;
  unsigned int flags;
};

namespace {

extern "C" void* start_routine(void* arg) {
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
  return nullptr;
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
  state->flags = 0;
  ::pthread_attr_init(&state->attr);
  thread_internals::RoutineBase* clone = r.clone();
  if (::pthread_create(&state->handle, &state->attr, start_routine, clone) == 0) {
    state->flags = kStarted | kJoinable;
  } else {
    delete clone;
  }
  ::pthread_attr_destroy(&state->attr);
  impl_ = state;
}

void thread::join() {
  if (!impl_ || !(impl_->flags & kJoinable)) return;
  ::pthread_join(impl_->handle, nullptr);
  impl_->flags &= ~kJoinable;
}

void thread::detach() {
  if (!impl_ || (impl_->flags & kDetached)) return;
  if (impl_->flags & kJoinable) ::pthread_detach(impl_->handle);
  impl_->flags = (impl_->flags & ~kJoinable) | kDetached;
}

bool thread::joinable() const { return impl_ && (impl_->flags & kJoinable); }

namespace {

// The pointers of one thread's slots, released when the thread ends.
struct ThreadValues {
  struct Value {
    ThreadSlot const* slot;
    void (*release)(void*);
    void* value;
  };
  std::vector<Value> values;

  ~ThreadValues() {
    for (Value const& v : values)
      if (v.value != nullptr) v.release(v.value);
  }
};

thread_local ThreadValues thread_values;

}  // namespace

ThreadSlot::ThreadSlot(void (*release)(void*)) : release_(release), index_(0) {}

ThreadSlot::~ThreadSlot() {}

void* ThreadSlot::get() const {
  for (ThreadValues::Value const& v : thread_values.values)
    if (v.slot == this) return v.value;
  return nullptr;
}

bool ThreadSlot::set(void* value) {
  for (ThreadValues::Value& v : thread_values.values) {
    if (v.slot == this) {
      v.value = value;
      return true;
    }
  }
  thread_values.values.push_back(ThreadValues::Value{this, release_, value});
  return true;
}

// ---- Tick and sleep ----

unsigned long long GetTickCount() {
  struct timespec ts = MonotonicNow();
  return static_cast<unsigned long long>(ts.tv_sec) * 1000ULL +
         static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
}

void Sleep(unsigned int ms) {
  struct timespec left;
  left.tv_sec = ms / 1000;
  left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace time {

long long GetUtcTimestamp() { return static_cast<long long>(::time(nullptr)); }

}  // namespace time

// ---- Files ----

namespace file {

namespace {

// A regular file opened for reading (flags O_RDONLY or O_RDWR) as a stream;
// anything else is closed again. The open does not wait: a FIFO without a
// writer would block it, and no device becomes the controlling terminal.
FILE* OpenRegular(std::string const& path, int flags, const char* mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct ::stat s;
  FILE* f = nullptr;
  // F_SETFL keeps the access mode, and flags holds no other status flag.
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || ::fcntl(fd, F_SETFL, flags) != 0 ||
      (f = ::fdopen(fd, mode)) == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return f;
}

}  // namespace

unsigned long* open(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::string p = dir::GetPlatformPath(path);
  if (mode[0] == 'r') {
    const int flags = ::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
    return reinterpret_cast<unsigned long*>(OpenRegular(p, flags, mode));
  }
  FILE* f = ::fopen(p.c_str(), mode);
  if (!f) return nullptr;
  // A directory opens for reading here but not on Windows: refuse it too.
  struct ::stat s;
  if (::fstat(::fileno(f), &s) != 0 || S_ISDIR(s.st_mode)) {
    ::fclose(f);
    return nullptr;
  }
  return reinterpret_cast<unsigned long*>(f);
}

unsigned long* open_private(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      return open(path, mode);
    case 'w':
      flags = O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_CREAT | O_APPEND;
      break;
    default:
      return nullptr;
  }
  flags |= ::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
  std::string p = dir::GetPlatformPath(path);
  int fd = ::open(p.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  struct ::stat s;
  FILE* f = nullptr;
  if (::fstat(fd, &s) != 0 || S_ISDIR(s.st_mode) || (f = ::fdopen(fd, mode)) == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return reinterpret_cast<unsigned long*>(f);
}

int fileno(unsigned long* f) { return f ? ::fileno(Stream(f)) : -1; }

int unlink(const char* path) {
  if (!path) return -1;
  return ::unlink(dir::GetPlatformPath(path).c_str()) == 0 ? 0 : -1;
}

int rename(const char* oldpath, const char* newpath) {
  if (!oldpath || !newpath) return -1;
  return ::rename(dir::GetPlatformPath(oldpath).c_str(), dir::GetPlatformPath(newpath).c_str()) == 0
             ? 0
             : -1;
}

namespace {

// What stands between the name of a new file and its random end.
const char kTempMark[] = ".tmp-";
const size_t kTempRandom = 6;  // the X's of mkstemp
// A new file of a replace this old is taken for one whose writer died.
const time_t kStaleAfterSeconds = 60;
// As the system's own limit on links followed in one path.
const int kMaxLinks = 40;

// All n bytes to fd; false at the first write that fails.
bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The folder of path (with its final "/", "" for a bare name) and its name.
void Split(std::string const& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when entry is the name of a new file of a replace of name.
bool IsTempOf(std::string const& entry, std::string const& name) {
  const size_t mark = sizeof kTempMark - 1;
  if (entry.size() != name.size() + mark + kTempRandom) return false;
  if (entry.compare(0, name.size(), name) != 0) return false;
  if (entry.compare(name.size(), mark, kTempMark) != 0) return false;
  for (size_t i = name.size() + mark; i < entry.size(); ++i)
    if (!::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

// path from the root, so that the record of looks names each file once.
std::string FromRoot(std::string const& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

// Removes the new files that earlier replaces of path left behind: regular,
// this user's, owner-only (as they were made) and not touched for a while, so
// that a replace still under way, here or in another process, keeps its own.
void RemoveStale(std::string const& path) {
  if (!LeftoverLookDue(FromRoot(path))) return;
  std::string folder, name;
  Split(path, &folder, &name);
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  std::vector<std::string> stale;
  while (struct dirent* e = ::readdir(d)) {
    if (!IsTempOf(e->d_name, name)) continue;
    const std::string temp = folder + e->d_name;
    struct ::stat s;
    if (::lstat(temp.c_str(), &s) == 0 && S_ISREG(s.st_mode) && s.st_uid == ::geteuid() &&
        (s.st_mode & 07777) == 0600 && s.st_mtime <= now - kStaleAfterSeconds)
      stale.push_back(temp);
  }
  ::closedir(d);
  for (std::string const& temp : stale) ::unlink(temp.c_str());
}

// The content in a new owner-only file beside path, renamed over it. The new
// file is removed when any step fails.
bool ReplaceByRename(std::string const& path, const void* data, size_t size) {
  std::string temp = path + kTempMark + std::string(kTempRandom, 'X');
  const int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data, size);
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// The content written over path itself, a regular file made owner-only
// first. A write that fails leaves such a file empty rather than cut short.
// The open does not wait for a FIFO's reader.
bool ReplaceInPlace(std::string const& path, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return false;
  struct ::stat s;
  const int status = ::fcntl(fd, F_GETFL);
  bool ok = ::fstat(fd, &s) == 0 && status != -1 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
  const bool regular = ok && S_ISREG(s.st_mode);
  if (regular) ok = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0;
  ok = ok && WriteAll(fd, data, size);
  if (!ok && regular) {
    const int emptied = ::ftruncate(fd, 0);
    static_cast<void>(emptied);
  }
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// The target of the link at path, as a path from the current directory; ""
// when it cannot be read.
std::string LinkTarget(std::string const& path) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) {
      std::string target(buf.data(), static_cast<size_t>(n));
      if (target.empty() || target[0] == '/') return target;
      std::string folder, name;
      Split(path, &folder, &name);
      return folder + target;
    }
    buf.resize(buf.size() * 2);
  }
}

// The file that the rewritten path p names (see resolve); *exists tells
// whether it exists, with its status in *s.
std::string Resolve(std::string p, struct ::stat* s, bool* exists) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    *exists = ::lstat(p.c_str(), s) == 0;
    if (!*exists || !S_ISLNK(s->st_mode)) return p;
    p = LinkTarget(p);
    if (p.empty()) return p;
  }
  return std::string();
}

void Fill(struct ::stat const& s, StatStruct& st) {
  st.device = static_cast<uint64_t>(s.st_dev);
  st.mode = static_cast<uint32_t>(s.st_mode);
  st.size = static_cast<int64_t>(s.st_size);
  st.atime = static_cast<uint32_t>(s.st_atime);
  st.mtime = static_cast<uint32_t>(s.st_mtime);
  st.ctime = static_cast<uint32_t>(s.st_ctime);
}

}  // namespace

std::string resolve(const char* path) {
  if (!path) return std::string();
  struct ::stat s;
  bool exists = false;
  return Resolve(dir::GetPlatformPath(path), &s, &exists);
}

int replace(const char* path, const void* data, size_t size) {
  if (!path || (!data && size != 0)) return -1;
  struct ::stat s;
  bool exists = false;
  const std::string p = Resolve(dir::GetPlatformPath(path), &s, &exists);
  if (p.empty()) return -1;
  RemoveStale(p);
  if (exists) {
    if (S_ISDIR(s.st_mode)) return -1;
    // Other names of the file would keep the old content, and a device
    // must stay what it is.
    if (!S_ISREG(s.st_mode) || s.st_nlink > 1) return ReplaceInPlace(p, data, size) ? 0 : -1;
  }
  return ReplaceByRename(p, data, size) || ReplaceInPlace(p, data, size) ? 0 : -1;
}

int stat(const char* path, StatStruct& st) {
  if (!path) return -1;
  struct ::stat s;
  if (::stat(dir::GetPlatformPath(path).c_str(), &s) != 0) return -1;
  Fill(s, st);
  return 0;
}

int lstat(const char* path, StatStruct& st) {
  if (!path) return -1;
  struct ::stat s;
  if (::lstat(dir::GetPlatformPath(path).c_str(), &s) != 0) return -1;
  Fill(s, st);
  return 0;
}

bool same_file(const char* a, const char* b) {
  if (!a || !b) return false;
  struct ::stat sa;
  struct ::stat sb;
  if (::stat(dir::GetPlatformPath(a).c_str(), &sa) != 0) return false;
  if (::stat(dir::GetPlatformPath(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool not_regular(const char* path) {
  if (!path) return false;
  struct ::stat s;
  return ::stat(dir::GetPlatformPath(path).c_str(), &s) == 0 && !S_ISREG(s.st_mode);
}

}  // namespace file

// ---- Directories ----

namespace dir {

namespace {

// A directory stream and the name of the last entry read from it.
struct DirStream {
  DIR* dir;
  char direntwrap[257];
};

}  // namespace

void* open(const char* path) {
  if (!path) return nullptr;
  DIR* d = ::opendir(GetPlatformPath(path).c_str());
  if (!d) return nullptr;
  DirStream* stream = new (std::nothrow) DirStream{d, {}};
  if (!stream) ::closedir(d);
  return stream;
}

const char* read(void* d) {
  if (!d) return nullptr;
  DirStream* stream = static_cast<DirStream*>(d);
  struct dirent* e = ::readdir(stream->dir);
  if (!e) return nullptr;
  ::memset(stream->direntwrap, 0, sizeof stream->direntwrap);
  ::memcpy(stream->direntwrap, e->d_name, ::strnlen(e->d_name, sizeof stream->direntwrap - 2));
  return stream->direntwrap;
}

void close(void* d) {
  if (!d) return;
  DirStream* stream = static_cast<DirStream*>(d);
  ::closedir(stream->dir);
  delete stream;
}

int mkdir(const char* path, unsigned int /*mode*/) {
  if (!path) return EINVAL;
  if (::mkdir(GetPlatformPath(path).c_str(), 0777) == 0) return 0;
  return errno == EEXIST ? 0 : errno;
}

int mkdir_private(const char* path) {
  if (!path) return EINVAL;
  if (::mkdir(GetPlatformPath(path).c_str(), 0700) == 0) return 0;
  return errno == EEXIST ? 0 : errno;
}

int rmdir(std::string const& path) { return ::rmdir(GetPlatformPath(path).c_str()) == 0 ? 0 : -1; }

}  // namespace dir

// ---- Secure random bytes ----

namespace system {

std::vector<unsigned char> GetRandomData(unsigned long long n) {
  std::vector<unsigned char> out(static_cast<size_t>(n));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::getrandom(out.data() + got, out.size() - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      return std::vector<unsigned char>();
    }
  }
  return out;
}

}  // namespace system

}  // namespace pl
