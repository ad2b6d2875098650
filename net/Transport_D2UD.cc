/*
 * Gives files a reader and a writer for the transport's streaming calls, and passes each
 * Transport_D2UD call on to the implementation object that the constructor creates and impl_ owns.
 * Send with a source and SendFile pass a null flags pointer, so their failure bits go to a local
 * byte and never reach the caller.
 */
#include "net/Transport_D2UD.h"

#include "foundation/pl/file.h"
#include "net/Transport_D2UD_impl2.h"

namespace pos_net {

ReaderFile::~ReaderFile() {
  if (file_ != nullptr) pl::file::close(file_);
}

size_t ReaderFile::operator()(void* dst, size_t n) {
  if (file_ == nullptr) return 0;
  return pl::file::read(dst, 1, n, file_);
}

WriterFile::~WriterFile() {
  if (file_ != nullptr) pl::file::close(file_);
}

size_t WriterFile::operator()(const void* src, size_t n) {
  if (file_ == nullptr) return 0;
  // written_ never exceeds limit_, because k is at most limit_ - written_. For example, with limit
  // 100, written 90 and n 32, k is 10; every later call gets 0.
  size_t k = static_cast<size_t>(std::min<uint64_t>(n, limit_ - written_));
  written_ += k;
  // A result of 0 counts as a refusal, so the transport stops and keeps the rest of the frame for
  // the next receive.
  if (k == 0) return 0;
  return pl::file::write(src, 1, k, file_);
}

Transport_D2UD::Transport_D2UD(INet_Link& link, unsigned short max_frame, D2UD_CRC crc)
    : impl_(new Transport_D2UD_impl2(link, max_frame, crc)) {}

// Destroying impl_ runs the implementation's destructor, which calls Disconnect and so sends a FIN
// while connected.
Transport_D2UD::~Transport_D2UD() {}

int Transport_D2UD::Connect() { return impl_->Connect(); }
int Transport_D2UD::Accept(bool keep) { return impl_->Accept(keep); }
int Transport_D2UD::Disconnect() { return impl_->Disconnect(); }
int Transport_D2UD::GetStatus() const { return impl_->GetStatus(); }

size_t Transport_D2UD::Send(const void* data, size_t n, int timeout_10ms, unsigned char* flags) {
  return impl_->Send(static_cast<const unsigned char*>(data), n, timeout_10ms, flags);
}

size_t Transport_D2UD::Receive(void* buf, size_t n, int timeout_10ms, unsigned char* flags) {
  return impl_->Receive(static_cast<unsigned char*>(buf), n, timeout_10ms, flags);
}

size_t Transport_D2UD::Send(G2Reader& source, int timeout_10ms) {
  return impl_->SendT(source, timeout_10ms, nullptr);
}

size_t Transport_D2UD::Receive(G2Writer& sink, int timeout_10ms, unsigned char* flags) {
  return impl_->ReceiveT(sink, timeout_10ms, flags);
}

size_t Transport_D2UD::SendSource(G2Reader& source, int timeout_10ms, unsigned char* flags) {
  return impl_->SendT(source, timeout_10ms, flags);
}

size_t Transport_D2UD::SendFile(const char* path, int timeout_10ms) {
  // If open fails and gives a null handle, the first read returns 0, which sends one empty final
  // frame.
  ReaderFile source(pl::file::open(path, "r"));
  return impl_->SendT(source, timeout_10ms, nullptr);
}

size_t Transport_D2UD::ReceiveFile(const char* path, size_t max_bytes, int timeout_10ms,
                                   unsigned char* flags) {
  // The terminal's log goes here, and it may hold card data: owner-only.
  WriterFile sink(max_bytes, pl::file::open_private(path, "w"));
  return impl_->ReceiveT(sink, timeout_10ms, flags);
}

}  // namespace pos_net
