/*
 * Drives serial ports through POSIX calls: Open takes a non-blocking descriptor plus an exclusive
 * advisory lock, Configure turns the line raw at one of five rates, and Read and Write first poll
 * within the caller's budget and then make one system call. The descriptor stays non-blocking, so
 * a read or write that would block after poll said ready returns 0 bytes, not an error. Close
 * drops the lock before closing the descriptor.
 */
#include "net/serial_posix.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pos_net {
namespace serial {

namespace {

// Only the five rates of LineSettings::baud map to a speed constant; any other, such as 14400,
// returns false and SetLine fails with EINVAL.
bool SpeedOf(uint32_t baud, speed_t* speed) {
  switch (baud) {
    case 9600:
      *speed = B9600;
      return true;
    case 19200:
      *speed = B19200;
      return true;
    case 38400:
      *speed = B38400;
      return true;
    case 57600:
      *speed = B57600;
      return true;
    case 115200:
      *speed = B115200;
      return true;
    default:
      return false;
  }
}

int Fd(Handle port) { return static_cast<int>(port); }

enum WaitFor { kReadable, kWritable };

// Waits at most timeout_ms for the port: 1 ready, 0 expired, -1 failed
// (including a hung-up or invalid port).
int WaitReady(Handle port, WaitFor what, uint32_t timeout_ms) {
  struct pollfd p = {};
  p.fd = Fd(port);
  p.events = what == kReadable ? POLLIN : POLLOUT;
  // poll takes an int, so the budget is clipped to INT_MAX ms; a budget of 0 polls without
  // waiting.
  int rc = ::poll(&p, 1, timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms));
  // An interrupted poll returns 0, the same as an expiry, rather than an error.
  if (rc < 0) return errno == EINTR ? 0 : -1;
  if (rc == 0) return 0;
  // Ready only when the requested event came; otherwise the result is an error or hang-up,
  // reported as EBADF for an invalid descriptor and EIO for the rest.
  if (p.revents & p.events) return 1;
  errno = (p.revents & POLLNVAL) ? EBADF : EIO;
  return -1;
}

}  // namespace

Handle Open(const char* name) {
  int fd;
  do {
    // O_NONBLOCK keeps open from waiting on modem lines and leaves later reads and writes
    // non-blocking; an open interrupted by a signal is retried.
    fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalid;
  // An advisory lock binds every opener, root included.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved around close so LastError() reports why flock refused, such as EWOULDBLOCK
    // while another open holds the lock.
    int error = errno;
    ::close(fd);
    errno = error;
    return kInvalid;
  }
  return static_cast<Handle>(fd);
}

// POSIX drivers size their own queues, so any request succeeds.
int SetQueues(Handle, uint32_t) { return 0; }

int SetLine(::termios& tio, LineSettings const& line) {
  speed_t speed;
  if (!SpeedOf(line.baud, &speed)) {
    errno = EINVAL;
    return -1;
  }
  // Clearing break handling, parity marking, stripping, CR/NL translation and XON/XOFF lets every
  // byte arrive unchanged.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  tio.c_cflag |= CLOCAL | CREAD;
  // Any data_bits other than 7 gives 8-bit characters.
  tio.c_cflag |= line.data_bits == 7 ? CS7 : CS8;
  if (line.parity == kParityOdd)
    tio.c_cflag |= PARENB | PARODD;
  else if (line.parity == kParityEven)
    tio.c_cflag |= PARENB;
  if (line.stop_bits == kTwoStopBits) tio.c_cflag |= CSTOPB;
  // read then returns at once with whatever is queued, possibly nothing; Read does its waiting
  // with poll instead.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return -1;
  return 0;
}

int Configure(Handle port, LineSettings const& line) {
  const int fd = Fd(port);
  struct termios tio = {};
  // Starting from the port's current settings keeps every bit SetLine leaves alone; TCSANOW
  // applies them without waiting for output to drain.
  if (::tcgetattr(fd, &tio) != 0 || SetLine(tio, line) != 0) return -1;
  return ::tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : -1;
}

int Flush(Handle port, Purge what) {
  // Any value other than input alone or output alone flushes both queues.
  int queue = what == kPurgeInput ? TCIFLUSH : what == kPurgeOutput ? TCOFLUSH : TCIOFLUSH;
  return ::tcflush(Fd(port), queue) == 0 ? 0 : -1;
}

int Drain(Handle port, uint32_t timeout_ms) {
  const int fd = Fd(port);
  // The output queue is checked every 5 ms of sleep. With timeout_ms 12 the checks come at 0, 5,
  // 10 and 15 ms, so the wait can run past the budget by up to one step.
  const uint32_t step_ms = 5;
  for (uint32_t waited = 0;; waited += step_ms) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return -1;
    if (queued == 0) return 0;
    if (waited >= timeout_ms) return -1;
    struct timespec pause = {0, static_cast<long>(step_ms) * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

int Close(Handle port) {
  const int fd = Fd(port);
  ::flock(fd, LOCK_UN);
  return ::close(fd) == 0 ? 0 : -1;
}

int64_t Read(Handle port, void* buf, size_t n, uint32_t timeout_ms) {
  const int ready = WaitReady(port, kReadable, timeout_ms);
  // An expired (0) or failed (-1) wait is passed straight through as the result.
  if (ready <= 0) return ready;
  const int fd = Fd(port);
  ssize_t rc = ::read(fd, buf, n);
  // A would-block or interrupted read after poll said ready counts as 0 bytes.
  if (rc < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  if (rc == 0 && n > 0) {
    // With VMIN = VTIME = 0 an empty read is normal; on a hung-up line it
    // would repeat until the budget is spent.
    struct pollfd p = {};
    p.fd = fd;
    p.events = POLLIN;
    // Only a hang-up, error or invalid descriptor turns the empty read into -1 with EIO; otherwise
    // 0 is returned.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      errno = EIO;
      return -1;
    }
  }
  return static_cast<int64_t>(rc);
}

int64_t Write(Handle port, const void* data, size_t n, uint32_t timeout_ms) {
  const int ready = WaitReady(port, kWritable, timeout_ms);
  if (ready <= 0) return ready;
  ssize_t rc = ::write(Fd(port), data, n);
  // As in Read, a write that would block or was interrupted counts as 0 bytes. A short write
  // returns the count moved and leaves the rest to the caller.
  if (rc < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  return static_cast<int64_t>(rc);
}

// errno of the last failing call; it must be read before another system call changes it.
int LastError() { return errno; }

}  // namespace serial
}  // namespace pos_net
