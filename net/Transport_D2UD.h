// D2UD transport: the public face of the framed, acknowledged protocol to the
// terminal, with the data sources and sinks of its streaming operations.
#ifndef TILLGATE_NET_TRANSPORT_D2UD_H
#define TILLGATE_NET_TRANSPORT_D2UD_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/Net_Link.h"

namespace pos_net {

// CRC on the data frames this side sends.
enum D2UD_CRC {
  D2UD_CRC_NONE = 0,
  D2UD_CRC_16 = 1,
};

// Flags byte of Send/Receive and the streaming forms.
enum : unsigned char {
  D2UD_FLAG_LAST = 0x01,   // in (Send): the message ends with this call; out (Receive): it ended
  D2UD_FLAG_RETRY = 0x02,  // out: recoverable failure, still connected, input purged
  D2UD_FLAG_FATAL = 0x04,  // out: fatal failure or not connected; disconnected
  D2UD_FLAG_FIN = 0x10,    // out: the peer ended the session
};

// States of a transport (GetStatus).
enum : int {
  D2UD_CONNECTED = 0,
  D2UD_NOT_CONNECTED = 1,
};

// Connection results of Connect/Accept.
enum : int {
  D2UD_ERR_HANDSHAKE = -800,  // wrong state, or the handshake failed
  D2UD_ERR_LINK = -801,       // the link did not connect
  D2UD_ERR_ABORTED = -803,    // Accept received 0x87
};

// Data source: writes up to n bytes to dst and returns how many; fewer than n
// means the source is exhausted.
class G2Reader {
 public:
  virtual size_t operator()(void* dst, size_t n) = 0;
  virtual ~G2Reader() {}
};

// Data sink: takes up to n bytes and returns how many it accepted; fewer than
// n makes the transport stop with the rest kept.
class G2Writer {
 public:
  virtual size_t operator()(const void* src, size_t n) = 0;
  virtual ~G2Writer() {}
};

// Reads from a stream file (pl::file handle, may be null); owns and closes it.
class ReaderFile : public G2Reader {
 public:
  explicit ReaderFile(unsigned long* file) : file_(file) {}
  ~ReaderFile() override;
  size_t operator()(void* dst, size_t n) override;

 private:
  ReaderFile(ReaderFile const&) = delete;
  ReaderFile& operator=(ReaderFile const&) = delete;
  unsigned long* file_;
};

// Writes at most limit bytes in total to a stream file (may be null); owns
// and closes it.
class WriterFile : public G2Writer {
 public:
  WriterFile(uint64_t limit, unsigned long* file) : limit_(limit), written_(0), file_(file) {}
  ~WriterFile() override;
  size_t operator()(const void* src, size_t n) override;

 private:
  WriterFile(WriterFile const&) = delete;
  WriterFile& operator=(WriterFile const&) = delete;
  uint64_t limit_;
  uint64_t written_;
  unsigned long* file_;
};

// Reads a std::string or std::vector<unsigned char>; the container must
// outlive the reader.
template <class T>
class ReaderT : public G2Reader {
 public:
  explicit ReaderT(T const& data) : data_(&data), pos_(0) {}
  size_t operator()(void* dst, size_t n) override {
    size_t k = std::min(n, data_->size() - pos_);
    if (k > 0) std::memcpy(dst, data_->data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  T const* data_;
  size_t pos_;
};

// Appends at most limit bytes in total to a std::string or
// std::vector<unsigned char>; the container must outlive the writer.
template <class T>
class WriterT : public G2Writer {
 public:
  WriterT(uint64_t limit, T& out) : limit_(limit), count_(0), out_(&out) {}
  size_t operator()(const void* src, size_t n) override {
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, limit_ - count_));
    const unsigned char* p = static_cast<const unsigned char*>(src);
    out_->insert(out_->end(), p, p + k);
    count_ += k;
    return k;
  }

