#include "net/Transport_D2UD_impl2.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "foundation/pl/pl.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/crc.h"

namespace pos_net {

unsigned char g2_session_id = 15;

namespace {

// Most bytes one wait may throw away (line noise, ignored headers, skipped
// frame bodies) before it gives up: two maximum frames, so that one skipped
// frame of full size still leaves room to find the next header.
constexpr size_t kDiscardLimit = 2 * 65535;

// Largest whole frame.
constexpr size_t kMaxWholeFrame = 65535;

// Once a message has begun, its payload must keep up with this rate (a
// quarter of what a 9600-baud line carries) after a grace of one time-out,
// kFloorGraceMs at the least...
constexpr unsigned long long kFloorBytesPerSecond = 256;
constexpr unsigned long long kFloorGraceMs = 10000;
// ...and one time-out more for each of the message's first recoveries (a
// frame answered with NAK or a repeat acknowledged again: as many as the
// attempts at one frame), whose bytes also keep counting. Later ones add
// nothing and take their bytes back, so that failing frames cannot hold a
// receive.
constexpr unsigned kCreditedRecoveries = 3;

// A link waits afresh for every byte, one link unit (nominally 10 ms, but a
// system may round it up to its timer tick) for each, so a call for k bytes
// may last k units. Once a message has begun, a call asks for no more bytes
// than a quarter of what is left to the floor and kPaceOverrunMs cover at
// the pace measured (the longest a byte has cost in a call, a unit at the
// least): the floor is checked in time however the bytes come, and a call
// whose bytes cost up to 4 times that pace (a slower pace first seen in it)
// still ends within 1 s of the floor. Bytes that have already come are
// taken without a wait and without that cap, where the link can tell.
constexpr unsigned long long kLinkUnitMs = 10;
constexpr unsigned long long kPaceShare = 4;
constexpr unsigned long long kPaceOverrunMs = 250;

// Link units (10 ms) for ms, at least 1.
int link_units(unsigned long long ms) {
  return static_cast<int>(std::min<unsigned long long>(std::max(1ull, (ms + 9) / 10), INT32_MAX));
}

int32_t as_i32(long long v) { return static_cast<int32_t>(v); }

// Fills a caller's buffer with what fits; a null buffer discards.
class WriterBuffer : public G2Writer {
 public:
  WriterBuffer(unsigned char* buf, size_t room) : buf_(buf), room_(room) {}
  size_t operator()(const void* src, size_t n) override {
    const size_t k = std::min(n, room_);
    if (buf_ != nullptr && k != 0) {
      std::memcpy(buf_, src, k);
      buf_ += k;
    }
    room_ -= k;
    return k;
  }

