// Test fixture: what the tests need of the operating system (temporary
// folders, the environment, loopback sockets, child programs), with one file
// per system beside it. A test that needs what Windows lacks checks
// OnWindows() and skips there with GTEST_SKIP() naming what is missing.
#ifndef TILLGATE_TESTS_SUPPORT_PLATFORM_H
#define TILLGATE_TESTS_SUPPORT_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// True in the Windows build.
bool OnWindows();

// How many milliseconds the platform layer's tick counter may lag behind the
// time: 0 on Linux; on Windows its tick advances in steps of up to 16 ms.
unsigned TickLagMs();

// As mkdtemp: makes a new folder from tmpl, whose last six characters are
// XXXXXX and are replaced; tmpl, or null on failure.
char* MakeTempDir(char* tmpl);

// Sets an environment variable of this process, or removes it when value is
// null. Windows keeps no empty variable: an empty value removes it there.
void SetEnv(const char* name, const char* value);

// The UTC or local calendar time of t (as gmtime_r, localtime_r); false on
// failure.
bool UtcTime(std::time_t t, std::tm* out);
bool LocalTime(std::time_t t, std::tm* out);

// The line end that a file written in text mode gets: "\n", or "\r\n" on
// Windows.
const char* TextLineEnd();
// The bytes that text with "\n" line ends has once written in text mode.
std::string TextFile(std::string const& text);
// The text that bytes written in text mode hold: TextFile undone.
std::string FromTextFile(std::string const& bytes);

// What tells the file at path from another that later takes its name (the
// inode number; the file index on Windows); 0 when path cannot be read.
uint64_t FileId(std::string const& path);

// Creates the symbolic link path to target; false when it cannot, which on
// Windows is always (programs there get no symbolic links without a
// privilege).
bool MakeSymlink(const char* target, const char* path);

// Creates a FIFO at path; false when it cannot, which on Windows is always.
bool MakeFifo(const char* path);

// Standard input (descriptor 0) read from a pipe for the object's lifetime;
// what Write puts in is what the process reads, and after End it reads the
// end of its input.
class StdinPipe {
 public:
  StdinPipe();
  ~StdinPipe();
  StdinPipe(StdinPipe const&) = delete;
  StdinPipe& operator=(StdinPipe const&) = delete;
  bool Write(std::string const& text);
  void End();

 private:
  int saved_ = -1;
  int read_ = -1;
  int write_ = -1;
};

// Open descriptors (POSIX) or handles (Windows) of this process; 0 where the
// system does not count them (wine's Windows).
size_t OpenHandles();
// Why a test cannot count them here; null when it can.
const char* NoHandleCount();

// How often this process has the file at path open: descriptors open on it
// (POSIX); on Windows 1 while an open without sharing is refused, else 0.
int OpenCount(std::string const& path);

// Runs a shell command and keeps its standard output in *out: the command's
// exit status, or -1 when it could not be run.
int ReadCommand(std::string const& command, std::string* out);

// ---- Loopback TCP sockets (127.0.0.1), blocking unless said otherwise ----

typedef uintptr_t Socket;
constexpr Socket kNoSocket = ~static_cast<Socket>(0);

// A socket listening on 127.0.0.1:port (0: a free port); kNoSocket on failure.
Socket ListenLoopback(uint16_t port, int backlog);
// A stream socket bound to 127.0.0.1:<free port>, not listening.
Socket BindLoopback();
Socket ConnectLoopback(uint16_t port);
Socket AcceptSocket(Socket listener);
// Waits at most timeout_ms until s is readable (or writable): 1 ready
// (also for an error or the peer's close), 0 expired, -1 failed.
int WaitSocket(Socket s, bool writable, int timeout_ms);
// One send (never raises SIGPIPE) or receive: bytes moved, or -1.
int64_t SendSocket(Socket s, const void* data, size_t n);
int64_t ReceiveSocket(Socket s, void* buf, size_t n);
// One byte sent as urgent (out-of-band) data: 1, or -1.
int64_t SendUrgentByte(Socket s, char byte);
// Makes the socket's close a reset: the peer's next call fails instead of
// seeing an end.
void ResetOnClose(Socket s);
void CloseSocket(Socket s);
uint16_t SocketPort(Socket s);
bool NoDelay(Socket s);
// A datagram socket bound to 127.0.0.1:<free port>.
Socket DatagramLoopback();
int64_t SendDatagram(Socket s, uint16_t port, const void* data, size_t n);
// One datagram; *from_port is its sender's port, which must be on 127.0.0.1
// (-1 otherwise).
int64_t ReceiveDatagram(Socket s, void* buf, size_t n, int* from_port);

