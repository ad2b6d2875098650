/*
 * Plays one side of a framed link over an Endpoint. Every frame starts with a header whose sixth
 * byte is the XOR of the first five; data frames carry a four-bit sequence and may end in a
 * CRC-16. Accept must run first: it waits for a connect frame, agrees on a frame size, replies,
 * waits for an ack and resets the sequence that Send and Receive then share. Send cuts a message
 * into frames and rewrites each one up to three times on NAK. Receive joins frames until one is
 * marked last, acknowledging each, dropping repeats and answering a bad CRC with NAK.
 */
#include "tools/tillterm/d2ud.h"

#include <algorithm>
#include <chrono>

namespace tillterm {
namespace {

using Clock = std::chrono::steady_clock;
// The number of times Send writes one data frame before it gives up with kRefused.
const int kAttempts = 3;

// Any Io value not listed here becomes kBad.
D2ud FromIo(Io io) {
  switch (io) {
    case Io::kOk:
      return D2ud::kOk;
    case Io::kTimeout:
      return D2ud::kTimeout;
    case Io::kClosed:
      return D2ud::kClosed;
    case Io::kInterrupted:
      return D2ud::kInterrupted;
  }
  return D2ud::kBad;
}

// Floored at 0, so a deadline that has passed becomes a zero wait rather than a negative one.
int Left(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

unsigned char Byte(std::string const& s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Byte 0 must lie between 0x80 and 0x87, and byte 5 must be the XOR of bytes 0 to 4. For example,
// 81 11 00 05 02 needs 0x97 in byte 5.
bool ValidHeader(std::string const& h) {
  return (Byte(h, 0) & 0xF8) == 0x80 &&
         (Byte(h, 0) ^ Byte(h, 1) ^ Byte(h, 2) ^ Byte(h, 3) ^ Byte(h, 4)) == Byte(h, 5);
}

// Big-endian length from bytes 2 and 3: 0x01 0x2C gives 300.
uint16_t Length(std::string const& h) {
  return static_cast<uint16_t>(Byte(h, 2) << 8 | Byte(h, 3));
}

}  // namespace

const char* D2udText(D2ud r) {
  switch (r) {
    case D2ud::kOk:
      return "ok";
    case D2ud::kTimeout:
      return "time-out";
    case D2ud::kClosed:
      return "connection closed";
    case D2ud::kFin:
      return "FIN";
    case D2ud::kRefused:
      return "frame refused three times";
    case D2ud::kBad:
      return "unexpected frame";
    case D2ud::kInterrupted:
      return "interrupted";
  }
  return "?";
}

// CRC-16 with polynomial 0x1021, start value 0xFFFF, most significant bit first and no final XOR
// (the CCITT-FALSE form). The text "123456789" gives 0x29B1.
uint16_t Crc16(std::string const& bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Byte 1 holds the session in its high nibble and 1 in its low nibble, so session 3 gives 0x31.
// The length is written big-endian, and the check byte is computed last, over the bytes already
// set.
std::string Header(unsigned char type, uint8_t session, uint16_t length, unsigned char byte4) {
  std::string h(frame::kHeader, '\0');
  h[0] = static_cast<char>(type);
  h[1] = static_cast<char>((session & 0x0F) << 4 | 1);
  h[2] = static_cast<char>(length >> 8);
  h[3] = static_cast<char>(length & 0xFF);
  h[4] = static_cast<char>(byte4);
  h[5] = static_cast<char>(Byte(h, 0) ^ Byte(h, 1) ^ Byte(h, 2) ^ Byte(h, 3) ^ Byte(h, 4));
  return h;
}

D2udPeer::D2udPeer(Endpoint& endpoint, D2udOptions const& options)
    : endpoint_(endpoint), options_(options), agreed_frame_(options.max_frame) {}

// Reads one full header with the whole timeout. While the bytes do not form a valid header, it
// drops the first byte and reads one more, so noise in front of a frame is skipped one byte at a
// time within the same deadline.
D2ud D2udPeer::ReadHeader(std::string* header, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string h(frame::kHeader, '\0');
  size_t got = 0;
  Io io = endpoint_.Read(&h[0], h.size(), timeout_ms, &got);
  if (io != Io::kOk) return FromIo(io);
  while (!ValidHeader(h)) {
    h.erase(0, 1);
    char c = 0;
    io = endpoint_.Read(&c, 1, Left(deadline), &got);
    if (io != Io::kOk) return FromIo(io);
    h.push_back(c);
  }
  *header = h;
  return D2ud::kOk;
}

// A frame that is only a header, with length 0 and a fixed write limit of 1000 ms.
D2ud D2udPeer::SendControl(unsigned char type, unsigned char byte4) {
  std::string h = Header(type, options_.session, 0, byte4);
  return FromIo(endpoint_.Write(h.data(), h.size(), 1000));
}

// Frames other than connect are skipped until the deadline, and the whole handshake shares that
// one deadline.
D2ud D2udPeer::Accept(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  sequence_ = 0;
  std::string h;
  for (;;) {
    D2ud r = ReadHeader(&h, Left(deadline));
    if (r != D2ud::kOk) return r;
    if (Byte(h, 0) == frame::kConnect) break;
  }
  // The smaller of our maximum and the length the peer asked for. With an option of 1024 and a
  // request of 512, frames are 512 bytes.
  agreed_frame_ = std::min<size_t>(options_.max_frame, Length(h));
  // A frame must hold the header, two CRC bytes and at least one payload byte, so Send's chunk
  // size stays above zero.
  if (agreed_frame_ < frame::kHeader + 3) return D2ud::kBad;
  std::string reply =
      Header(frame::kConnectReply, options_.session, static_cast<uint16_t>(agreed_frame_), 0);
  D2ud r = FromIo(endpoint_.Write(reply.data(), reply.size(), Left(deadline)));
  if (r != D2ud::kOk) return r;
  r = ReadHeader(&h, Left(deadline));
  if (r != D2ud::kOk) return r;
  // The third step of the handshake: any frame but an ack fails the connection.
  return Byte(h, 0) == frame::kAck ? D2ud::kOk : D2ud::kBad;
}

D2ud D2udPeer::Send(std::string const& message, int timeout_ms) {
  // Payload per frame: the agreed size less the header and, with CRC, two more bytes. An agreed
  // size of 64 with CRC leaves 64 minus the header minus 2.
  const size_t chunk = agreed_frame_ - frame::kHeader - (options_.crc ? 2 : 0);
  size_t pos = 0;
  // do-while, so an empty message still goes out as one frame marked last.
  do {
    std::string payload = message.substr(pos, chunk);
    pos += payload.size();
    const bool last = pos >= message.size();
    // The sequence advances before each frame, so the first frame after Accept carries 1. After 15
    // it wraps to 0.
    sequence_ = (sequence_ + 1) & 0x0F;
    unsigned char byte4 = static_cast<unsigned char>(sequence_ | (last ? frame::kLast : 0) |
                                                     (options_.crc ? frame::kCrc : 0));
    std::string body = payload;
    if (options_.crc) {
      uint16_t crc = Crc16(payload);
      body.push_back(static_cast<char>(crc >> 8));
      body.push_back(static_cast<char>(crc & 0xFF));
    }
    std::string f =
        Header(frame::kData, options_.session, static_cast<uint16_t>(body.size()), byte4) + body;
    bool acked = false;
    // A NAK breaks out to write the frame again. An ack for another sequence is passed over and
    // the next header is read. FIN or any other frame type ends the send at once. timeout_ms
    // applies to each write and read on its own.
    for (int attempt = 0; attempt < kAttempts && !acked; ++attempt) {
      D2ud r = FromIo(endpoint_.Write(f.data(), f.size(), timeout_ms));
      if (r != D2ud::kOk) return r;
      for (;;) {
        std::string h;
        r = ReadHeader(&h, timeout_ms);
        if (r != D2ud::kOk) return r;
        const unsigned char type = Byte(h, 0);
        if (type == frame::kNak) break;
        if (type == frame::kFin) return D2ud::kFin;
        if (type != frame::kAck) return D2ud::kBad;
        if ((Byte(h, 4) & 0x0F) == sequence_) {
          acked = true;
          break;
        }
      }
    }
    if (!acked) return D2ud::kRefused;
  } while (pos < message.size());
  return D2ud::kOk;
}

D2ud D2udPeer::Receive(std::string* message, int timeout_ms) {
  message->clear();
  for (;;) {
    std::string h;
    D2ud r = ReadHeader(&h, timeout_ms);
    if (r != D2ud::kOk) return r;
    const unsigned char type = Byte(h, 0);
    if (type == frame::kFin) return D2ud::kFin;
    if (type == frame::kConnect) return D2ud::kBad;
    if (type != frame::kData) continue;
    std::string body(Length(h), '\0');
    size_t got = 0;
    // The body is read even for another session's frame, so the stream stays aligned on the next
    // header.
    if (!body.empty()) {
      r = FromIo(endpoint_.Read(&body[0], body.size(), timeout_ms, &got));
      if (r != D2ud::kOk) return r;
    }
    if ((Byte(h, 1) >> 4) != (options_.session & 0x0F)) continue;
    // The CRC is checked only when the flag is set and the body has more than two bytes. A failed
    // check sends NAK and waits for the frame again.
    if ((Byte(h, 4) & frame::kCrc) && body.size() > 2) {
      uint16_t sent =
          static_cast<uint16_t>(Byte(body, body.size() - 2) << 8 | Byte(body, body.size() - 1));
      body.resize(body.size() - 2);
      if (Crc16(body) != sent) {
        ++naks_sent_;
        SendControl(frame::kNak, 0);
        continue;
      }
    }
    const uint8_t seq = Byte(h, 4) & 0x0F;
    // A frame with the same sequence as the last one accepted is a resend. It is still
    // acknowledged, so the peer stops sending it, but its body is not added again.
    const bool repeat = seq == sequence_;
    sequence_ = seq;
    SendControl(frame::kAck, seq);
    if (repeat) {
      ++repeats_dropped_;
      continue;
    }
    message->append(body);
    if (Byte(h, 4) & frame::kLast) return D2ud::kOk;
  }
}

void D2udPeer::SendFin() { SendControl(frame::kFin, 0); }

D2ud D2udPeer::SendBytes(std::string const& bytes, int timeout_ms) {
  return FromIo(endpoint_.Write(bytes.data(), bytes.size(), timeout_ms));
}

}  // namespace tillterm
