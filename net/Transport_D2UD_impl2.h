// D2UD protocol engine: handshake, framing, acknowledgement, retries and CRC.
#ifndef TILLGATE_NET_TRANSPORT_D2UD_IMPL2_H
#define TILLGATE_NET_TRANSPORT_D2UD_IMPL2_H

#include <cstddef>
#include <cstdint>

#include "foundation/ex/buffer.h"
#include "net/Net_Link.h"
#include "net/Transport_D2UD.h"

namespace pos_net {

// Frame types (header byte 0).
enum : unsigned char {
  D2UD_CONNECT_REQ = 0x81,
  D2UD_DATA = 0x82,
  D2UD_ACK = 0x83,
  D2UD_NAK = 0x84,
  D2UD_FIN = 0x85,
  D2UD_CONNECT_REP = 0x86,
  D2UD_ABORT = 0x87,
};

// Header byte 4 bits besides the sequence number (low nibble).
enum : unsigned char {
  D2UD_HDR_LAST = 0x10,
  D2UD_HDR_CRC = 0x20,
};

constexpr size_t D2UD_HEADER_SIZE = 6;
// Smallest workable frame: header, CRC and one payload byte.
constexpr size_t D2UD_MIN_FRAME = 9;

// Next session number handed out by Accept (incremented before use).
extern unsigned char g2_session_id;

// The six header bytes: type, session << 4 | 1, big-endian length,
// sequence | flags, LRC.
class D2UD_Header {
 public:
  D2UD_Header() : bytes_(), data_(bytes_) {}
  D2UD_Header(D2UD_Header const& o) : data_(bytes_) { copy(o.bytes_); }
  D2UD_Header& operator=(D2UD_Header const& o) {
    copy(o.bytes_);
    return *this;
  }

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  unsigned char& operator[](size_t i) { return data_[i]; }
  unsigned char operator[](size_t i) const { return data_[i]; }

  void set_sessionid(unsigned char s) { data_[1] |= static_cast<unsigned char>(s << 4); }
  void set_lrc() { data_[5] = lrc(); }

  unsigned char lrc() const { return data_[0] ^ data_[1] ^ data_[2] ^ data_[3] ^ data_[4]; }
  // Type in 0x80..0x87 and a matching LRC.
  bool valid() const { return (data_[0] & 0xF8) == 0x80 && data_[5] == lrc(); }
  unsigned char type() const { return data_[0]; }
  unsigned char session() const { return data_[1] >> 4; }
  unsigned short length() const { return static_cast<unsigned short>(data_[2] << 8 | data_[3]); }
  void set_length(size_t n) {
    data_[2] = static_cast<unsigned char>(n >> 8);
    data_[3] = static_cast<unsigned char>(n);
  }
  unsigned char sequence() const { return data_[4] & 0x0F; }

 private:
  void copy(const unsigned char* src) {
    for (size_t i = 0; i < D2UD_HEADER_SIZE; ++i) bytes_[i] = src[i];
  }

  unsigned char bytes_[D2UD_HEADER_SIZE];
  unsigned char* data_;
};

// The protocol engine (client side Connect, server side Accept). The link is
// not owned and must outlive the engine. Time-outs are in link units of
// 10 ms (-1: the link's default). Never throws; one thread at a time.
class Transport_D2UD_impl2 {
 public:
  Transport_D2UD_impl2(INet_Link& link, unsigned short max_frame, D2UD_CRC crc);
  ~Transport_D2UD_impl2();

  int Connect();
  int Accept(bool keep);
  int Disconnect();

  size_t Send(const unsigned char* data, size_t n, int timeout_10ms, unsigned char* flags);
  size_t SendT(G2Reader& source, int timeout_10ms, unsigned char* flags);
  size_t Receive(unsigned char* buf, size_t n, int timeout_10ms, unsigned char* flags);
  size_t ReceiveT(G2Writer& sink, int timeout_10ms, unsigned char* flags);

  int GetStatus() const { return state_; }

