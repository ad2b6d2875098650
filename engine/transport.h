// The message envelope of one operation: wraps each context in
// tag::PlainEnvelope or tag::EncryptedEnvelope (two-key triple-DES CBC) and
// carries it as one D2UD message.
#ifndef TILLGATE_ENGINE_TRANSPORT_H
#define TILLGATE_ENGINE_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tlv/tlvbuff.h"

namespace pos_net {
class INet_Interface;
class INet_Link;
class Transport_D2UD;
}  // namespace pos_net

namespace tillgate {

// Its TRACE dumps show each message that parses as elements as a TLV dump,
// card data masked. Owned by the session thread of one operation; nothing is
// locked. Members are
// released in reverse order of declaration, so the D2UD transport goes before
// the link it refers to, and the link before its interface.
class Transport {
 public:
  static constexpr size_t kReceiveBufferSize = 102400;

  // Everything empty: no key, no vector, no link, no hook.
  Transport();
  ~Transport();
  Transport(Transport const&) = delete;
  Transport& operator=(Transport const&) = delete;

  // The 16-byte key that a 32-character `encrypt_key` setting spells, two
  // characters to a byte, the first in the high half; a character c counts
  // c - 0x30 when that is 0 to 15, else (c - 0x37) mod 16, so capital and
  // small hex digits agree. Any other length gives "" (no encryption).
  static std::string DecodeKey(std::string const& encrypt_key);
  // key = DecodeKey(encrypt_key).
  void SetKey(std::string const& encrypt_key);
  std::string const& GetKey() const { return key_; }

  // The initialisation vector set by the terminal (exactly 8 bytes), replacing any
  // earlier one; it serves every later encryption and decryption.
  void SetIV(std::string const& iv) { iv_ = iv; }
  std::string const& GetIV() const { return iv_; }

  void SetInterface(std::shared_ptr<pos_net::INet_Interface> const& iface) { interface_ = iface; }
  // The link must be the one the D2UD transport runs over.
  void SetLink(std::shared_ptr<pos_net::INet_Link> const& link) { link_ = link; }
  void SetTransport(std::shared_ptr<pos_net::Transport_D2UD> const& transport) {
    transport_ = transport;
  }
  std::shared_ptr<pos_net::INet_Interface> const& GetInterface() const { return interface_; }
  std::shared_ptr<pos_net::INet_Link> const& GetLink() const { return link_; }
  std::shared_ptr<pos_net::Transport_D2UD> const& GetTransport() const { return transport_; }

  // One-shot: applied to the complete outer message of the next Send, then cleared.
  void SetHook(std::function<void(TlvBuff&)> const& hook) { hook_ = hook; }

  // Wraps ctx (encrypted when a key is set and encrypt is true) and sends it
  // as one message. 0 when the whole message went out, -1 otherwise (also
  // when no transport is set or no random vector could be had).
  int Send(TlvBuff& ctx, bool encrypt, bool quiet);

  // Receives one message, waiting up to timeout_10ms, and unwraps it. The
  // receive buffer is all zero before each message arrives. On
  // success *data points at the context's bytes inside this envelope (valid
  // until the next Receive) and the result is their length; encrypted tells
  // how it came. A result of 0 with *data null or unchanged means no usable
  // context. Throws ex::Exception "receive length error: %d" for a message of
  // 7 bytes or fewer and "receive not exist context data" when the message
  // holds neither a plain envelope nor (with a key) an encrypted one.
  size_t Receive(int timeout_10ms, unsigned char** data, bool& encrypted);

 private:
  std::vector<unsigned char> buffer_;  // kReceiveBufferSize bytes, allocated once
  size_t exposed_;                     // leading bytes of buffer_ that may be non-zero
  std::string key_;
  std::string iv_;
  std::shared_ptr<pos_net::INet_Interface> interface_;
  std::shared_ptr<pos_net::INet_Link> link_;
  std::shared_ptr<pos_net::Transport_D2UD> transport_;
  std::function<void(TlvBuff&)> hook_;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_TRANSPORT_H
