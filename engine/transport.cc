#include "engine/transport.h"

#include <algorithm>
#include <cstring>

#include "engine/protocol.h"
#include "foundation/ex/exception.h"
#include "foundation/pl/pl.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/des.h"
#include "net/Transport_D2UD.h"

namespace tillgate {
namespace {

const size_t kKeyTextLength = 32;
const size_t kIvLength = 8;
// Largest pad count: the context is zero-padded to a multiple of 8 bytes.
const size_t kMaxPad = 7;
// A transport message of this many bytes or fewer holds no envelope.
const size_t kShortestMessage = 7;

unsigned Nibble(char ch) {
  unsigned c = static_cast<unsigned char>(ch);
  if (c >= 0x30 && c - 0x30 <= 15) return c - 0x30;
  return (c - 0x37) & 0x0Fu;
}

std::string Bytes(const unsigned char* p, size_t n) {
  return n ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

}  // namespace

Transport::Transport() : buffer_(kReceiveBufferSize, 0), exposed_(0) {}

Transport::~Transport() = default;

std::string Transport::DecodeKey(std::string const& encrypt_key) {
  if (encrypt_key.size() != kKeyTextLength) return std::string();
  std::string key(kKeyTextLength / 2, '\0');
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<char>((Nibble(encrypt_key[2 * i]) << 4) | Nibble(encrypt_key[2 * i + 1]));
  return key;
}

void Transport::SetKey(std::string const& encrypt_key) { key_ = DecodeKey(encrypt_key); }

int Transport::Send(TlvBuff& ctx, bool encrypt, bool quiet) {
  tracelog::Trace("Cashier: Send: (%d) (%d)", encrypt ? 1 : 0, quiet ? 1 : 0);
  TlvBuff outer;
  if (!key_.empty() && encrypt) {
    TlvBuff inner;
    if (iv_.empty()) {
      std::vector<unsigned char> random = pl::system::GetRandomData(kIvLength);
      if (random.size() != kIvLength) {
        tracelog::Error("Cashier: Send: no random initialisation vector");
        return -1;
      }
      iv_.assign(random.begin(), random.end());
      inner.append(tag::EnvelopeIV, iv_.data(), iv_.size());
    }
    TlvBuffView::dump("ENC SEND:", ctx.getdata(), ctx.getlength());
    std::string cipher =
        ex::crypt::DES::EncryptCBC(key_, iv_, Bytes(ctx.getdata(), ctx.getlength()));
    if (!cipher.empty()) {
      inner.append(tag::EnvelopeCipher, cipher.data(), cipher.size());
      unsigned char pad = static_cast<unsigned char>(cipher.size() - ctx.getlength());
      inner.append(tag::EnvelopePad, &pad, 1);
    }
    if (!inner.empty()) outer.append(tag::EncryptedEnvelope, inner.getdata(), inner.getlength());
  }
  if (outer.empty()) outer.append(tag::PlainEnvelope, ctx.getdata(), ctx.getlength());

  if (hook_) {
    hook_(outer);
    hook_ = nullptr;
  }

  if (!quiet) {
    tracelog::Trace("Cashier: Run: transport command length: %d",
                    static_cast<int>(outer.getlength()));
    TlvBuffView::dump("SEND ->", outer.getdata(), outer.getlength());
  }
  if (!transport_) return -1;
  size_t sent = transport_->Send(outer.getdata(), outer.getlength(), -1, nullptr);
  return sent == outer.getlength() ? 0 : -1;
}

size_t Transport::Receive(int timeout_10ms, unsigned char** data, bool& encrypted) {
  // Only the bytes of the previous message can be set: the rest is still zero.
  std::fill(buffer_.begin(), buffer_.begin() + exposed_, 0);
  exposed_ = 0;
  size_t n =
      transport_ ? transport_->Receive(buffer_.data(), buffer_.size(), timeout_10ms, nullptr) : 0;
  // The transport writes its count of bytes from the start, never more.
  exposed_ = std::min(n, buffer_.size());
  if (n <= kShortestMessage) throw ex::Exception("receive length error: %d", static_cast<int>(n));

  tracelog::Trace("Cashier: Run: receive buffer len: %d", static_cast<int>(n));
  TlvBuffView::dump("RECV <-", buffer_.data(), n);

  TlvBuffView message(buffer_.data(), n);
  if (message.isset(tag::PlainEnvelope)) {
    encrypted = false;
    TlvBuffView ctx(message.get(tag::PlainEnvelope));
    if (ctx.empty()) {
      *data = nullptr;
      return 0;
    }
    // The view points into buffer_, which this object owns and may hand out.
    *data = buffer_.data() + (ctx.getdata() - buffer_.data());
    return ctx.getlength();
  }
  if (key_.empty() || !message.isset(tag::EncryptedEnvelope))
    throw ex::Exception("receive not exist context data");

  encrypted = true;
  TlvBuffView inner(message.get(tag::EncryptedEnvelope));
  tlvtag_t cipher = inner.get(tag::EnvelopeCipher);
  if (!cipher) return 0;
  size_t pad = inner.get(tag::EnvelopePad).value<unsigned char>(0);
  // Padding fills up the last 8-byte block: a larger count would cut real
  // plain text, and one beyond the decrypted bytes cannot be stripped.
  if (pad > kMaxPad) return 0;
  std::string plain =
      ex::crypt::DES::DecryptCBC(key_, iv_, cipher.value<std::string>(std::string()));
  if (plain.empty() || pad > plain.size()) return 0;

  size_t length = plain.size() - pad;
  std::memcpy(buffer_.data(), plain.data(), length);
  *data = buffer_.data();
  TlvBuffView::dump("DEC RECV:", buffer_.data(), length);
  return length;
}

}  // namespace tillgate