 private:
  Transport_D2UD_impl2(Transport_D2UD_impl2 const&) = delete;
  Transport_D2UD_impl2& operator=(Transport_D2UD_impl2 const&) = delete;

  // Results of the frame steps (wait_header to read_frame). Callers of
  // Send and Receive see them only as flag bits.
  enum : int {
    STEP_OK = 0,
    STEP_FATAL = -1,       // fatal link failure, or the attempts are spent
    STEP_TIMEOUT = -2,     // nothing valid received in time, the link not fatal
    STEP_UNEXPECTED = -3,  // another frame type while waiting for an ACK
    STEP_FIN = -4,         // the peer sent FIN
    STEP_TOO_LONG = -5,    // the frame would exceed the largest whole frame
    STEP_CRC = -6,         // CRC mismatch
    STEP_REPEAT = -7,      // a repeat of the last frame
    STEP_FAILED = -1,      // xmit_*: the step failed, the internal flags tell how
  };

  // Internal flags.
  enum : unsigned char {
    F_END = 0x01,
    F_FATAL = 0x02,
    F_RECOVERABLE = 0x04,
    F_FIN = 0x10,
  };

  int wait_header(D2UD_Header& header);
  void skip_frame(D2UD_Header const& header);
  int prepare_frame(D2UD_Header& header);
  int write_frame(D2UD_Header& header);
  int wait_frame(D2UD_Header& header);
  int read_frame(D2UD_Header& header);
  void send_ack(int timeout_10ms);
  void send_nak(int timeout_10ms);
  void send_fin(int timeout_10ms);
  void send_handshake(unsigned char type, int timeout_10ms);
  int xmit_transmission();
  int xmit_reception();
  void clear_transport();
  void disconnect_transport();

  void send_control(unsigned char type, unsigned char seq, int timeout_10ms);
  size_t chunk_size() const;
  bool frame_size_usable(size_t n, const char* where);
  // Marks a failed frame step r as fatal, fatal with FIN or recoverable;
  // STEP_FAILED.
  int note_failure(int r);
  void apply_failure(unsigned char* flags);
  int discard_limit_reached();

  // Starts the bound of one wait for the peer: a window of the time-out
  // (the link's default for a negative one). A renewable wait (a message
  // receive) gets a new window while each window brings kWindowPayload
  // payload bytes; any other wait ends with its first window.
  void begin_wait(int timeout_10ms, bool renewable);
  // What is left of the window in 10 ms units, after renewing a window
  // that is over; 0 once the wait is spent.
  int wait_left();
  // Receives up to n bytes within the wait; payload bytes count towards
  // the window. Returns the bytes received.
  size_t receive(unsigned char* p, size_t n, bool payload);
  // Ends the wait (a renewable one with a log line).
  void spend_wait();
  // The frame being read failed: its bytes were no payload.
  void drop_frame_progress();

  unsigned char flags_;
  unsigned char retries_;
  unsigned char crc_;
  unsigned char sequence_;
  unsigned char session_;
  ex::Buffer buffer_;
  INet_Link* link_;
  size_t max_frame_;
  int rx_timeout_;
  int tx_timeout_;
  bool keep_link_;
  int state_;
  // Bytes thrown away (noise, ignored headers, skipped bodies) in the
  // current wait; bounds a wait against a peer that never stops talking.
  size_t discarded_;

  // The wait in progress (begin_wait).
  int wait_timeout_;  // as given; 0: link calls do not wait
  bool wait_renewable_;
  bool wait_spent_;
  unsigned long long window_start_ms_;
  unsigned long long window_ms_;
  int slice_10ms_;         // link wait while bytes keep coming
  bool window_over_;       // the link waited out the window
  size_t window_payload_;  // payload bytes of the current window
  size_t frame_counted_;   // of those, bytes of the frame body being read
  bool frame_reading_;
  bool frame_renewed_;  // a window was renewed on the frame being read
};

}  // namespace pos_net

#endif
