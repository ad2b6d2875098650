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

// How long a receive given a negative time-out (the link's default, which
// the transport cannot see) waits for payload: 15 s, the engine's own default.
constexpr int kDefaultPayloadWait_10ms = 1500;

// Milliseconds a receive may go without payload.
unsigned long long payload_wait_ms(int timeout_10ms) {
  return 10ull * static_cast<unsigned>(timeout_10ms < 0 ? kDefaultPayloadWait_10ms : timeout_10ms);
}

int32_t as_i32(long long v) { return static_cast<int32_t>(v); }

// Fills a caller's buffer with what fits; a null buffer discards.
class WriterBuffer : public G2Writer {
 public:
  WriterBuffer(unsigned char* buf, size_t room) : m_buf(buf), m_room(room) {}
  size_t operator()(const void* src, size_t n) override {
    const size_t k = std::min(n, m_room);
    if (m_buf != nullptr && k != 0) {
      std::memcpy(m_buf, src, k);
      m_buf += k;
    }
    m_room -= k;
    return k;
  }

 private:
  unsigned char* m_buf;
  size_t m_room;
};

}  // namespace

Transport_D2UD_impl2::Transport_D2UD_impl2(INet_Link& link, unsigned short max_frame, D2UD_CRC crc)
    : m_flags(0),
      m_retries(3),
      m_crc(static_cast<unsigned char>(crc)),
      m_sequence(0),
      m_session(0),
      m_buffer(),
      m_link(&link),
      m_max_frame(std::max<size_t>(max_frame, 128)),
      m_rx_timeout(1500),
      m_tx_timeout(1500),
      m_keep_link(false),
      m_state(1),
      m_discarded(0) {}

Transport_D2UD_impl2::~Transport_D2UD_impl2() { Disconnect(); }

// ---------------------------------------------------------------- frames

int Transport_D2UD_impl2::discard_limit_reached() {
  tracelog::Error("Transport_D2UD: wait_header: no valid frame in %" PRIu32 " bytes",
                  static_cast<uint32_t>(m_discarded));
  return -2;
}

int Transport_D2UD_impl2::wait_header(int t, D2UD_Header& header) {
  unsigned char w[D2UD_HEADER_SIZE];
  if (m_discarded >= kDiscardLimit) return discard_limit_reached();
  int got = m_link->Receive(w, sizeof w, t);
  if (got != static_cast<int>(sizeof w)) return m_link->IsFatal() ? -1 : -2;
  for (;;) {
    std::copy(w, w + D2UD_HEADER_SIZE, header.data());
    if (header.valid()) return 0;
    if (m_discarded >= kDiscardLimit) return discard_limit_reached();
    std::copy(w + 1, w + D2UD_HEADER_SIZE, w);
    ++m_discarded;
    got = m_link->Receive(w + D2UD_HEADER_SIZE - 1, 1, t);
    if (got != 1) return m_link->IsFatal() ? -1 : -2;
  }
}

void Transport_D2UD_impl2::skip_frame(D2UD_Header const& header) {
  m_discarded += D2UD_HEADER_SIZE;
  if (header.type() == D2UD_DATA) {
    size_t n = std::min<size_t>(header.length(), m_buffer.capacity());
    if (n > 0) {
      int got = m_link->Receive(m_buffer.raw(), n, 0);
      if (got > 0) m_discarded += static_cast<size_t>(got);
    }
  }
  m_buffer.clear();
}

int Transport_D2UD_impl2::prepare_frame(D2UD_Header& header) {
  header[0] = D2UD_DATA;
  if (m_crc == D2UD_CRC_16) {
    header[4] |= D2UD_HDR_CRC;
    size_t payload = m_buffer.size() - D2UD_HEADER_SIZE;
    if (m_buffer.size() + 2 > m_buffer.capacity()) return -5;
    unsigned c = static_cast<unsigned>(
        utils::CRC16(m_buffer.raw() + D2UD_HEADER_SIZE, static_cast<unsigned int>(payload)));
    unsigned char* e = m_buffer.end();
    e[0] = static_cast<unsigned char>(c >> 8);
    e[1] = static_cast<unsigned char>(c);
    m_buffer.resize(m_buffer.size() + 2);
  }
  m_sequence = static_cast<unsigned char>((m_sequence + 1) & 0x0F);
  header.set_sessionid(m_session);
  header[4] |= m_sequence;
  header[1] |= 1;
  if (m_buffer.size() > kMaxWholeFrame) return -5;
  header.set_length(m_buffer.size() - D2UD_HEADER_SIZE);
  if (m_flags & F_END) {
    header[4] |= D2UD_HDR_LAST;
    m_flags &= static_cast<unsigned char>(~F_END);
  }
  header.set_lrc();
  m_buffer.insert(0, header.data(), D2UD_HEADER_SIZE);
  return 0;
}

