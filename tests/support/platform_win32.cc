#include <winsock2.h>
#include <ws2tcpip.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "support/platform.h"
#include "support/timing.h"

namespace test_support {

bool OnWindows() { return true; }

unsigned TickLagMs() { return 16; }

char* MakeTempDir(char* tmpl) {
  const size_t n = std::strlen(tmpl);
  if (n < 6 || std::strcmp(tmpl + n - 6, "XXXXXX") != 0) return nullptr;
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = n - 6; i < n; ++i) tmpl[i] = kChars[pick() % (sizeof kChars - 1)];
    if (::_mkdir(tmpl) == 0) return tmpl;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

void SetEnv(const char* name, const char* value) {
  ::_putenv_s(name, value != nullptr ? value : "");
}

bool UtcTime(std::time_t t, std::tm* out) { return ::gmtime_s(out, &t) == 0; }
bool LocalTime(std::time_t t, std::tm* out) { return ::localtime_s(out, &t) == 0; }

const char* TextLineEnd() { return "\r\n"; }

std::string TextFile(std::string const& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string FromTextFile(std::string const& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

uint64_t FileId(std::string const& path) {
  HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  return ok ? static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow : 0;
}

bool MakeSymlink(const char*, const char*) { return false; }

bool MakeFifo(const char*) { return false; }

StdinPipe::StdinPipe() {
  int fds[2];
  if (::_pipe(fds, 4096, _O_BINARY) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
  saved_ = ::_dup(0);
  ::_dup2(read_, 0);
  std::clearerr(stdin);
}

StdinPipe::~StdinPipe() {
  if (saved_ >= 0) {
    ::_dup2(saved_, 0);
    ::_close(saved_);
  }
  if (read_ >= 0) ::_close(read_);
  if (write_ >= 0) ::_close(write_);
}

bool StdinPipe::Write(std::string const& text) {
  return write_ >= 0 && ::_write(write_, text.data(), static_cast<unsigned>(text.size())) ==
                            static_cast<int>(text.size());
}

void StdinPipe::End() {
  if (write_ >= 0) ::_close(write_);
  write_ = -1;
}

size_t OpenHandles() {
  DWORD n = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &n);
  return n;
}

int OpenCount(std::string const& path) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return 0;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
}

const char* NoHandleCount() {
  return OpenHandles() == 0 ? "this Windows counts no handles of a process" : nullptr;
}

int ReadCommand(std::string const& command, std::string* out) {
  FILE* p = ::_popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  return ::_pclose(p);
}

namespace {

// Windows Sockets, started once for the test program.
void StartSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET Sock(Socket s) { return static_cast<SOCKET>(s); }

Socket From(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

// A new socket that child programs do not inherit.
SOCKET NewSocket(int type) {
  StartSockets();
  SOCKET s = ::socket(AF_INET, type, 0);
  if (s != INVALID_SOCKET)
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

Socket Bound(int type) {
  SOCKET s = NewSocket(type);
  sockaddr_in sa = Loopback(0);
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return kNoSocket;
  }
  return From(s);
}

}  // namespace

Socket ListenLoopback(uint16_t port, int backlog) {
  SOCKET s = NewSocket(SOCK_STREAM);
  sockaddr_in sa = Loopback(port);
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
      ::listen(s, backlog) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return kNoSocket;
  }
  return From(s);
}

Socket BindLoopback() { return Bound(SOCK_STREAM); }

Socket ConnectLoopback(uint16_t port) {
  SOCKET s = NewSocket(SOCK_STREAM);
  sockaddr_in sa = Loopback(port);
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    return kNoSocket;
  }
  return From(s);
}

Socket AcceptSocket(Socket listener) {
  SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
  if (s != INVALID_SOCKET)
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return From(s);
}

int WaitSocket(Socket s, bool writable, int timeout_ms) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(Sock(s), &ready);
  FD_SET(Sock(s), &failed);
  timeval limit;
  limit.tv_sec = timeout_ms / 1000;
  limit.tv_usec = (timeout_ms % 1000) * 1000;
  int r = ::select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &failed, &limit);
  return r == SOCKET_ERROR ? -1 : r == 0 ? 0 : 1;
}