// ---- Serial lines ----

// A serial line whose far end the test plays. On POSIX a pseudo-terminal:
// Port() is its slave's name and the far end its master. On Windows (under
// wine) a COM port of its own from COM20 up, a link "comN" in the prefix's
// dosdevices folder to a pseudo-terminal whose master socat relays to a
// loopback connection, the far end.
class SerialLine {
 public:
  SerialLine();
  ~SerialLine();
  SerialLine(SerialLine const&) = delete;
  SerialLine& operator=(SerialLine const&) = delete;

  // Why there is no line here; null when there is.
  const char* Missing() const;
  std::string const& Port() const;
  // Reads at the far end until n bytes came or timeout_ms passed.
  std::string Read(size_t n, int timeout_ms);
  bool Write(std::string const& bytes);
  // The far end goes away for good: the port sees a hung-up line.
  void HangUp();
  // Why the port cannot see its far end go away here; null when it can.
  static const char* NoHangUp();
  // The speed and the stop bits (1 or 2) that the port's driver holds; on
  // Windows read through the port, so only while no link holds it open.
  bool LineOf(uint32_t* baud, int* stop_bits);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The system error of an open that another opener of the port holds off;
// 0 where a port may be opened twice (wine's COM ports).
int PortBusyError();
// A device that opens but is no serial line.
const char* NoSerialDevice();
// A port name that no device answers to, and the system error its open gives.
const char* MissingPort();
int MissingPortError();

// ---- The legacy registry key ----

// The registry that the legacy lookup reads, given as the text of a registry
// file: "[<place>\<key path>]" headings (place HKEY_LOCAL_MACHINE,
// HKEY_CLASSES_ROOT or HKEY_CURRENT_USER), each followed by its "Name=value"
// lines. On Linux the text is written to the file at path, which the test
// names in TILLGATE_REGISTRY. On Windows it goes into the system registry of
// the wine prefix for the object's lifetime: a test holding one waits until
// no other test does, the four places of the legacy key are emptied first,
// and the keys written are removed at the end. Without text: no key (on
// Linux nothing is written).
class RegistryKeys {
 public:
  RegistryKeys();
  RegistryKeys(std::string const& path, std::string const& text);
  ~RegistryKeys();
  RegistryKeys(RegistryKeys const&) = delete;
  RegistryKeys& operator=(RegistryKeys const&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- Child programs ----

// Makes dir the place from which tillprobe loads library (null: none), as the
// system searches: on Linux a link "libtillgate.so" in dir, the current
// directory of the run; on Windows a copy "libtillgate.dll" beside a copy of
// tillprobe, since Windows looks in the program's folder first. The program
// to run.
std::string PlaceTillprobe(std::string const& dir, std::string const& tillprobe,
                           const char* library);

// A program started with its standard output (and, when asked, its standard
// error) in one pipe, in dir (empty: this process's), with env added to (or
// replacing in) this process's environment. Killed at destruction when still
// running.
class ChildProcess {
 public:
  ChildProcess(std::string const& program, std::vector<std::string> const& args,
               std::string const& dir = std::string(),
               std::map<std::string, std::string> const& env = {}, bool with_stderr = false);
  ~ChildProcess();
  ChildProcess(ChildProcess const&) = delete;
  ChildProcess& operator=(ChildProcess const&) = delete;

  bool started() const;
  // Output up to and including the next line feed, or what came before the
  // end of the output or the time-out.
  std::string ReadLine(int timeout_ms);
  // The output until its end, waiting at most timeout_ms in all.
  std::string ReadAll(int timeout_ms);
  // The exit status as main returned it (-1 for -1), or kNotExited when the
  // program did not end within timeout_ms or was ended by a signal.
  int Wait(int timeout_ms);

  static constexpr int kNotExited = -1000;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_PLATFORM_H
