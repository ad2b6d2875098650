/*
 * Implements the serial link through a private object that holds the port handle and line
 * settings. That object reads the settings record once and writes its outcome into the owning
 * link's last error and status. The owning link forwards each hook to it. Connecting reopens the
 * port and applies the settings. Reads and writes share one loop that repeats partial transfers
 * until the count is met or a millisecond budget runs out.
 */
#include "net/Net_LinkRS232.h"

#include <climits>

#include "foundation/pl/pl.h"
#include "foundation/tracelog/tracelog.h"
#include "net/Net_LinkRS232_Impl.h"

namespace pos_net {

// Indexed by the record's port number and used only when the record names no port.
const char* const comports[kComPortCount] = {
    "\\\\.\\COM0",  "\\\\.\\COM1",  "\\\\.\\COM2",  "\\\\.\\COM3",  "\\\\.\\COM4",  "\\\\.\\COM5",
    "\\\\.\\COM6",  "\\\\.\\COM7",  "\\\\.\\COM8",  "\\\\.\\COM9",  "\\\\.\\COM10", "\\\\.\\COM11",
    "\\\\.\\COM12", "\\\\.\\COM13", "\\\\.\\COM14", "\\\\.\\COM15",
};

namespace {

// 1500 units of 10 ms, i.e. 15 s, both as the default budget and as the owner's default time-out.
constexpr int32_t kDefaultTimeout10ms = 1500;
// Passed to the port as its queue size and reported as the largest packet.
constexpr uint32_t kQueueSize = 2048;

// Milliseconds of a time-out in 10 ms units (at least 1), held to 32 bits.
uint32_t ToMs(int32_t timeout_10ms) {
  // Example: 1500 gives 15000 ms. Callers pass only values of 1 or more; 500000000 gives
  // 5000000000 ms, which is held at 4294967295.
  uint64_t ms = static_cast<uint64_t>(timeout_10ms) * 10;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

}  // namespace

// The owner's base part is constructed before its impl_ member, so the owner's setters are usable
// here. If the record is rejected, the defaults below stay and the status is left as the base set
// it.
Net_LinkRS232::Net_LinkRS232_Impl::Net_LinkRS232_Impl(Net_LinkRS232& owner, TlvBuff const& settings)
    : baud_(115200),
      parity_(serial::kParityNone),
      timeout_ms_(ToMs(kDefaultTimeout10ms)),
      queue_size_(kQueueSize),
      data_bits_(8),
      stop_bits_(serial::kOneStopBit),
      port_(serial::kInvalid),
      owner_(owner) {
  int32_t t = settings.get(LINK_TAG_TIMEOUT_INT).value<int>(kDefaultTimeout10ms);
  uint32_t b = settings.get(LINK_TAG_BAUDRATE).value<unsigned int>(115200);
  unsigned char n = settings.get(LINK_TAG_PORTNUM).value<unsigned char>(1);
  unsigned char p = settings.get(LINK_TAG_PARITY).value<unsigned char>('N');
  unsigned char d = settings.get(LINK_TAG_DATABITS).value<unsigned char>(8);
  unsigned char s = settings.get(LINK_TAG_STOPBITS).value<unsigned char>(1);
  std::string name = settings.get(LINK_TAG_PORTNAME).value<std::string>(std::string());

  // Without a name the port number indexes the port table.
  if ((p != 'N' && p != 'O' && p != 'E') || (d != 7 && d != 8) || (s != 1 && s != 2) ||
      (name.empty() && n >= kComPortCount)) {
    // Status stays unconfigured, so a later Connect is refused with -1006 before any port is
    // opened.
    owner_.SetLastError(NET_ERR_SETTINGS);
    return;
  }
  // Any other rate is not an error and falls back: 4800 gives 115200.
  baud_ = (b == 9600 || b == 19200 || b == 38400 || b == 57600) ? b : 115200;
  data_bits_ = d;
  stop_bits_ = s == 2 ? serial::kTwoStopBits : serial::kOneStopBit;
  parity_ = p == 'E' ? serial::kParityEven : p == 'O' ? serial::kParityOdd : serial::kParityNone;
  port_name_ = name.empty() ? comports[n] : name;
  // A time-out below 1 takes the default: 0 gives 1500, i.e. 15000 ms, while 200 gives 2000 ms.
  // The owner's default time-out is kept in step.
  const int32_t timeout_10ms = t < 1 ? kDefaultTimeout10ms : t;
  timeout_ms_ = ToMs(timeout_10ms);
  owner_.SetDefaultTimeout(timeout_10ms);
  owner_.SetLastError(0);
  // Status 3 is what lets INet_Link::Connect call vConnect.
  owner_.SetLinkStatus(LINK_CONFIGURED);
}

Net_LinkRS232::Net_LinkRS232_Impl::~Net_LinkRS232_Impl() { ClosePort(); }

// Resets the handle, so the destructor and a second call find nothing to close.
void Net_LinkRS232::Net_LinkRS232_Impl::ClosePort() {
  if (port_ == serial::kInvalid) return;
  serial::Close(port_);
  port_ = serial::kInvalid;
}

int Net_LinkRS232::Net_LinkRS232_Impl::vConnect() {
  // A reconnect after a disconnect always opens a fresh handle.
  ClosePort();
  port_ = serial::Open(port_name_.c_str());
  // The system error only goes to the log; the link reports -1006.
  if (port_ == serial::kInvalid) {
    tracelog::Error("%s port open error = %d", port_name_.c_str(), serial::LastError());
    owner_.SetLastError(NET_ERR_NOT_CONNECTED);
    return NET_ERR_NOT_CONNECTED;
  }
  serial::SetQueues(port_, queue_size_);
  serial::LineSettings line;
  line.baud = baud_;
  line.data_bits = data_bits_;
  line.parity = parity_;
  line.stop_bits = stop_bits_;
  // Only input is purged: output left by an earlier user went out when it
  // closed, and on a pty purging output drops what the peer has not read.
  serial::Flush(port_, serial::kPurgeInput);
  // A port that rejects the line settings is closed again, so no half-configured handle stays
  // open.
  if (serial::Configure(port_, line) != 0) {
    ClosePort();
    owner_.SetLastError(NET_ERR_NOT_CONNECTED);
    return NET_ERR_NOT_CONNECTED;
  }
  owner_.SetLastError(0);
  return 0;
}

int Net_LinkRS232::Net_LinkRS232_Impl::vDisconnect() {
  // Without a port this returns -1006's neighbour -1000 but sets no error, so the wrapper returns
  // whatever error was already recorded.
  if (port_ == serial::kInvalid) return NET_ERR_IO;
  // What Send reported as sent may still wait in the output queue (a FIN
  // frame, say): it goes out first, within the budget; only the rest is
  // dropped.
  serial::Flush(port_, serial::kPurgeInput);
  // Drain waits at most the configured budget. If the queue is not empty by then, the rest of the
  // output is purged so that the close does not wait on it.
  if (serial::Drain(port_, timeout_ms_) != 0) serial::Flush(port_, serial::kPurgeOutput);
  ClosePort();
  return 0;
}

// A positive timeout_10ms sets the budget for the whole call, so 50 allows 500 ms in total. Each
// Read or Write is given only what is left of that budget. A call that moves 0 bytes simply loops
// until the budget ends. With n of 0 the loop never runs, and the result is 0 with no error.
int Net_LinkRS232::Net_LinkRS232_Impl::Transfer(bool reading, unsigned char* p, size_t n,
                                                int timeout_10ms) {
  if (port_ == serial::kInvalid) {
    owner_.SetLastError(NET_ERR_IO);
    return 0;
  }
  if (n > INT_MAX) n = INT_MAX;  // counts are ints
  const unsigned long long budget = timeout_10ms >= 1 ? ToMs(timeout_10ms) : timeout_ms_;
  const unsigned long long start = pl::GetTickCount();
  size_t done = 0;
  while (done < n) {
    unsigned long long elapsed = pl::GetTickCount() - start;
    // The partial count is returned with -1004, which IsFatal does not count as fatal, so the link
    // can be used again.
    if (elapsed >= budget) {
      owner_.SetLastError(NET_ERR_TIMEOUT);
      return static_cast<int>(done);
    }
    const uint32_t left = static_cast<uint32_t>(budget - elapsed);
    int64_t moved = reading ? serial::Read(port_, p + done, n - done, left)
                            : serial::Write(port_, p + done, n - done, left);
    // A negative count from the port ends the transfer with -1000 and the bytes moved so far.
    if (moved < 0) {
      owner_.SetLastError(NET_ERR_IO);
      return static_cast<int>(done);
    }
    done += static_cast<size_t>(moved);
  }
  owner_.SetLastError(0);
  return static_cast<int>(n);
}

int Net_LinkRS232::Net_LinkRS232_Impl::vSend(const void* data, size_t n, int timeout_10ms) {
  // Transfer only reads from p when writing.
  return Transfer(false, const_cast<unsigned char*>(static_cast<const unsigned char*>(data)), n,
                  timeout_10ms);
}

int Net_LinkRS232::Net_LinkRS232_Impl::vReceive(void* buf, size_t n, int timeout_10ms) {
  return Transfer(true, static_cast<unsigned char*>(buf), n, timeout_10ms);
}

void Net_LinkRS232::Net_LinkRS232_Impl::vClearReceiveBuffer() {
  if (port_ != serial::kInvalid) serial::Flush(port_, serial::kPurgeInput);
}

// The impl's constructor sets this link's status and last error, so a rejected record is visible
// at once through GetLastError.
Net_LinkRS232::Net_LinkRS232(TlvBuff const& settings)
    : INet_Link(NET_LINK_RS232), impl_(new Net_LinkRS232_Impl(*this, settings)) {}

Net_LinkRS232::~Net_LinkRS232() {
  // Calls the impl directly rather than Disconnect, so the port is drained and closed whatever the
  // status; with no port this returns at once.
  impl_->vDisconnect();
  delete impl_;
}

// Each hook only forwards to the impl, which reports through this link's last error.
int Net_LinkRS232::vConnect() { return impl_->vConnect(); }
int Net_LinkRS232::vDisconnect() { return impl_->vDisconnect(); }
int Net_LinkRS232::vSend(const void* data, size_t n, int timeout_10ms) {
  return impl_->vSend(data, n, timeout_10ms);
}
int Net_LinkRS232::vReceive(void* buf, size_t n, int timeout_10ms) {
  return impl_->vReceive(buf, n, timeout_10ms);
}
void Net_LinkRS232::vClearReceiveBuffer() { impl_->vClearReceiveBuffer(); }
unsigned int Net_LinkRS232::vGetMaxPacketSize() const { return impl_->vGetMaxPacketSize(); }

}  // namespace pos_net