int64_t SendSocket(Socket s, const void* data, size_t n) {
  int r = ::send(Sock(s), static_cast<const char*>(data), static_cast<int>(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

int64_t ReceiveSocket(Socket s, void* buf, size_t n) {
  int r = ::recv(Sock(s), static_cast<char*>(buf), static_cast<int>(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

int64_t SendUrgentByte(Socket s, char byte) {
  int r = ::send(Sock(s), &byte, 1, MSG_OOB);
  return r == SOCKET_ERROR ? -1 : r;
}

void ResetOnClose(Socket s) {
  linger l{1, 0};
  ::setsockopt(Sock(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
}

void CloseSocket(Socket s) {
  if (s != kNoSocket) ::closesocket(Sock(s));
}

uint16_t SocketPort(Socket s) {
  sockaddr_in sa{};
  int len = sizeof(sa);
  ::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

bool NoDelay(Socket s) {
  BOOL on = FALSE;
  int len = sizeof(on);
  return ::getsockopt(Sock(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), &len) == 0 &&
         on != FALSE;
}

Socket DatagramLoopback() { return Bound(SOCK_DGRAM); }

int64_t SendDatagram(Socket s, uint16_t port, const void* data, size_t n) {
  sockaddr_in sa = Loopback(port);
  int r = ::sendto(Sock(s), static_cast<const char*>(data), static_cast<int>(n), 0,
                   reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  return r == SOCKET_ERROR ? -1 : r;
}

int64_t ReceiveDatagram(Socket s, void* buf, size_t n, int* from_port) {
  sockaddr_in from{};
  int len = sizeof(from);
  int r = ::recvfrom(Sock(s), static_cast<char*>(buf), static_cast<int>(n), 0,
                     reinterpret_cast<sockaddr*>(&from), &len);
  *from_port = from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? ntohs(from.sin_port) : -1;
  return r == SOCKET_ERROR ? -1 : r;
}

// ---- Child programs ----

std::string PlaceTillprobe(std::string const& dir, std::string const& tillprobe,
                           const char* library) {
  namespace fs = std::filesystem;
  const fs::path program = fs::path(dir) / "tillprobe.exe";
  fs::copy_file(tillprobe, program, fs::copy_options::overwrite_existing);
  if (library != nullptr)
    fs::copy_file(library, fs::path(dir) / "libtillgate.dll", fs::copy_options::overwrite_existing);
  return program.string();
}

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(std::string const& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

}  // namespace

// ---- Serial lines: a COM port that socat joins to a loopback socket ----

namespace {

// The prefix's dosdevices folder as Linux programs reach it.
std::string DosDevices() {
  const char* prefix = std::getenv("WINEPREFIX");
  return prefix != nullptr && prefix[0] == '/' ? std::string(prefix) + "/dosdevices"
                                               : std::string();
}

// Whether the folder entry exists (drive Z: is the root of the Linux file
// system). Its name is looked for in a listing: a name such as "com20"
// opened by path is taken for the device itself.
bool Exists(std::string const& linux_path) {
  const size_t slash = linux_path.rfind('/');
  const std::string name = linux_path.substr(slash + 1);
  WIN32_FIND_DATAA entry;
  HANDLE find = ::FindFirstFileA(("Z:" + linux_path + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = _stricmp(entry.cFileName, name.c_str()) == 0;
  } while (!found && ::FindNextFileA(find, &entry));
  ::FindClose(find);
  return found;
}

// Runs start, a CreateProcess; when wine fails it under load, says so and
// runs it once more.
bool StartTwice(const char* who, std::function<bool()> const& start) {
  if (start()) return true;
  std::printf("%s: wine started nothing (error %lu); once more\n", who,
              static_cast<unsigned long>(::GetLastError()));
  std::fflush(stdout);
  return start();
}

// Starts a Linux program (wine runs it as it stands) without waiting for it.
bool StartLinux(std::string const& command) {
  return StartTwice("StartLinux", [&command] {
    std::string line = command;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi))
      return false;
    if (pi.hThread != nullptr) ::CloseHandle(pi.hThread);
    if (pi.hProcess != nullptr) ::CloseHandle(pi.hProcess);
    return true;
  });
}

// Waits at most timeout_ms until the path exists (or is gone).
bool AwaitLink(std::string const& path, bool present, int timeout_ms) {
  for (int waited = 0;; waited += 10) {
    if (Exists(path) == present) return true;
    if (waited >= timeout_ms) return false;
    ::Sleep(10);
  }
}

// Ports from COM20 on; a port is this process's while it holds the port's
// named mutex.
constexpr int kFirstPort = 20;
constexpr int kPorts = 60;

}  // namespace

// socat holds the pseudo-terminal's master and relays it to the far end, a
// loopback connection to this process. The terminal is the controlling
// terminal of a session of its own, so that the wine server, which opens it
// for the port, never takes it for its own and is not sent a hang-up (which
// it answers with a dump of all its objects) when socat ends.
struct SerialLine::Impl {
  HANDLE claim = nullptr;
  Socket far_end = kNoSocket;
  std::string port;
  std::string link, pid_file;  // Linux paths
  std::string missing;
  bool running = false;

  void Stop() {
    if (far_end != kNoSocket) CloseSocket(far_end);
    far_end = kNoSocket;
    if (!running) return;
    running = false;
    std::ifstream in("Z:" + pid_file);
    long pid = 0;
    in >> pid;
    if (pid > 0) StartLinux("Z:\\bin\\kill " + std::to_string(pid));
    // socat removes its link as it ends.
    AwaitLink(link, false, kChildMs);
  }
};

SerialLine::SerialLine() : impl_(new Impl) {
  const std::string dev = DosDevices();
  if (dev.empty()) {
    impl_->missing = "no wine prefix named in WINEPREFIX";
    return;
  }
  int n = 0;
  for (; n < kPorts; ++n) {
    const std::string name = "tg_serial_line_" + std::to_string(n);
    HANDLE m = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (m != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      impl_->claim = m;
      break;
    }
    if (m != nullptr) ::CloseHandle(m);
  }
  if (impl_->claim == nullptr) {
    impl_->missing = "every COM port of the tests is in use";
    return;
  }
  const Socket listener = ListenLoopback(0, 1);
  if (listener == kNoSocket) {
    impl_->missing = "no loopback socket for the far end";
    return;
  }
  const int number = kFirstPort + n;
  impl_->port = "\\\\.\\COM" + std::to_string(number);
  impl_->link = dev + "/com" + std::to_string(number);
  impl_->pid_file = dev + "/../tg_serial_line_" + std::to_string(n) + ".pid";
  // The shell, leader of a session of its own, opens the terminal once socat
  // has made it, which makes it the session's controlling terminal, and then
  // writes socat's number for Stop.
  const std::string link = "'" + impl_->link + "'";
  const std::string script =
      "rm -f " + link + "; /usr/bin/socat pty,raw,echo=0,link=" + link +
      " tcp:127.0.0.1:" + std::to_string(SocketPort(listener)) + " & n=0; while [ ! -e " + link +
      " ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n+1)); done; [ -e " + link + " ] && exec 3<>" +
      link + "; echo $! > '" + impl_->pid_file + "'; wait";
  ::DeleteFileA(("Z:" + impl_->pid_file).c_str());
  if (!StartLinux("Z:\\usr\\bin\\setsid sh -c \"" + script + "\"")) {
    CloseSocket(listener);
    impl_->missing = "socat could not be started";
    return;
  }
  impl_->running = true;
  // Wine starts the shell and socat slowly on a busy machine.
  if (WaitSocket(listener, false, kChildMs) == 1) impl_->far_end = AcceptSocket(listener);
  CloseSocket(listener);
  if (impl_->far_end == kNoSocket || !AwaitLink(impl_->link, true, kChildMs) ||
      !AwaitLink(impl_->pid_file, true, kChildMs))
    impl_->missing = "socat made no pseudo-terminal (is it installed?)";
}

SerialLine::~SerialLine() {
  impl_->Stop();
  ::DeleteFileA(("Z:" + impl_->pid_file).c_str());
  if (impl_->claim != nullptr) ::CloseHandle(impl_->claim);
}

const char* SerialLine::Missing() const {
  return impl_->missing.empty() ? nullptr : impl_->missing.c_str();
}

std::string const& SerialLine::Port() const { return impl_->port; }

std::string SerialLine::Read(size_t n, int timeout_ms) {
  std::string out;
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  while (out.size() < n && impl_->far_end != kNoSocket) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end || WaitSocket(impl_->far_end, false, static_cast<int>(end - now)) != 1) break;
    char buf[4096];
    const int64_t got = ReceiveSocket(impl_->far_end, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

bool SerialLine::Write(std::string const& bytes) {
  size_t done = 0;
  while (done < bytes.size() && impl_->far_end != kNoSocket) {
    const int64_t sent = SendSocket(impl_->far_end, bytes.data() + done, bytes.size() - done);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return done == bytes.size();
}

void SerialLine::HangUp() { impl_->Stop(); }

// Wine's COM port reads nothing more and reports no failure.
const char* SerialLine::NoHangUp() { return "a COM port reports no hung-up line"; }

bool SerialLine::LineOf(uint32_t* baud, int* stop_bits) {
  HANDLE h = ::CreateFileA(impl_->port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  const BOOL ok = ::GetCommState(h, &dcb);
  ::CloseHandle(h);
  if (!ok) return false;
  *baud = dcb.BaudRate;
  *stop_bits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
  return true;
}

// Wine lets a second open of a COM port through; Windows refuses it.
int PortBusyError() { return 0; }
const char* NoSerialDevice() { return "NUL"; }
const char* MissingPort() { return "\\\\.\\COM199"; }
int MissingPortError() { return ERROR_FILE_NOT_FOUND; }

// ---- The legacy registry key in the prefix's registry ----

namespace {

const char* const kLegacyPlaces[] = {
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tovrin\\Pelkor Auth Library",
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth Library",
    "HKEY_CLASSES_ROOT\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tovrin\\Pelkor Auth Library",
    "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Tovrin\\"
    "Pelkor Auth Library",
};

std::string Trim(std::string const& s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The root key of "<place>\<path>" and the path; null for another place.
HKEY SplitPlace(std::string const& key, std::string* path) {
  const size_t slash = key.find('\\');
  const std::string place = key.substr(0, slash);
  *path = slash == std::string::npos ? std::string() : key.substr(slash + 1);
  if (_stricmp(place.c_str(), "HKEY_LOCAL_MACHINE") == 0) return HKEY_LOCAL_MACHINE;
  if (_stricmp(place.c_str(), "HKEY_CLASSES_ROOT") == 0) return HKEY_CLASSES_ROOT;
  if (_stricmp(place.c_str(), "HKEY_CURRENT_USER") == 0) return HKEY_CURRENT_USER;
  return nullptr;
}

void RemoveKey(std::string const& key) {
  std::string path;
  HKEY root = SplitPlace(key, &path);
  if (root != nullptr && !path.empty()) ::RegDeleteTreeA(root, path.c_str());
}

}  // namespace

struct RegistryKeys::Impl {
  HANDLE lock = nullptr;
  std::vector<std::string> written;

  Impl() {
    lock = ::CreateMutexA(nullptr, FALSE, "tg_legacy_registry");
    if (lock != nullptr) ::WaitForSingleObject(lock, 280000);
    for (const char* place : kLegacyPlaces) RemoveKey(place);
  }
  ~Impl() {
    for (std::string const& key : written) RemoveKey(key);
    if (lock != nullptr) {
      ::ReleaseMutex(lock);
      ::CloseHandle(lock);
    }
  }
};

RegistryKeys::RegistryKeys() : impl_(new Impl) {}

// Lines as the Linux registry file has them: blanks in front dropped, ";" or
// "#" first is a comment, blanks around names and values dropped.
RegistryKeys::RegistryKeys(std::string const&, std::string const& text) : impl_(new Impl) {
  HKEY key = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) continue;
      if (key != nullptr) ::RegCloseKey(key);
      key = nullptr;
      const std::string name = Trim(line.substr(1, close - 1));
      std::string path;
      HKEY root = SplitPlace(name, &path);
      if (root == nullptr || ::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                               nullptr, &key, nullptr) != ERROR_SUCCESS) {
        key = nullptr;
        continue;
      }
      impl_->written.push_back(name);
      continue;
    }
    const size_t eq = line.find('=');
    if (key == nullptr || eq == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    ::RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
  }
  if (key != nullptr) ::RegCloseKey(key);
}

RegistryKeys::~RegistryKeys() = default;

namespace {

// The lines that wine itself writes when it cannot start a program begin so.
const char* const kWineLineStarts[] = {"wine: ", "wine client error", "wineserver: "};

// True when text holds wine's lines only (or nothing). While the output goes
// on, its last line may be the start of one.
bool OnlyWineLines(std::string const& text, bool at_end) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    const bool whole = eol != std::string::npos || at_end;
    const std::string line = text.substr(pos, eol == std::string::npos ? eol : eol - pos);
    bool wine = false;
    for (const char* start : kWineLineStarts) {
      const std::string s = start;
      wine = wine || line.compare(0, s.size(), s) == 0 ||
             (!whole && s.compare(0, line.size(), line) == 0);
    }
    if (!wine) return false;
    if (eol == std::string::npos) break;
    pos = eol + 1;
  }
  return true;
}

// Reads what the pipe holds, at most n bytes, waiting up to the deadline for
// the first: bytes read, 0 at the time-out, -1 at the end of the output.
int ReadSome(HANDLE pipe, char* buf, DWORD n, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return -1;
    if (available > 0) {
      DWORD got = 0;
      if (!::ReadFile(pipe, buf, available < n ? available : n, &got, nullptr) || got == 0)
        return -1;
      return static_cast<int>(got);
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    ::Sleep(5);
  }
}

// Read's answer when the program was started again: what came before is void.
const int kStartedAgain = -2;

}  // namespace

// Under load wine now and then fails to start a program: CreateProcess fails
// for a program that is there, or the program ends with a failure before
// anything ran, having written wine's own lines and nothing else. Such a
// start, and only such, is made again once, and said so.
struct ChildProcess::Impl {
  std::string program;
  std::string command;
  std::string environment;  // the block CreateProcess takes
  std::string dir;
  bool with_stderr = false;
  HANDLE process = nullptr;
  HANDLE out = nullptr;
  bool ended = false;
  bool started_again = false;
  bool spoke = false;  // the program wrote something of its own
  std::string seen;    // the output while it holds wine's lines only

  ~Impl() { Release(); }

  bool Start() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = write_end;
    si.hStdError = with_stderr ? write_end : ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::string line = command;
    BOOL ok = ::CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0,
                               &environment[0], dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    ::CloseHandle(write_end);
    if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
    if (!ok) {
      ::CloseHandle(read_end);
      return false;
    }
    ::CloseHandle(pi.hThread);
    process = pi.hProcess;
    out = read_end;
    return true;
  }

  void Release() {
    if (process != nullptr) {
      if (!ended) {
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, 5000);
      }
      ::CloseHandle(process);
    }
    if (out != nullptr) ::CloseHandle(out);
    process = nullptr;
    out = nullptr;
  }

  // ReadSome on the output, or kStartedAgain when it ended a start that wine
  // failed and the program was started again.
  int Read(char* buf, DWORD n, std::chrono::steady_clock::time_point deadline) {
    const int got = ReadSome(out, buf, n, deadline);
    if (got > 0 && !spoke) {
      seen.append(buf, static_cast<size_t>(got));
      spoke = !OnlyWineLines(seen, false);
    }
    if (got != -1 || spoke || started_again || seen.empty() || !OnlyWineLines(seen, true))
      return got;
    DWORD code = 0;
    if (::WaitForSingleObject(process, 5000) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process, &code) || code == 0)
      return got;
    std::printf("ChildProcess: wine started nothing (status %#lx); once more. It said:\n%s",
                static_cast<unsigned long>(code), seen.c_str());
    std::fflush(stdout);
    Release();
    started_again = true;
    seen.clear();
    return Start() ? kStartedAgain : -1;
  }
};

ChildProcess::ChildProcess(std::string const& program, std::vector<std::string> const& args,
                           std::string const& dir, std::map<std::string, std::string> const& env,
                           bool with_stderr)
    : impl_(new Impl) {
  std::map<std::string, std::string> all;
  if (char* block = ::GetEnvironmentStringsA()) {
    for (const char* e = block; *e; e += std::strlen(e) + 1) {
      std::string kv = e;
      size_t eq = kv.find('=', 1);
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    ::FreeEnvironmentStringsA(block);
  }
  // The C runtime's copy, which SetEnv changes, wins.
  for (char** e = _environ; e && *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=', 1);
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto const& kv : env) all[kv.first] = kv.second;
  for (auto const& kv : all) impl_->environment += kv.first + "=" + kv.second + '\0';
  impl_->environment += '\0';

  impl_->program = program;
  impl_->command = Quoted(program);
  for (std::string const& a : args) impl_->command += " " + Quoted(a);
  impl_->dir = dir;
  impl_->with_stderr = with_stderr;
  // A program that is not there is no failed start.
  if (::GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  int starts = 0;
  StartTwice("ChildProcess", [this, &starts] {
    ++starts;
    return impl_->Start();
  });
  impl_->started_again = starts > 1;
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::started() const { return impl_->process != nullptr; }

std::string ChildProcess::ReadLine(int timeout_ms) {
  std::string line;
  if (impl_->out == nullptr) return line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char c = 0;
  for (;;) {
    const int got = impl_->Read(&c, 1, deadline);
    if (got == kStartedAgain) {
      line.clear();
      continue;
    }
    if (got != 1) break;
    line += c;
    if (c != '\n') continue;
    // Wine's lines before anything of the program's are kept back: they come
    // again with the note when they were all.
    if (!impl_->spoke) {
      line.clear();
      continue;
    }
    break;
  }
  return line;
}

std::string ChildProcess::ReadAll(int timeout_ms) {
  std::string out;
  if (impl_->out == nullptr) return out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  int n;
  while ((n = impl_->Read(buf, sizeof buf, deadline)) != 0 && n != -1) {
    if (n == kStartedAgain) {
      out.clear();
      continue;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

int ChildProcess::Wait(int timeout_ms) {
  if (impl_->process == nullptr || impl_->ended) return kNotExited;
  if (::WaitForSingleObject(impl_->process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
    return kNotExited;
  impl_->ended = true;
  DWORD code = 0;
  ::GetExitCodeProcess(impl_->process, &code);
  return static_cast<signed char>(code & 0xFF);
}

}  // namespace test_support
