#include "net/Transport_D2UD.h"

#include "foundation/pl/file.h"
#include "net/Transport_D2UD_impl2.h"

namespace pos_net {

ReaderFile::~ReaderFile() {
  if (m_file != nullptr) pl::file::close(m_file);
}

size_t ReaderFile::operator()(void* dst, size_t n) {
  if (m_file == nullptr) return 0;
  return pl::file::read(dst, 1, n, m_file);
}

WriterFile::~WriterFile() {
  if (m_file != nullptr) pl::file::close(m_file);
}

size_t WriterFile::operator()(const void* src, size_t n) {
  if (m_file == nullptr) return 0;
  size_t k = static_cast<size_t>(std::min<uint64_t>(n, m_limit - m_written));
  m_written += k;
  if (k == 0) return 0;
  return pl::file::write(src, 1, k, m_file);
}

Transport_D2UD::Transport_D2UD(INet_Link& link, unsigned short max_frame, D2UD_CRC crc)
    : m_impl(new Transport_D2UD_impl2(link, max_frame, crc)) {}

Transport_D2UD::~Transport_D2UD() {}

int Transport_D2UD::Connect() { return m_impl->Connect(); }
int Transport_D2UD::Accept(bool keep) { return m_impl->Accept(keep); }
int Transport_D2UD::Disconnect() { return m_impl->Disconnect(); }
int Transport_D2UD::GetStatus() const { return m_impl->GetStatus(); }

size_t Transport_D2UD::Send(const void* data, size_t n, int timeout_10ms, unsigned char* flags) {
  return m_impl->Send(static_cast<const unsigned char*>(data), n, timeout_10ms, flags);
}

size_t Transport_D2UD::Receive(void* buf, size_t n, int timeout_10ms, unsigned char* flags) {
  return m_impl->Receive(static_cast<unsigned char*>(buf), n, timeout_10ms, flags);
}

size_t Transport_D2UD::Send(G2Reader& source, int timeout_10ms) {
  return m_impl->SendT(source, timeout_10ms, nullptr);
}

size_t Transport_D2UD::Receive(G2Writer& sink, int timeout_10ms, unsigned char* flags) {
  return m_impl->ReceiveT(sink, timeout_10ms, flags);
}

size_t Transport_D2UD::SendSource(G2Reader& source, int timeout_10ms, unsigned char* flags) {
  return m_impl->SendT(source, timeout_10ms, flags);
}

size_t Transport_D2UD::SendFile(const char* path, int timeout_10ms) {
  ReaderFile source(pl::file::open(path, "r"));
  return m_impl->SendT(source, timeout_10ms, nullptr);
}

size_t Transport_D2UD::ReceiveFile(const char* path, size_t max_bytes, int timeout_10ms,
                                   unsigned char* flags) {
  // The terminal's log goes here, and it may hold card data: owner-only.
  WriterFile sink(max_bytes, pl::file::open_private(path, "w"));
  return m_impl->ReceiveT(sink, timeout_10ms, flags);
}

}  // namespace pos_net