int Transport_D2UD_impl2::write_frame(D2UD_Header& header) {
  int attempts = m_retries;
  int r = prepare_frame(header);
  if (r != 0) return r;
  const size_t frame = m_buffer.size();
  for (;;) {
    int sent = m_link->Send(m_buffer.raw(), frame, m_tx_timeout);
    if (sent != static_cast<int>(frame)) {
      tracelog::Error("Transport_D2UD: write_frame: Send length fail: %" PRId32 "!=%" PRId32,
                      as_i32(sent), as_i32(static_cast<long long>(frame)));
      return -1;
    }
    for (int i = 0; i < attempts; ++i) {
      D2UD_Header answer;
      m_discarded = 0;
      r = wait_header(m_tx_timeout, answer);
      if (r != 0) return r;
      if (answer.type() == D2UD_NAK) break;
      if (answer.type() == D2UD_FIN) return -4;
      if (answer.type() != D2UD_ACK) return -3;
      if (answer.sequence() == header.sequence()) return 0;
    }
    --attempts;
    if (attempts > 0 && !m_link->IsFatal()) continue;
    tracelog::Error("Transport_D2UD: write_frame: Send length fail");
    return -1;
  }
}

int Transport_D2UD_impl2::wait_frame(D2UD_Header& header) {
  m_discarded = 0;
  for (;;) {
    int r = wait_header(m_rx_timeout, header);
    if (r != 0) return r;
    if (header.session() == m_session) {
      if (header.type() == D2UD_DATA) return 0;
      if (header.type() == D2UD_FIN) {
        m_link->Disconnect();
        return -4;
      }
    }
    skip_frame(header);
  }
}

int Transport_D2UD_impl2::read_frame(D2UD_Header& header) {
  int attempts = m_retries;
  int result = -1;
  while (attempts > 0) {
    int r = wait_frame(header);
    if (r != 0) return r;
    const size_t len = header.length();
    if (len > m_buffer.capacity()) m_buffer.realloc(len);
    m_buffer.clear();
    int got = len > 0 ? m_link->Receive(m_buffer.raw(), len, m_rx_timeout) : 0;
    if (got != static_cast<int>(len)) {
      if (m_link->IsFatal()) {
        tracelog::Error("Transport_D2UD: read_frame: Receive length fail: %" PRId32 "!=%" PRId32,
                        as_i32(got), as_i32(static_cast<long long>(len)));
        return -1;
      }
      result = -2;
      send_nak(m_rx_timeout);
      --attempts;
      continue;
    }
    m_buffer.raw_insert(0, len);
    // A CRC flag is honoured whatever this side's own mode. Length 2 is
    // the CRC of an empty payload; a length below 2 cannot hold a CRC.
    if (header[4] & D2UD_HDR_CRC) {
      bool ok = len >= 2;
      if (ok) {
        const unsigned char* p = m_buffer.raw();
        unsigned want = static_cast<unsigned>(p[len - 2]) << 8 | p[len - 1];
        unsigned have =
            static_cast<unsigned>(utils::CRC16(p, static_cast<unsigned int>(len - 2))) & 0xFFFF;
        ok = want == have;
      }
      if (!ok) {
        m_buffer.clear();
        result = -6;
        send_nak(m_rx_timeout);
        --attempts;
        continue;
      }
      m_buffer.resize(len - 2);
    }
    unsigned char previous = m_sequence;
    m_sequence = header.sequence();
    send_ack(m_rx_timeout);
    if (header.sequence() != previous) return 0;
    m_buffer.clear();
    result = -7;
    --attempts;
  }
  return result;
}

void Transport_D2UD_impl2::send_control(unsigned char type, unsigned char seq, int t) {
  D2UD_Header h;
  h[0] = type;
  h.set_sessionid(m_session);
  h[1] |= 1;
  h[4] = seq;
  h.set_lrc();
  m_link->Send(h.data(), D2UD_HEADER_SIZE, t);
}

void Transport_D2UD_impl2::send_ack(int t) { send_control(D2UD_ACK, m_sequence, t); }
void Transport_D2UD_impl2::send_nak(int t) { send_control(D2UD_NAK, 0, t); }
void Transport_D2UD_impl2::send_fin(int t) { send_control(D2UD_FIN, 0, t); }

void Transport_D2UD_impl2::send_handshake(unsigned char type, int t) {
  unsigned char session = 0;
  if (type == D2UD_CONNECT_REP) {
    ++g2_session_id;
    session = g2_session_id & 0x0F;
  }
  m_session = session;
  m_sequence = 0;
  D2UD_Header h;
  h[0] = type;
  h.set_sessionid(session);
  h[1] |= 1;
  h.set_length(m_max_frame);
  h.set_lrc();
  m_link->Send(h.data(), D2UD_HEADER_SIZE, t);
}

