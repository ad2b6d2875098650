/*
 * Implements the test platform layer on POSIX with direct system calls. Descriptors stand in for
 * Socket values, /proc/self/fd serves the descriptor counts, a pseudo-terminal plays the serial
 * line, and fork plus execve start child programs. Text-mode conversions are identities, and the
 * registry is just a file written once. Sockets and the child's output pipe are opened
 * close-on-exec, so programs started by ChildProcess do not inherit them. HangUp and End close a
 * descriptor early and mark it -1, so later calls on it do nothing.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>

#include "support/platform.h"

// The process environment, copied by ChildProcess before it forks.
extern char** environ;

namespace test_support {

bool OnWindows() { return false; }

unsigned TickLagMs() { return 0; }

char* MakeTempDir(char* tmpl) { return ::mkdtemp(tmpl); }

void SetEnv(const char* name, const char* value) {
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

bool UtcTime(std::time_t t, std::tm* out) { return ::gmtime_r(&t, out) != nullptr; }
bool LocalTime(std::time_t t, std::tm* out) { return ::localtime_r(&t, out) != nullptr; }

const char* TextLineEnd() { return "\n"; }

std::string TextFile(std::string const& text) { return text; }

std::string FromTextFile(std::string const& bytes) { return bytes; }

uint64_t FileId(std::string const& path) {
  struct stat st;
  // st_ino belongs to the file itself, so a different file that later takes the name path yields a
  // different number.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

bool MakeSymlink(const char* target, const char* path) { return ::symlink(target, path) == 0; }

bool MakeFifo(const char* path) { return ::mkfifo(path, 0600) == 0; }

StdinPipe::StdinPipe() {
  int fds[2];
  // On failure every descriptor stays -1, so Write returns false and the destructor leaves
  // descriptor 0 alone.
  if (::pipe(fds) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
  // The original standard input is kept in saved_, so the destructor can put it back with dup2.
  saved_ = ::dup(0);
  ::dup2(read_, 0);
  // Clears any end-of-input or error flag that stdin picked up earlier, so stdio reads see the
  // pipe's data.
  std::clearerr(stdin);
}

StdinPipe::~StdinPipe() {
  if (saved_ >= 0) {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

bool StdinPipe::Write(std::string const& text) {
  return write_ >= 0 &&
         ::write(write_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void StdinPipe::End() {
  // Closing the write end lets readers of descriptor 0 see end of input once the buffered bytes
  // are read. Setting it to -1 makes a second End, or a later Write, do nothing.
  if (write_ >= 0) ::close(write_);
  write_ = -1;
}

size_t OpenHandles() {
  size_t n = 0;
  // The count includes ".", ".." and the descriptor that opendir itself holds, so it exceeds the
  // open descriptors by three; the excess cancels when two calls are compared.
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

int OpenCount(std::string const& path) {
  char target[4096];
  // realpath gives the resolved absolute path, which is the form the /proc/self/fd links show; a
  // missing file counts 0.
  if (::realpath(path.c_str(), target) == nullptr) return 0;
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      char link[4096];
      std::string fd_path = std::string("/proc/self/fd/") + e->d_name;
      // One byte is held back for the terminator, which readlink does not write.
      ssize_t len = ::readlink(fd_path.c_str(), link, sizeof link - 1);
      // "." and ".." are not links, so readlink fails for them and they are skipped.
      if (len <= 0) continue;
      link[len] = '\0';
      if (std::strcmp(link, target) == 0) ++n;
    }
    ::closedir(d);
  }
  return n;
}

const char* NoHandleCount() { return nullptr; }

int ReadCommand(std::string const& command, std::string* out) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int status = ::pclose(p);
  // A command ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

int Fd(Socket s) { return static_cast<int>(s); }

// A negative descriptor from a failed call maps to kNoSocket.
Socket FromFd(int fd) { return fd < 0 ? kNoSocket : static_cast<Socket>(fd); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

}  // namespace

Socket ListenLoopback(uint16_t port, int backlog) {
  // SOCK_CLOEXEC keeps the socket out of programs started by ChildProcess.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(port);
  // Any failing step closes the descriptor, so nothing leaks. Port 0 lets bind pick a free port,
  // which SocketPort reads back.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
      ::listen(fd, backlog) != 0) {
    if (fd >= 0) ::close(fd);
    return kNoSocket;
  }
  return FromFd(fd);
}

Socket BindLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    if (fd >= 0) ::close(fd);
    return kNoSocket;
  }
  return FromFd(fd);
}

Socket ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    if (fd >= 0) ::close(fd);
    return kNoSocket;
  }
  return FromFd(fd);
}

Socket AcceptSocket(Socket listener) {
  return FromFd(::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC));
}

int WaitSocket(Socket s, bool writable, int timeout_ms) {
  // poll also reports POLLHUP and POLLERR when only POLLIN or POLLOUT is asked for, so a closed or
  // failed peer ends the wait with 1.
  pollfd p{Fd(s), static_cast<short>(writable ? POLLOUT : POLLIN), 0};
  int r = ::poll(&p, 1, timeout_ms);
  return r < 0 ? -1 : r == 0 ? 0 : 1;
}

int64_t SendSocket(Socket s, const void* data, size_t n) {
  // MSG_NOSIGNAL makes a send to a closed peer return -1 (EPIPE) instead of raising SIGPIPE, which
  // would end the test process.
  return ::send(Fd(s), data, n, MSG_NOSIGNAL);
}

int64_t ReceiveSocket(Socket s, void* buf, size_t n) { return ::recv(Fd(s), buf, n, 0); }

int64_t SendUrgentByte(Socket s, char byte) {
  return ::send(Fd(s), &byte, 1, MSG_OOB | MSG_NOSIGNAL);
}

void ResetOnClose(Socket s) {
  // Linger on with zero seconds makes close drop unsent data and send a reset.
  linger l{1, 0};
  ::setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

void CloseSocket(Socket s) {
  if (s != kNoSocket) ::close(Fd(s));
}

uint16_t SocketPort(Socket s) {
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  ::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len);
  // If getsockname fails, sa stays zeroed and the result is port 0.
  return ntohs(sa.sin_port);
}

bool NoDelay(Socket s) {
  int on = 0;
  socklen_t len = sizeof(on);
  // True only when the option is set; a failed query counts as off.
  return ::getsockopt(Fd(s), IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

Socket DatagramLoopback() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    if (fd >= 0) ::close(fd);
    return kNoSocket;
  }
  return FromFd(fd);
}

int64_t SendDatagram(Socket s, uint16_t port, const void* data, size_t n) {
  sockaddr_in sa = Loopback(port);
  return ::sendto(Fd(s), data, n, 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
}

int64_t ReceiveDatagram(Socket s, void* buf, size_t n, int* from_port) {
  sockaddr_in from{};
  socklen_t len = sizeof(from);
  ssize_t r = ::recvfrom(Fd(s), buf, n, 0, reinterpret_cast<sockaddr*>(&from), &len);
  *from_port = from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? ntohs(from.sin_port) : -1;
  return r;
}

// ---- Child programs ----

std::string PlaceTillprobe(std::string const& dir, std::string const& tillprobe,
                           const char* library) {
  // create_symlink throws std::filesystem::filesystem_error when the link cannot be made, for
  // example when it already exists; the program returned is tillprobe itself, unchanged.
  if (library != nullptr)
    std::filesystem::create_symlink(library, std::filesystem::path(dir) / "libtillgate.so");
  return tillprobe;
}

struct SerialLine::Impl {
  int master = -1;
  int slave = -1;
  std::string name;
};

SerialLine::SerialLine() : impl_(new Impl) {
  char path[128] = {};
  // On failure name stays empty, which Missing reports, and both descriptors stay -1.
  if (::openpty(&impl_->master, &impl_->slave, path, nullptr, nullptr) == 0) impl_->name = path;
}

SerialLine::~SerialLine() {
  if (impl_->master >= 0) ::close(impl_->master);
  if (impl_->slave >= 0) ::close(impl_->slave);
}

const char* SerialLine::Missing() const {
  return impl_->name.empty() ? "no pseudo-terminal could be opened" : nullptr;
}

std::string const& SerialLine::Port() const { return impl_->name; }

std::string SerialLine::Read(size_t n, int timeout_ms) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < n && impl_->master >= 0) {
    // The time left is recomputed each round, so several short reads share one timeout_ms in all.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    struct pollfd p = {impl_->master, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buf[4096];
    // Reads no more than is still needed, so bytes past n stay in the pseudo-terminal for the next
    // Read.
    ssize_t k = ::read(impl_->master, buf, std::min(sizeof buf, n - out.size()));
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

bool SerialLine::Write(std::string const& bytes) {
  return impl_->master >= 0 &&
         ::write(impl_->master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void SerialLine::HangUp() {
  // Closing the master gives the slave side a hang-up. master set to -1 then makes Read return
  // empty and Write return false.
  if (impl_->master >= 0) ::close(impl_->master);
  impl_->master = -1;
}

const char* SerialLine::NoHangUp() { return nullptr; }

bool SerialLine::LineOf(uint32_t* baud, int* stop_bits) {
  struct termios t = {};
  if (impl_->slave < 0 || ::tcgetattr(impl_->slave, &t) != 0) return false;
  static const struct {
    speed_t speed;
    uint32_t baud;
  } kSpeeds[] = {
      {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
  *baud = 0;
  // A speed outside this table leaves *baud at 0.
  for (auto const& s : kSpeeds) {
    if (::cfgetospeed(&t) == s.speed) *baud = s.baud;
  }
  *stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return true;
}

int PortBusyError() { return EWOULDBLOCK; }
const char* NoSerialDevice() { return "/dev/null"; }
const char* MissingPort() { return "/nonexistent/ttyX"; }
int MissingPortError() { return ENOENT; }

struct RegistryKeys::Impl {};

RegistryKeys::RegistryKeys() : impl_(new Impl) {}

RegistryKeys::RegistryKeys(std::string const& path, std::string const& text) : impl_(new Impl) {
  // Binary mode writes the text byte for byte. When the file cannot be opened, nothing is written
  // and no error is reported.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

RegistryKeys::~RegistryKeys() = default;

struct ChildProcess::Impl {
  pid_t pid = -1;
  int out = -1;
  bool ended = false;
};

ChildProcess::ChildProcess(std::string const& program, std::vector<std::string> const& args,
                           std::string const& dir, std::map<std::string, std::string> const& env,
                           bool with_stderr)
    : impl_(new Impl) {
  // Everything the child needs is prepared before the fork, so that a test
  // running threads of its own can start it safely.
  std::map<std::string, std::string> all;
  // Entries without '=' are dropped, and a later entry with the same name overwrites an earlier
  // one.
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // env overrides entries of the same name, and the map's order sorts the child's environment by
  // name.
  for (auto const& kv : env) all[kv.first] = kv.second;
  std::vector<std::string> env_texts, arg_texts;
  for (auto const& kv : all) env_texts.push_back(kv.first + "=" + kv.second);
  arg_texts.push_back(program);
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> envp, argv;
  // These pointers point into env_texts and arg_texts, which must outlive the execve below;
  // nothing is allocated after the fork.
  for (std::string& s : env_texts) envp.push_back(&s[0]);
  for (std::string& s : arg_texts) argv.push_back(&s[0]);
  envp.push_back(nullptr);
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC closes the read end in the child at exec. dup2 onto descriptor 1 makes a copy
  // without that flag, so the write end survives as standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::dup2(fds[1], 1);
    if (with_stderr) ::dup2(fds[1], 2);
    // Exit status 100 marks a failed chdir, and 101 below marks a failed execve; both show up
    // through Wait.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(100);
    // A run that hangs or grows without bound fails instead of taking the
    // machine with it.
    ::alarm(60);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // 2ull << 30 is 2147483648 bytes, that is 2 GiB of address space. Sanitizer builds skip the
    // limit, since they reserve far more address space than that.
    rlimit memory{};
    memory.rlim_cur = memory.rlim_max = 2ull << 30;
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(101);
  }
  ::close(fds[1]);
  // The parent has dropped its write end, so the read end reaches its end once the child, and
  // whatever inherits its standard output, close it.
  impl_->pid = pid;
  impl_->out = fds[0];
}

ChildProcess::~ChildProcess() {
  // A child still running, or ended but not reaped by Wait, is killed and reaped here so no zombie
  // stays behind.
  if (impl_->pid > 0 && !impl_->ended) {
    ::kill(impl_->pid, SIGKILL);
    ::waitpid(impl_->pid, nullptr, 0);
  }
  if (impl_->out >= 0) ::close(impl_->out);
}

bool ChildProcess::started() const { return impl_->pid > 0; }

std::string ChildProcess::ReadLine(int timeout_ms) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char c = 0;
  while (impl_->out >= 0 && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {impl_->out, POLLIN, 0};
    // Polling in 100 ms slices lets the deadline be checked even when no output comes.
    if (::poll(&p, 1, 100) <= 0) continue;
    // Reads one byte at a time, so nothing after the line feed is taken from the pipe; the next
    // ReadLine or ReadAll still gets it.
    if (::read(impl_->out, &c, 1) != 1) break;
    line += c;
    if (c == '\n') break;
  }
  return line;
}

std::string ChildProcess::ReadAll(int timeout_ms) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (impl_->out >= 0 && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {impl_->out, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(impl_->out, buf, sizeof buf);
    // Zero means the child side closed, so all output is in.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

int ChildProcess::Wait(int timeout_ms) {
  // After a successful Wait the child is reaped, so every later call returns kNotExited.
  if (impl_->pid <= 0 || impl_->ended) return kNotExited;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    if (::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid) {
      impl_->ended = true;
      // The cast maps the status 0..255 back to what main returned: 255 becomes -1.
      return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : kNotExited;
    }
    // Otherwise the loop checks again every 10 ms until the deadline.
    if (std::chrono::steady_clock::now() >= deadline) return kNotExited;
    ::usleep(10000);
  }
}

}  // namespace test_support