 private:
  uint64_t limit_;
  uint64_t count_;
  T* out_;
};

class Transport_D2UD_impl2;

// A D2UD session over a link (not owned; it must outlive the transport).
// Time-outs are in link units of 10 ms, -1 selects the link's default; a
// time-out given to a send or receive stays in force until the next one.
// Results of Send/Receive count payload bytes; failures are reported in the
// flags byte (D2UD_FLAG_*) only. Each wait for a header gets the time-out
// (the link's default for a negative one) from the end of the wait before
// it, bytes that form no frame included; the body of a frame may pause up
// to the time-out between bytes. Once a message has begun (the first byte
// of its first frame's header), its payload must keep up with 256 bytes a
// second after a grace of max(time-out, 10 s), plus one time-out for each of
// its first three frames refused with NAK or repeated, else the receive ends
// with D2UD_FLAG_RETRY. A send is held to the same floor from its start,
// counting the payload acknowledged and the frames answered with NAK. Used
// from one thread at a time.
class Transport_D2UD {
 public:
  // max_frame includes the 6-byte header and is raised to at least 128.
  Transport_D2UD(INet_Link& link, unsigned short max_frame, D2UD_CRC crc);
  // Sends a FIN and disconnects the link when connected.
  virtual ~Transport_D2UD();

  // Client handshake: 0, D2UD_ERR_HANDSHAKE or D2UD_ERR_LINK.
  int Connect();
  // Server handshake: 0, D2UD_ERR_HANDSHAKE, D2UD_ERR_LINK or D2UD_ERR_ABORTED.
  // keep: the link stays connected after a failed handshake or a FIN.
  int Accept(bool keep);
  // Always 0.
  int Disconnect();
  // D2UD_CONNECTED or D2UD_NOT_CONNECTED.
  int GetStatus() const;

  // Sends n bytes. flags in: D2UD_FLAG_LAST ends the message (a null flags
  // pointer means the same); out: failure bits are added.
  size_t Send(const void* data, size_t n, int timeout_10ms, unsigned char* flags);
  // Receives up to n bytes of the current message; flags is set to 0 first.
  // With a null flags pointer the message must fit in n bytes: a frame that
  // would go beyond them ends the receive at its header, unread, as a
  // recoverable failure.
  size_t Receive(void* buf, size_t n, int timeout_10ms, unsigned char* flags);

  // Sends one whole message pulled from source.
  size_t Send(G2Reader& source, int timeout_10ms);
  // Delivers the current message to sink until it ends or sink refuses.
  size_t Receive(G2Writer& sink, int timeout_10ms, unsigned char* flags);

  // T is std::string or std::vector<unsigned char>.
  template <class T>
  size_t SendT(T const& data, int timeout_10ms, unsigned char* flags) {
    ReaderT<T> source(data);
    return SendSource(source, timeout_10ms, flags);
  }
  // Appends at most max bytes of the current message to out.
  template <class T>
  size_t ReceiveT(T& out, size_t max, int timeout_10ms, unsigned char* flags) {
    WriterT<T> sink(max, out);
    return Receive(sink, timeout_10ms, flags);
  }

  // Sends the file's contents as one message (an unreadable file gives one
  // empty final frame); result: bytes sent.
  size_t SendFile(const char* path, int timeout_10ms);
  // Writes at most max_bytes of one message into path (created readable by
  // its owner only, or truncated); the rest stays for the next receive.
  // Result: bytes written.
  size_t ReceiveFile(const char* path, size_t max_bytes, int timeout_10ms, unsigned char* flags);

 private:
  Transport_D2UD(Transport_D2UD const&) = delete;
  Transport_D2UD& operator=(Transport_D2UD const&) = delete;

  size_t SendSource(G2Reader& source, int timeout_10ms, unsigned char* flags);

  std::unique_ptr<Transport_D2UD_impl2> impl_;
};

}  // namespace pos_net

#endif