int Transport_D2UD_impl2::note_failure(int r) {
  if (r == -4)
    m_flags |= F_FATAL | F_FIN;
  else if (r == -2 || r == -3 || r == -6 || r == -7)
    m_flags |= F_RECOVERABLE;
  else
    m_flags |= F_FATAL;
  return -1;
}

int Transport_D2UD_impl2::xmit_transmission() {
  D2UD_Header h;
  int r = write_frame(h);
  if (r == 0) return 0;
  return note_failure(r);
}

int Transport_D2UD_impl2::xmit_reception() {
  D2UD_Header h;
  int r = read_frame(h);
  if (r == 0) {
    if (h[4] & D2UD_HDR_LAST) m_flags |= F_END;
    return 0;
  }
  return note_failure(r);
}

void Transport_D2UD_impl2::clear_transport() {
  m_link->ClearReceiveBuffer();
  m_buffer.clear();
}

void Transport_D2UD_impl2::disconnect_transport() {
  if (m_link->GetLinkStatus() == LINK_CONNECTED) {
    send_fin(0);
    m_link->Disconnect();
  }
  m_state = 1;
}

// ---------------------------------------------------------------- session

bool Transport_D2UD_impl2::frame_size_usable(size_t n, const char* where) {
  if (n >= D2UD_MIN_FRAME) return true;
  tracelog::Error("Transport_D2UD: %s: frame size too small: %" PRIu32, where,
                  static_cast<uint32_t>(n));
  return false;
}