 private:
  unsigned char* buf_;
  size_t room_;
};

}  // namespace

Transport_D2UD_impl2::Transport_D2UD_impl2(INet_Link& link, unsigned short max_frame, D2UD_CRC crc)
    : flags_(0),
      retries_(3),
      crc_(static_cast<unsigned char>(crc)),
      sequence_(0),
      session_(0),
      buffer_(),
      link_(&link),
      max_frame_(std::max<size_t>(max_frame, 128)),
      rx_timeout_(1500),
      tx_timeout_(1500),
      keep_link_(false),
      state_(D2UD_NOT_CONNECTED),
      discarded_(0),
      wait_10ms_(-1),
      wait_ms_(15000),
      deadline_ms_(0),
      looked_(false),
      sending_(false),
      message_begun_(false),
      message_start_ms_(0),
      payload_(0),
      frame_payload_(0),
      recoveries_(0),
      floor_cut_(false),
      pace_ms_(kLinkUnitMs),
      room_(SIZE_MAX) {}

Transport_D2UD_impl2::~Transport_D2UD_impl2() { Disconnect(); }

int Transport_D2UD_impl2::discard_limit_reached() {
  tracelog::Error("Transport_D2UD: wait_header: no valid frame in %" PRIu32 " bytes",
                  static_cast<uint32_t>(discarded_));
  return STEP_TIMEOUT;
}

// ---------------------------------------------------------------- waits

void Transport_D2UD_impl2::begin_waits(int t) {
  wait_10ms_ = t;
  wait_ms_ = 10ull * static_cast<unsigned>(std::max(1, t > 0 ? t : link_->GetDefaultTimeout()));
  message_begun_ = false;
  payload_ = 0;
  frame_payload_ = 0;
  recoveries_ = 0;
  floor_cut_ = false;
  sending_ = false;
  pace_ms_ = kLinkUnitMs;  // one stalled call does not slow the next messages
  begin_wait();
}

void Transport_D2UD_impl2::begin_send(int t) {
  begin_waits(t);
  message_begun_ = true;
  message_start_ms_ = pl::GetTickCount();
  sending_ = true;
}

void Transport_D2UD_impl2::begin_wait() {
  deadline_ms_ = pl::GetTickCount() + wait_ms_;
  looked_ = false;
}

unsigned long long Transport_D2UD_impl2::floor_grace_ms() const {
  return std::max(wait_ms_, kFloorGraceMs) + wait_ms_ * std::min(recoveries_, kCreditedRecoveries);
}

unsigned long long Transport_D2UD_impl2::floor_deadline() const {
  return message_start_ms_ + floor_grace_ms() + payload_ * 1000 / kFloorBytesPerSecond;
}

size_t Transport_D2UD_impl2::paced_share(unsigned long long now) const {
  const unsigned long long floor = floor_deadline();
  const unsigned long long span = (floor > now ? floor - now : 0) / kPaceShare + kPaceOverrunMs;
  return static_cast<size_t>(
      std::min<unsigned long long>(SIZE_MAX, std::max(1ull, span / pace_ms_)));
}

bool Transport_D2UD_impl2::below_floor() {
  if (!message_begun_ || pl::GetTickCount() < floor_deadline()) return false;
  floor_cut_ = true;
  tracelog::Error("Transport_D2UD: %s: %" PRIu64 " payload bytes in %" PRIu64 " ms, below %" PRIu64
                  " bytes a second after a grace of %" PRIu64 " ms",
                  sending_ ? "Send" : "Receive", static_cast<uint64_t>(payload_),
                  static_cast<uint64_t>(pl::GetTickElapsed(message_start_ms_)),
                  static_cast<uint64_t>(kFloorBytesPerSecond),
                  static_cast<uint64_t>(floor_grace_ms()));
  return true;
}

void Transport_D2UD_impl2::recovery() {
  ++recoveries_;
  if (recoveries_ > kCreditedRecoveries) payload_ -= std::min(frame_payload_, payload_);
  frame_payload_ = 0;
}

size_t Transport_D2UD_impl2::receive(unsigned char* p, size_t n, bool body,
                                     unsigned long long* stamps) {
  size_t got = 0;
  auto take = [&](int r) {
    if (r <= 0) return;
    const unsigned long long now = pl::GetTickCount();
    const size_t k = static_cast<size_t>(r);
    if (stamps != nullptr) std::fill(stamps + got, stamps + got + k, now);
    got += k;
    if (body) {
      begin_wait();
      payload_ += k;
      frame_payload_ += k;
    }
  };
  while (got < n) {
    // A wait whose time is up still takes what has come by then, however
    // late this side looks.
    unsigned long long now = pl::GetTickCount();
    if (now >= deadline_ms_) {
      if (looked_) break;
      looked_ = true;
    }
    // What keeps coming (with a time-out of 0, the link's own rule in one
    // call)...
    size_t ask = n - got;
    const bool paced = message_begun_ && wait_10ms_ != 0;
    if (paced) {
      ask = std::min(ask, paced_share(now));
      // Bytes that have already come are taken first, uncapped: a read that
      // does not wait cannot run past the floor.
      if (ask < n - got) {
        const int r = link_->ReceiveArrived(p + got, n - got);
        if (r != INet_Link::kArrivalsUnknown) {
          take(r);
          if (link_->IsFatal() || below_floor() || got == n) break;
          now = pl::GetTickCount();
          ask = std::min(n - got, paced_share(now));
        }
      }
    }
    int r = link_->Receive(p + got, ask, wait_10ms_ == 0 ? 0 : 1);
    if (paced && r > 0) {
      // A call cut short ended with a wait in which nothing came.
      const unsigned long long bytes = static_cast<unsigned>(r) + (static_cast<size_t>(r) < ask);
      const unsigned long long spent = pl::GetTickElapsed(now);
      pace_ms_ = std::max(pace_ms_, (spent + bytes - 1) / bytes);
    }
    take(r);
    if (link_->IsFatal()) break;
    // The floor is checked as bytes come; a wait in which nothing comes
    // ends with its own time-out (a body's with the NAK that recovers it).
    if (below_floor()) break;
    if (wait_10ms_ == 0) break;
    if (r > 0) continue;
    // ...and when nothing came, the next byte within what is left.
    now = pl::GetTickCount();
    if (now >= deadline_ms_) break;
    r = link_->Receive(p + got, 1, link_units(deadline_ms_ - now));
    take(r);
    if (link_->IsFatal()) break;
    if (r > 0) continue;
    deadline_ms_ = now;  // the link waited out what was left
    looked_ = true;
    break;
  }
  return got;
}

// ---------------------------------------------------------------- frames

int Transport_D2UD_impl2::wait_header(D2UD_Header& header, unsigned long long* first_ms) {
  unsigned char w[D2UD_HEADER_SIZE];
  unsigned long long at[D2UD_HEADER_SIZE] = {};
  if (discarded_ >= kDiscardLimit) return discard_limit_reached();
  // Bytes that came as the floor ended the message are not read on.
  if (receive(w, sizeof w, false, at) != sizeof w || floor_cut_)
    return link_->IsFatal() ? STEP_FATAL : STEP_TIMEOUT;
  for (;;) {
    std::copy(w, w + D2UD_HEADER_SIZE, header.data());
    if (header.valid()) {
      if (first_ms != nullptr) *first_ms = at[0];
      return STEP_OK;
    }
    if (discarded_ >= kDiscardLimit) return discard_limit_reached();
    std::copy(w + 1, w + D2UD_HEADER_SIZE, w);
    std::copy(at + 1, at + D2UD_HEADER_SIZE, at);
    ++discarded_;
    if (receive(w + D2UD_HEADER_SIZE - 1, 1, false, at + D2UD_HEADER_SIZE - 1) != 1 || floor_cut_)
      return link_->IsFatal() ? STEP_FATAL : STEP_TIMEOUT;
  }
}

void Transport_D2UD_impl2::skip_frame(D2UD_Header const& header) {
  discarded_ += D2UD_HEADER_SIZE;
  if (header.type() == D2UD_DATA) {
    size_t n = std::min<size_t>(header.length(), buffer_.capacity());
    // Within what is left of the wait for the header.
    if (n > 0) discarded_ += receive(buffer_.raw(), n, false);
  }
  buffer_.clear();
}

int Transport_D2UD_impl2::prepare_frame(D2UD_Header& header) {
  header[0] = D2UD_DATA;
  if (crc_ == D2UD_CRC_16) {
    header[4] |= D2UD_HDR_CRC;
    size_t payload = buffer_.size() - D2UD_HEADER_SIZE;
    if (buffer_.size() + 2 > buffer_.capacity()) return STEP_TOO_LONG;
    unsigned c = static_cast<unsigned>(
        utils::CRC16(buffer_.raw() + D2UD_HEADER_SIZE, static_cast<unsigned int>(payload)));
    unsigned char* e = buffer_.end();
    e[0] = static_cast<unsigned char>(c >> 8);
    e[1] = static_cast<unsigned char>(c);
    buffer_.resize(buffer_.size() + 2);
  }
  sequence_ = static_cast<unsigned char>((sequence_ + 1) & 0x0F);
  header.set_sessionid(session_);
  header[4] |= sequence_;
  header[1] |= 1;
  if (buffer_.size() > kMaxWholeFrame) return STEP_TOO_LONG;
  header.set_length(buffer_.size() - D2UD_HEADER_SIZE);
  if (flags_ & F_END) {
    header[4] |= D2UD_HDR_LAST;
    flags_ &= static_cast<unsigned char>(~F_END);
  }
  header.set_lrc();
  buffer_.insert(0, header.data(), D2UD_HEADER_SIZE);
  return STEP_OK;
}

int Transport_D2UD_impl2::write_frame(D2UD_Header& header) {
  int attempts = retries_;
  int r = prepare_frame(header);
  if (r != STEP_OK) return r;
  const size_t frame = buffer_.size();
  for (;;) {
    int sent = link_->Send(buffer_.raw(), frame, tx_timeout_);
    if (sent != static_cast<int>(frame)) {
      tracelog::Error("Transport_D2UD: write_frame: Send length fail: %" PRId32 "!=%" PRId32,
                      as_i32(sent), as_i32(static_cast<long long>(frame)));
      return STEP_FATAL;
    }
    for (int i = 0; i < attempts; ++i) {
      D2UD_Header answer;
      discarded_ = 0;
      begin_wait();
      r = wait_header(answer);
      if (r != STEP_OK) return r;
      if (answer.type() == D2UD_NAK) {
        recovery();
        break;
      }
      if (answer.type() == D2UD_FIN) return STEP_FIN;
      if (answer.type() != D2UD_ACK) return STEP_UNEXPECTED;
      if (answer.sequence() == header.sequence()) return STEP_OK;
    }
    --attempts;
    if (attempts > 0 && !link_->IsFatal()) continue;
    tracelog::Error("Transport_D2UD: write_frame: Send length fail");
    return STEP_FATAL;
  }
}

int Transport_D2UD_impl2::wait_frame(D2UD_Header& header) {
  discarded_ = 0;
  begin_wait();
  for (;;) {
    unsigned long long first_ms = 0;
    int r = wait_header(header, &first_ms);
    if (r != STEP_OK) return r;
    if (header.session() == session_) {
      if (header.type() == D2UD_DATA) {
        if (!message_begun_) {
          message_begun_ = true;
          message_start_ms_ = first_ms;
        }
        return STEP_OK;
      }
      if (header.type() == D2UD_FIN) {
        link_->Disconnect();
        return STEP_FIN;
      }
    }
    skip_frame(header);
    if (floor_cut_) return STEP_TIMEOUT;
  }
}

int Transport_D2UD_impl2::read_frame(D2UD_Header& header) {
  int attempts = retries_;
  int result = STEP_FATAL;
  while (attempts > 0) {
    int r = wait_frame(header);
    if (r != STEP_OK) return r;
    const size_t len = header.length();
    const size_t payload = (header[4] & D2UD_HDR_CRC) && len >= 2 ? len - 2 : len;
    if (payload > room_ && header.sequence() != sequence_) {
      tracelog::Error("Transport_D2UD: read_frame: a frame of %" PRIu32
                      " payload bytes, room for %" PRIu32,
                      static_cast<uint32_t>(payload), static_cast<uint32_t>(room_));
      return STEP_NO_ROOM;
    }
    if (len > buffer_.capacity()) buffer_.realloc(len);
    buffer_.clear();
    // The body's bytes count as they come, so that a long frame on a slow
    // line keeps its receive alive.
    frame_payload_ = 0;
    begin_wait();
    const size_t got = len > 0 ? receive(buffer_.raw(), len, true) : 0;
    if (got != len || floor_cut_) {
      if (link_->IsFatal()) {
        tracelog::Error("Transport_D2UD: read_frame: Receive length fail: %" PRId32 "!=%" PRId32,
                        as_i32(static_cast<long long>(got)), as_i32(static_cast<long long>(len)));
        return STEP_FATAL;
      }
      if (floor_cut_) return STEP_TIMEOUT;
      recovery();
      result = STEP_TIMEOUT;
      send_nak(rx_timeout_);
      --attempts;
      continue;
    }
    buffer_.raw_insert(0, len);
    // A CRC flag is honoured whatever this side's own mode. Length 2 is
    // the CRC of an empty payload; a length below 2 cannot hold a CRC.
    if (header[4] & D2UD_HDR_CRC) {
      bool ok = len >= 2;
      if (ok) {
        const unsigned char* p = buffer_.raw();
        unsigned want = static_cast<unsigned>(p[len - 2]) << 8 | p[len - 1];
        unsigned have =
            static_cast<unsigned>(utils::CRC16(p, static_cast<unsigned int>(len - 2))) & 0xFFFF;
        ok = want == have;
      }
      if (!ok) {
        buffer_.clear();
        recovery();
        result = STEP_CRC;
        send_nak(rx_timeout_);
        --attempts;
        continue;
      }
      buffer_.resize(len - 2);
    }
    unsigned char previous = sequence_;
    sequence_ = header.sequence();
    send_ack(rx_timeout_);
    if (header.sequence() != previous) return STEP_OK;
    buffer_.clear();
    recovery();
    result = STEP_REPEAT;
    --attempts;
  }
  return result;
}

void Transport_D2UD_impl2::send_control(unsigned char type, unsigned char seq, int t) {
  D2UD_Header h;
  h[0] = type;
  h.set_sessionid(session_);
  h[1] |= 1;
  h[4] = seq;
  h.set_lrc();
  link_->Send(h.data(), D2UD_HEADER_SIZE, t);
}

void Transport_D2UD_impl2::send_ack(int t) { send_control(D2UD_ACK, sequence_, t); }
void Transport_D2UD_impl2::send_nak(int t) { send_control(D2UD_NAK, 0, t); }
void Transport_D2UD_impl2::send_fin(int t) { send_control(D2UD_FIN, 0, t); }

void Transport_D2UD_impl2::send_handshake(unsigned char type, int t) {
  unsigned char session = 0;
  if (type == D2UD_CONNECT_REP) {
    ++g2_session_id;
    session = g2_session_id & 0x0F;
  }
  session_ = session;
  sequence_ = 0;
  D2UD_Header h;
  h[0] = type;
  h.set_sessionid(session);
  h[1] |= 1;
  h.set_length(max_frame_);
  h.set_lrc();
  link_->Send(h.data(), D2UD_HEADER_SIZE, t);
}

int Transport_D2UD_impl2::note_failure(int r) {
  if (r == STEP_FIN)
    flags_ |= F_FATAL | F_FIN;
  else if (r == STEP_TIMEOUT || r == STEP_UNEXPECTED || r == STEP_CRC || r == STEP_REPEAT ||
           r == STEP_NO_ROOM)
    flags_ |= F_RECOVERABLE;
  else
    flags_ |= F_FATAL;
  return STEP_FAILED;
}

int Transport_D2UD_impl2::xmit_transmission() {
  D2UD_Header h;
  int r = write_frame(h);
  if (r == STEP_OK) return STEP_OK;
  return note_failure(r);
}

int Transport_D2UD_impl2::xmit_reception() {
  D2UD_Header h;
  int r = read_frame(h);
  if (r == STEP_OK) {
    if (h[4] & D2UD_HDR_LAST) flags_ |= F_END;
    return STEP_OK;
  }
  return note_failure(r);
}

void Transport_D2UD_impl2::clear_transport() {
  link_->ClearReceiveBuffer();
  buffer_.clear();
}

void Transport_D2UD_impl2::disconnect_transport() {
  if (link_->GetLinkStatus() == LINK_CONNECTED) {
    send_fin(0);
    link_->Disconnect();
  }
  state_ = D2UD_NOT_CONNECTED;
}

// ---------------------------------------------------------------- session

bool Transport_D2UD_impl2::frame_size_usable(size_t n, const char* where) {
  if (n >= D2UD_MIN_FRAME) return true;
  tracelog::Error("Transport_D2UD: %s: frame size too small: %" PRIu32, where,
                  static_cast<uint32_t>(n));
  return false;
}

int Transport_D2UD_impl2::Connect() {
  if (state_ != D2UD_NOT_CONNECTED) return D2UD_ERR_HANDSHAKE;
  if (link_->Connect() != 0) return D2UD_ERR_LINK;
  max_frame_ = std::min<size_t>(max_frame_, link_->GetMaxPacketSize());
  if (!frame_size_usable(max_frame_, "Connect")) {
    link_->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  buffer_.realloc(max_frame_);
  link_->ClearSendBuffer();
  link_->ClearReceiveBuffer();
  send_handshake(D2UD_CONNECT_REQ, -1);

  // One wait for the reply, whatever comes before it.
  D2UD_Header h;
  discarded_ = 0;
  begin_waits(-1);
  for (;;) {
    if (wait_header(h) != STEP_OK) {
      link_->Disconnect();
      return D2UD_ERR_HANDSHAKE;
    }
    if (h.type() == D2UD_CONNECT_REP) break;
    discarded_ += D2UD_HEADER_SIZE;
  }
  if (!frame_size_usable(h.length(), "Connect")) {
    link_->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  sequence_ = 0;
  session_ = h.session();
  max_frame_ = std::min<size_t>(max_frame_, h.length());
  buffer_.realloc(max_frame_);
  send_ack(-1);
  state_ = D2UD_CONNECTED;
  return 0;
}

int Transport_D2UD_impl2::Accept(bool keep) {
  if (state_ != D2UD_NOT_CONNECTED) return D2UD_ERR_HANDSHAKE;
  if (link_->Connect() != 0) return D2UD_ERR_LINK;
  max_frame_ = std::min<size_t>(max_frame_, link_->GetMaxPacketSize());
  if (!frame_size_usable(max_frame_, "Accept")) {
    if (!keep) link_->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  buffer_.realloc(max_frame_);

  // One wait for the request, whatever comes before it.
  D2UD_Header h;
  discarded_ = 0;
  begin_waits(-1);
  for (;;) {
    if (wait_header(h) != STEP_OK) {
      if (!keep) link_->Disconnect();
      return D2UD_ERR_HANDSHAKE;
    }
    if (h.type() == D2UD_ABORT) return D2UD_ERR_ABORTED;
    if (h.type() == D2UD_CONNECT_REQ) break;
    discarded_ += D2UD_HEADER_SIZE;
  }
  if (!frame_size_usable(h.length(), "Accept")) {
    if (!keep) link_->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  max_frame_ = std::min<size_t>(max_frame_, h.length());
  buffer_.realloc(max_frame_);
  send_handshake(D2UD_CONNECT_REP, -1);

  discarded_ = 0;
  begin_wait();
  if (wait_header(h) == STEP_OK && h.type() == D2UD_ACK) {
    state_ = D2UD_CONNECTED;
    keep_link_ = keep;
    return 0;
  }
  if (!keep) link_->Disconnect();
  return D2UD_ERR_HANDSHAKE;
}

int Transport_D2UD_impl2::Disconnect() {
  if (state_ == D2UD_CONNECTED) disconnect_transport();
  return 0;
}

// ---------------------------------------------------------------- messages

size_t Transport_D2UD_impl2::chunk_size() const {
  size_t chunk = max_frame_ - D2UD_HEADER_SIZE;
  if (chunk > 2 && crc_ == D2UD_CRC_16) chunk = max_frame_ - D2UD_HEADER_SIZE - 2;
  return chunk;
}

size_t Transport_D2UD_impl2::Send(const unsigned char* data, size_t n, int t,
                                  unsigned char* flags) {
  unsigned char local = D2UD_FLAG_LAST;
  if (flags == nullptr) flags = &local;
  if (state_ != D2UD_CONNECTED) {
    *flags |= D2UD_FLAG_FATAL;
    return 0;
  }
  if (data == nullptr) return 0;
  const size_t chunk = chunk_size();
  tx_timeout_ = t;
  begin_send(t);
  flags_ = 0;
  size_t sent = 0;
  while (sent < n) {
    const size_t k = std::min(chunk, n - sent);
    buffer_.clear();
    buffer_.insert(D2UD_HEADER_SIZE, data + sent, k);
    if (sent + k == n && (*flags & D2UD_FLAG_LAST)) flags_ |= F_END;
    if (xmit_transmission() != STEP_OK) {
      apply_failure(flags);
      return sent;
    }
    buffer_.clear();
    sent += k;
    payload_ += k;
  }
  return n;
}

size_t Transport_D2UD_impl2::SendT(G2Reader& source, int t, unsigned char* flags) {
  unsigned char local = D2UD_FLAG_LAST;
  if (flags == nullptr) flags = &local;
  if (state_ != D2UD_CONNECTED) {
    *flags |= D2UD_FLAG_FATAL;
    return 0;
  }
  const size_t chunk = chunk_size();
  tx_timeout_ = t;
  begin_send(t);
  flags_ = 0;
  size_t sent = 0;
  for (;;) {
    buffer_.clear();
    size_t got = std::min(chunk, source(buffer_.raw() + D2UD_HEADER_SIZE, chunk));
    buffer_.raw_insert(D2UD_HEADER_SIZE, got);
    const bool last = got < chunk;
    if (last) flags_ |= F_END;
    if (xmit_transmission() != STEP_OK) {
      clear_transport();
      if (flags_ & F_FATAL) {
        *flags |= D2UD_FLAG_FATAL;
        disconnect_transport();
      } else {
        *flags |= D2UD_FLAG_RETRY;
      }
      flags_ = 0;
      return sent;
    }
    buffer_.clear();
    sent += got;
    payload_ += got;
    if (last) return sent;
  }
}

void Transport_D2UD_impl2::apply_failure(unsigned char* flags) {
  if (flags_ & F_FIN) {
    *flags |= D2UD_FLAG_FIN;
    state_ = D2UD_NOT_CONNECTED;
    if (!keep_link_) {
      disconnect_transport();
      clear_transport();
    }
  } else if (flags_ & F_FATAL) {
    *flags |= D2UD_FLAG_FATAL;
    disconnect_transport();
    clear_transport();
  } else {
    *flags |= D2UD_FLAG_RETRY;
    clear_transport();
  }
  flags_ = 0;
}

size_t Transport_D2UD_impl2::Receive(unsigned char* buf, size_t n, int t, unsigned char* flags) {
  WriterBuffer sink(buf, n);
  // Without a flags byte the caller cannot read on: a frame that cannot fit
  // ends the receive at its header.
  return receive_message(sink, t, flags, flags == nullptr ? n : SIZE_MAX);
}

size_t Transport_D2UD_impl2::ReceiveT(G2Writer& sink, int t, unsigned char* flags) {
  return receive_message(sink, t, flags, SIZE_MAX);
}

size_t Transport_D2UD_impl2::receive_message(G2Writer& sink, int t, unsigned char* flags,
                                             size_t whole) {
  unsigned char local = 0;
  if (flags == nullptr) flags = &local;
  *flags = 0;
  if (state_ != D2UD_CONNECTED) {
    *flags = D2UD_FLAG_FATAL;
    return 0;
  }
  rx_timeout_ = t;
  begin_waits(t);
  size_t received = 0;
  for (;;) {
    if (!buffer_.empty()) {
      const size_t offered = buffer_.size();
      const size_t taken = std::min(offered, sink(buffer_.begin(), offered));
      buffer_.pop_front(nullptr, taken);
      received += taken;
      if (taken < offered) return received;
    }
    if (flags_ & F_END) {
      *flags |= D2UD_FLAG_LAST;
      flags_ = 0;
      return received;
    }
    room_ = whole == SIZE_MAX ? SIZE_MAX : whole - received;
    if (xmit_reception() != STEP_OK) {
      apply_failure(flags);
      return received;
    }
  }
}

}  // namespace pos_net
