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
    STEP_NO_ROOM = -8,     // the frame's payload exceeds the room the caller has left
    STEP_FAILED = -1,      // xmit_*: the step failed, the internal flags tell how
  };

  // Internal flags.
  enum : unsigned char {
    F_END = 0x01,
    F_FATAL = 0x02,
    F_RECOVERABLE = 0x04,
    F_FIN = 0x10,
  };

  // first_ms, when given, gets the tick at which the header's first byte came.
  int wait_header(D2UD_Header& header, unsigned long long* first_ms = nullptr);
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
  // Receive and ReceiveT; whole: the caller takes the message in whole
  // bytes at most (SIZE_MAX: any, it reads on).
  size_t receive_message(G2Writer& sink, int timeout_10ms, unsigned char* flags, size_t whole);

  void send_control(unsigned char type, unsigned char seq, int timeout_10ms);
  size_t chunk_size() const;
  bool frame_size_usable(size_t n, const char* where);
  // Marks a failed frame step r as fatal, fatal with FIN or recoverable;
  // STEP_FAILED.
  int note_failure(int r);
  void apply_failure(unsigned char* flags);
  int discard_limit_reached();

  // The waits for the peer. A wait for a header (the line noise, ignored
  // headers and skipped frames before it included) ends one time-out after
  // it began; a wait for the body of a frame ends when no byte came for one
  // time-out. Once a message has begun, its payload must keep up with a
  // floor rate after a grace, else the receive or send ends (floor_cut_).
  // A send's message begins as it starts; its payload counts once
  // acknowledged.
  void begin_waits(int timeout_10ms);  // a receive or handshake starts
  void begin_send(int timeout_10ms);   // a send starts
  void begin_wait();                   // a wait (a header's, a body's) starts now
  // Receives up to n bytes within the wait; the bytes of a frame body renew
  // it and count towards the floor. stamps, when given, gets the tick at
  // which each byte came. Returns the bytes received; when the floor ends
  // the message, floor_cut_ is set and what came is not read on.
  size_t receive(unsigned char* p, size_t n, bool body, unsigned long long* stamps = nullptr);
  // The floor's grace, and the tick from which it ends the message; valid
  // once the message has begun.
  unsigned long long floor_grace_ms() const;
  unsigned long long floor_deadline() const;
  // Most bytes a link call that may wait asks for once the message has
  // begun, at now: a share of the time left to the floor at the pace seen.
  size_t paced_share(unsigned long long now) const;
  // True, with floor_cut_ set and the error logged, once the message's
  // payload has fallen below the floor.
  bool below_floor();
  // The frame being read failed or repeated (NAK sent or acknowledged
  // again): the first few are credited, later ones take their bytes back.
  void recovery();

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

  // The waits in progress.
  int wait_10ms_;                   // as given; 0: link calls do not wait
  unsigned long long wait_ms_;      // one time-out (the link's default for a negative one)
  unsigned long long deadline_ms_;  // tick at which the current wait ends
  bool looked_;                     // past it, the link was asked once more
  // The message being received or sent.
  bool sending_;
  bool message_begun_;
  unsigned long long message_start_ms_;  // its first header's first byte
  unsigned long long payload_;           // bytes of its frame bodies that count
  unsigned long long frame_payload_;     // of those, the frame being read
  unsigned recoveries_;
  bool floor_cut_;
  // The longest a byte has cost in a link call of this send or receive, in ms.
  unsigned long long pace_ms_;
  // Payload bytes the caller can still take of the message; SIZE_MAX: it
  // reads on.
  size_t room_;
};

}  // namespace pos_net

#endif