int Transport_D2UD_impl2::Connect() {
  if (m_state != 1) return D2UD_ERR_HANDSHAKE;
  if (m_link->Connect() != 0) return D2UD_ERR_LINK;
  m_max_frame = std::min<size_t>(m_max_frame, m_link->GetMaxPacketSize());
  if (!frame_size_usable(m_max_frame, "Connect")) {
    m_link->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  m_buffer.realloc(m_max_frame);
  m_link->ClearSendBuffer();
  m_link->ClearReceiveBuffer();
  send_handshake(D2UD_CONNECT_REQ, -1);

  D2UD_Header h;
  m_discarded = 0;
  for (;;) {
    if (wait_header(-1, h) != 0) {
      m_link->Disconnect();
      return D2UD_ERR_HANDSHAKE;
    }
    if (h.type() == D2UD_CONNECT_REP) break;
    m_discarded += D2UD_HEADER_SIZE;
  }
  if (!frame_size_usable(h.length(), "Connect")) {
    m_link->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  m_sequence = 0;
  m_session = h.session();
  m_max_frame = std::min<size_t>(m_max_frame, h.length());
  m_buffer.realloc(m_max_frame);
  send_ack(-1);
  m_state = 0;
  return 0;
}

int Transport_D2UD_impl2::Accept(bool keep) {
  if (m_state != 1) return D2UD_ERR_HANDSHAKE;
  if (m_link->Connect() != 0) return D2UD_ERR_LINK;
  m_max_frame = std::min<size_t>(m_max_frame, m_link->GetMaxPacketSize());
  if (!frame_size_usable(m_max_frame, "Accept")) {
    if (!keep) m_link->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  m_buffer.realloc(m_max_frame);

  D2UD_Header h;
  m_discarded = 0;
  for (;;) {
    if (wait_header(-1, h) != 0) {
      if (!keep) m_link->Disconnect();
      return D2UD_ERR_HANDSHAKE;
    }
    if (h.type() == D2UD_ABORT) return D2UD_ERR_ABORTED;
    if (h.type() == D2UD_CONNECT_REQ) break;
    m_discarded += D2UD_HEADER_SIZE;
  }
  if (!frame_size_usable(h.length(), "Accept")) {
    if (!keep) m_link->Disconnect();
    return D2UD_ERR_HANDSHAKE;
  }
  m_max_frame = std::min<size_t>(m_max_frame, h.length());
  m_buffer.realloc(m_max_frame);
  send_handshake(D2UD_CONNECT_REP, -1);

  m_discarded = 0;
  if (wait_header(-1, h) == 0 && h.type() == D2UD_ACK) {
    m_state = 0;
    m_keep_link = keep;
    return 0;
  }
  if (!keep) m_link->Disconnect();
  return D2UD_ERR_HANDSHAKE;
}

int Transport_D2UD_impl2::Disconnect() {
  if (m_state == 0) disconnect_transport();
  return 0;
}

// ---------------------------------------------------------------- messages

size_t Transport_D2UD_impl2::chunk_size() const {
  size_t chunk = m_max_frame - D2UD_HEADER_SIZE;
  if (chunk > 2 && m_crc == D2UD_CRC_16) chunk = m_max_frame - D2UD_HEADER_SIZE - 2;
  return chunk;
}

size_t Transport_D2UD_impl2::Send(const unsigned char* data, size_t n, int t,
                                  unsigned char* flags) {
  unsigned char local = D2UD_FLAG_LAST;
  if (flags == nullptr) flags = &local;
  if (m_state != 0) {
    *flags |= D2UD_FLAG_FATAL;
    return 0;
  }
  if (data == nullptr) return 0;
  const size_t chunk = chunk_size();
  m_tx_timeout = t;
  m_flags = 0;
  size_t sent = 0;
  while (sent < n) {
    const size_t k = std::min(chunk, n - sent);
    m_buffer.clear();
    m_buffer.insert(D2UD_HEADER_SIZE, data + sent, k);
    if (sent + k == n && (*flags & D2UD_FLAG_LAST)) m_flags |= F_END;
    if (xmit_transmission() != 0) {
      apply_failure(flags);
      return sent;
    }
    m_buffer.clear();
    sent += k;
  }
  return n;
}

size_t Transport_D2UD_impl2::SendT(G2Reader& source, int t, unsigned char* flags) {
  unsigned char local = D2UD_FLAG_LAST;
  if (flags == nullptr) flags = &local;
  if (m_state != 0) {
    *flags |= D2UD_FLAG_FATAL;
    return 0;
  }
  const size_t chunk = chunk_size();
  m_tx_timeout = t;
  m_flags = 0;
  size_t sent = 0;
  for (;;) {
    m_buffer.clear();
    size_t got = std::min(chunk, source(m_buffer.raw() + D2UD_HEADER_SIZE, chunk));
    m_buffer.raw_insert(D2UD_HEADER_SIZE, got);
    const bool last = got < chunk;
    if (last) m_flags |= F_END;
    if (xmit_transmission() != 0) {
      clear_transport();
      if (m_flags & F_FATAL) {
        *flags |= D2UD_FLAG_FATAL;
        disconnect_transport();
      } else {
        *flags |= D2UD_FLAG_RETRY;
      }
      m_flags = 0;
      return sent;
    }
    m_buffer.clear();
    sent += got;
    if (last) return sent;
  }
}

void Transport_D2UD_impl2::apply_failure(unsigned char* flags) {
  if (m_flags & F_FIN) {
    *flags |= D2UD_FLAG_FIN;
    m_state = 1;
    if (!m_keep_link) {
      disconnect_transport();
      clear_transport();
    }
  } else if (m_flags & F_FATAL) {
    *flags |= D2UD_FLAG_FATAL;
    disconnect_transport();
    clear_transport();
  } else {
    *flags |= D2UD_FLAG_RETRY;
    clear_transport();
  }
  m_flags = 0;
}

size_t Transport_D2UD_impl2::Receive(unsigned char* buf, size_t n, int t, unsigned char* flags) {
  WriterBuffer sink(buf, n);
  return ReceiveT(sink, t, flags);
}

size_t Transport_D2UD_impl2::ReceiveT(G2Writer& sink, int t, unsigned char* flags) {
  unsigned char local = 0;
  if (flags == nullptr) flags = &local;
  *flags = 0;
  if (m_state != 0) {
    *flags = D2UD_FLAG_FATAL;
    return 0;
  }
  m_rx_timeout = t;
  size_t received = 0;
  // Frames without payload do not keep the receive alive: one that has
  // brought no payload for its time-out gives up as a time-out.
  const unsigned long long wait_ms = payload_wait_ms(t);
  unsigned long long last_payload = pl::GetTickCount();
  for (;;) {
    if (!m_buffer.empty()) {
      const size_t offered = m_buffer.size();
      const size_t taken = std::min(offered, sink(m_buffer.begin(), offered));
      m_buffer.pop_front(nullptr, taken);
      received += taken;
      if (taken < offered) return received;
    }
    if (m_flags & F_END) {
      *flags |= D2UD_FLAG_LAST;
      m_flags = 0;
      return received;
    }
    if (xmit_reception() != 0) {
      apply_failure(flags);
      return received;
    }
    if (!m_buffer.empty()) {
      last_payload = pl::GetTickCount();
    } else if (!(m_flags & F_END) && pl::GetTickElapsed(last_payload) >= wait_ms) {
      tracelog::Error("Transport_D2UD: Receive: no payload within %" PRIu64 " ms",
                      static_cast<uint64_t>(wait_ms));
      m_flags = F_RECOVERABLE;
      apply_failure(flags);
      return received;
    }
  }
}

}  // namespace pos_net
