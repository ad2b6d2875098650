/*
 * Plays the terminal side of a register session over an Endpoint. AcceptLink waits for the
 * register and resets the per-session state; on TCP, AnswerIdentification reads the identification
 * envelope and echoes it; AcceptD2ud completes the D2UD handshake through a fresh D2udPeer. After
 * that, every context passes through SendContext and ReceiveContext. These wrap it in a plain or
 * chained-DES envelope, reuse the register's last sequence number and, by default, copy its choice
 * of encryption. The received contexts, the TCP id, the FIN flag and a transcript with one line
 * per event are kept under a mutex, so the accessors can be called from another thread. Failures
 * add a transcript line, then throw Failure.
 */
#include "tools/tillterm/terminal.h"

#include <chrono>
#include <cstdio>

#include "engine/protocol.h"
#include "foundation/utils/des.h"

namespace tillterm {

// The protocol's names only: engine/protocol.h holds numbers and no code, so
// the terminal shares none of the library's encoding.
namespace tag = tillgate::tag;
namespace cls = tillgate::cls;
namespace exec = tillgate::exec;

namespace {

// The cipher block size in bytes, which is also the required length of the initialisation vector
// and the unit of padding.
const size_t kBlock = 8;

// Returns -1 for a non-hex character, so the constructor can reject the key.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// XORs byte by byte over a's length. Callers pass equal-length eight-byte blocks: a plain or
// cipher block and the chain value.
std::string Xor(std::string a, std::string const& b) {
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

// One transcript line. Command and result appear only when their tags are present, because kAbsent
// marks a missing value.
std::string Brief(Message const& m) {
  char head[96];
  std::snprintf(head, sizeof head, "seq=%lld class=0x%02llX", m.Sequence(), m.Class());
  std::string out = head;
  if (m.Command() != kAbsent) out += " command=" + std::to_string(m.Command());
  if (m.Result() != kAbsent) out += " result=" + std::to_string(m.Result());
  out += m.encrypted ? " (encrypted)" : " (plain)";
  return out + " [" + m.ctx.Describe() + "]";
}

}  // namespace

// Result is read as signed and the other values as unsigned, from the inner context.
long long Message::Sequence() const { return ctx.Unsigned(tag::Sequence); }
long long Message::Class() const { return ctx.Unsigned(tag::CommandClass); }
long long Message::Command() const { return ctx.Unsigned(tag::ExecuteCommand); }
long long Message::Result() const { return ctx.Signed(tag::Result); }

// Every context starts with its command class; Execute then adds the 16-bit command after it.
Tlv Context(uint8_t command_class) {
  Tlv t;
  t.AddU8(tag::CommandClass, command_class);
  return t;
}

Tlv Execute(uint16_t command) {
  Tlv t = Context(cls::Execute);
  t.AddU16(tag::ExecuteCommand, command);
  return t;
}

// The key is optional. Left empty, key_ stays empty, and any encrypted envelope then fails in
// either direction.
Terminal::Terminal(std::unique_ptr<Endpoint> endpoint, Config const& config)
    : endpoint_(std::move(endpoint)), config_(config) {
  if (config_.key.empty()) return;
  if (config_.key.size() != 32) throw Failure("key: 32 hex digits expected");
  // Turns each pair of hex digits into one byte, giving 16 key bytes: "0A" gives 0x0A.
  for (size_t i = 0; i < 32; i += 2) {
    int hi = HexDigit(config_.key[i]), lo = HexDigit(config_.key[i + 1]);
    if (hi < 0 || lo < 0) throw Failure("key: 32 hex digits expected");
    key_.push_back(static_cast<char>(hi << 4 | lo));
  }
}

Terminal::~Terminal() = default;

// The trace callback runs outside the lock, so it may call the accessors without deadlocking.
void Terminal::Note(std::string const& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.push_back(line);
  }
  if (trace_) trace_(line);
}

// A FIN is recorded before throwing, so FinReceived still reports that the register ended the
// session although the step failed.
void Terminal::Fail(std::string const& step, D2ud why) {
  if (why == D2ud::kFin) {
    std::lock_guard<std::mutex> lock(mutex_);
    fin_ = true;
  }
  std::string text = step + ": " + D2udText(why);
  Note("failed: " + text);
  throw Failure(text);
}

// Every D2UD operation goes through here, so using the terminal before AcceptLink fails with a
// transcript line instead of dereferencing a null peer.
D2udPeer& Terminal::Peer(const char* step) {
  if (!peer_) {
    Note(std::string("failed: ") + step + ": no session accepted");
    throw Failure(std::string(step) + ": no session accepted");
  }
  return *peer_;
}

// --- Session start ---

void Terminal::Accept() {
  // Runs the same order that PlaySession follows, with no early end.
  AcceptLink();
  if (endpoint_->IsTcp()) AnswerIdentification();
  AcceptD2ud();
}

void Terminal::AcceptLink() {
  // Each session gets a new D2udPeer and number, and its sequence, encryption mode, IV and records
  // are reset, so nothing carries over from the previous register.
  Io io = endpoint_->WaitPeer(config_.accept_timeout_ms);
  if (io != Io::kOk) {
    Note(std::string("failed: accept: ") + IoText(io));
    throw Failure(std::string("accept: ") + IoText(io));
  }
  peer_.reset(new D2udPeer(*endpoint_, config_.d2ud));
  ++session_;
  sequence_ = 0;
  last_encrypted_ = false;
  iv_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    transcript_.clear();
    tcp_id_.clear();
    fin_ = false;
  }
  Note("session " + std::to_string(session_) + ": register connected");
}

std::string Terminal::AnswerIdentification(long answer_bytes) {
  const int timeout = config_.timeout_ms;
  auto read = [&](size_t n) {
    std::string bytes(n, '\0');
    size_t got = 0;
    Io io = endpoint_->Read(&bytes[0], n, timeout, &got);
    if (io != Io::kOk) {
      Note(std::string("failed: identification: ") + IoText(io));
      throw Failure(std::string("identification: ") + IoText(io));
    }
    return bytes;
  };
  const std::string plain = EncodeTag(tag::PlainEnvelope);
  // Reads the tag bytes plus one length byte. A length byte with its high bit set gives the count
  // of big-endian length bytes that follow: 0x81 0xC8 means 200, while 0x05 means 5.
  std::string message = read(plain.size() + 1);
  if (message.compare(0, plain.size(), plain) != 0) {
    Note("failed: identification: not an envelope: " + ToHex(message));
    throw Failure("identification: not an envelope: " + ToHex(message));
  }
  size_t length = static_cast<unsigned char>(message[plain.size()]);
  if (length & 0x80) {
    std::string digits = read(length & 0x7F);
    message += digits;
    length = 0;
    for (unsigned char d : digits) length = length << 8 | d;
  }
  message += read(length);
  Tlv inner;
  // The inner value is the last length bytes of the message.
  Tlv::Parse(message.substr(message.size() - length), &inner);
  std::string tcp_id = inner.Get(tag::TcpId);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tcp_id_ = tcp_id;
  }
  std::string answer = message;
  // The answer is the whole received message. A non-negative answer_bytes truncates it or pads it
  // with NULs to that size: 0 sends nothing.
  if (answer_bytes >= 0) answer.resize(static_cast<size_t>(answer_bytes), '\0');
  Note("identification \"" + tcp_id + "\" (" + ToHex(message) + "), answered " +
       std::to_string(answer.size()) + " bytes");
  if (!answer.empty()) {
    Io io = endpoint_->Write(answer.data(), answer.size(), timeout);
    if (io != Io::kOk) {
      Note(std::string("failed: identification answer: ") + IoText(io));
      throw Failure(std::string("identification answer: ") + IoText(io));
    }
  }
  return tcp_id;
}

void Terminal::AcceptD2ud() {
  D2ud r = Peer("D2UD accept").Accept(config_.timeout_ms);
  if (r != D2ud::kOk) Fail("D2UD accept", r);
  Note("D2UD connected, frames of " + std::to_string(peer_->agreed_frame()) + " bytes");
}

// --- Envelope ---

std::string Terminal::Encrypt(std::string const& plain) {
  // Zero-pads to a whole number of blocks: 13 bytes become 16, 16 stay 16, and an empty text gives
  // an empty cipher. Each block is XORed with the previous cipher block, starting with the IV,
  // then encrypted.
  std::string padded = plain;
  padded.resize((plain.size() + kBlock - 1) / kBlock * kBlock, '\0');
  std::string chain = iv_, out;
  for (size_t i = 0; i < padded.size(); i += kBlock) {
    chain = ex::crypt::DES::EncryptECB(key_, Xor(padded.substr(i, kBlock), chain));
    out += chain;
  }
  return out;
}

std::string Terminal::Decrypt(std::string const& cipher) {
  std::string chain = iv_, out;
  // A trailing partial block would be skipped; Unwrap only passes whole blocks.
  for (size_t i = 0; i + kBlock <= cipher.size(); i += kBlock) {
    std::string block = cipher.substr(i, kBlock);
    out += Xor(ex::crypt::DES::DecryptECB(key_, block), chain);
    chain = block;
  }
  return out;
}

std::string Terminal::Envelope(Tlv const& ctx, Wrap wrap) {
  return EnvelopeBytes(ctx.Encode(), wrap);
}

std::string Terminal::EnvelopeBytes(std::string const& plain, Wrap wrap) {
  // kDefault follows the last received context, so replies go in the same mode the register used.
  const bool encrypt = wrap == Wrap::kEncrypted || (wrap == Wrap::kDefault && last_encrypted_);
  Tlv outer;
  if (!encrypt) {
    outer.Add(tag::PlainEnvelope, plain);
    return outer.Encode();
  }
  // Encryption needs both a key and an eight-byte IV. The IV only arrives in a received envelope
  // or through ChangeIv or SetIv.
  if (key_.empty() || iv_.size() != kBlock) {
    const char* why = key_.empty() ? "encrypt: no key" : "encrypt: no initialisation vector yet";
    Note(std::string("failed: ") + why);
    throw Failure(why);
  }
  std::string cipher = Encrypt(plain);
  Tlv inner;
  inner.Add(tag::EnvelopeCipher, cipher);
  // The pad count is the number of zero bytes added: 13 plain bytes give 16 cipher bytes and a pad
  // of 3, which the receiver strips.
  inner.AddU8(tag::EnvelopePad, static_cast<unsigned>(cipher.size() - plain.size()));
  outer.Add(tag::EncryptedEnvelope, inner.Encode());
  return outer.Encode();
}

Message Terminal::Unwrap(std::string const& raw) {
  Message m;
  m.raw = raw;
  m.session = session_;
  auto refuse = [&](std::string const& why) {
    Note("failed: receive context: " + why + ": " + ToHex(raw));
    throw Failure("receive context: " + why);
  };
  if (!Tlv::Parse(raw, &m.outer)) refuse("not a TLV sequence");
  // A plain envelope is checked first, so it wins when both kinds are present.
  if (m.outer.Has(tag::PlainEnvelope)) {
    if (!Tlv::Parse(m.outer.Get(tag::PlainEnvelope), &m.ctx)) refuse("context not a TLV sequence");
    return m;
  }
  if (!m.outer.Has(tag::EncryptedEnvelope)) refuse("no envelope");
  if (key_.empty()) refuse("encrypted, and no key");
  m.encrypted = true;
  Tlv inner;
  if (!Tlv::Parse(m.outer.Get(tag::EncryptedEnvelope), &inner)) refuse("bad encrypted envelope");
  // An IV carried in the envelope replaces the stored one and stays in force for later messages in
  // both directions.
  if (inner.Has(tag::EnvelopeIV)) {
    if (inner.Get(tag::EnvelopeIV).size() != kBlock) refuse("initialisation vector not 8 bytes");
    iv_ = inner.Get(tag::EnvelopeIV);
  }
  if (iv_.size() != kBlock) refuse("encrypted, and no initialisation vector");
  const std::string cipher = inner.Get(tag::EnvelopeCipher);
  const long long pad = inner.Unsigned(tag::EnvelopePad);
  // Encrypt never adds a whole block of padding, so a pad of 8 or more, or a cipher of partial
  // blocks, is rejected before decrypting.
  if (cipher.empty() || cipher.size() % kBlock != 0 || pad < 0 || pad >= 8)
    refuse("bad cipher text or pad count");
  std::string plain = Decrypt(cipher);
  plain.resize(plain.size() - static_cast<size_t>(pad));
  if (!Tlv::Parse(plain, &m.ctx)) refuse("decrypted context not a TLV sequence");
  return m;
}

// --- Contexts ---

Message Terminal::ReceiveContext(int timeout_ms) {
  std::string raw;
  D2ud r = Peer("receive context").Receive(&raw, Timeout(timeout_ms));
  if (r != D2ud::kOk) Fail("receive context", r);
  Message m = Unwrap(raw);
  // Remembers the mode and sequence so that kDefault sends mirror this context. The sequence is
  // cut to its low byte.
  last_encrypted_ = m.encrypted;
  if (m.Sequence() != kAbsent) sequence_ = static_cast<uint8_t>(m.Sequence());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(m);
  }
  // Outer elements besides the envelopes are listed in the transcript, each after " +".
  std::string outer_extra;
  for (const Element& e : m.outer.elements())
    if (e.tag != tag::PlainEnvelope && e.tag != tag::EncryptedEnvelope)
      outer_extra += " +" + Tlv{e}.Describe();
  Note("<- " + Brief(m) + outer_extra);
  return m;
}

void Terminal::SendContext(Tlv const& ctx, Wrap wrap) {
  Tlv full;
  // A sequence is added only when the caller gave none. It comes first, and the caller's elements
  // follow in their order.
  if (!ctx.Has(tag::Sequence)) full.AddU8(tag::Sequence, sequence_);
  for (const Element& e : ctx.elements()) full.Add(e.tag, e.value);
  const std::string message = Envelope(full, wrap);
  Message shown;
  shown.ctx = full;
  // Repeats EnvelopeBytes' choice of encryption, for the transcript line only.
  shown.encrypted = wrap == Wrap::kEncrypted || (wrap == Wrap::kDefault && last_encrypted_);
  Note("-> " + Brief(shown));
  D2ud r = Peer("send context").Send(message, config_.timeout_ms);
  if (r != D2ud::kOk) Fail("send context", r);
}

Message Terminal::Exchange(Tlv const& ctx, Wrap wrap) {
  // One request and one reply; the reply is not matched to the request in any way.
  SendContext(ctx, wrap);
  return ReceiveContext();
}

Message Terminal::Poll() { return Exchange(Context(cls::Poll)); }

// Any non-idle reply, such as a dialog answer or a cancel, is returned at once. Only a run of idle
// replies past the deadline throws.
Message Terminal::PollUntilAnswer(int timeout_ms, int interval_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout(timeout_ms));
  for (;;) {
    Message reply = Poll();
    if (reply.Class() != cls::Idle) return reply;
    if (std::chrono::steady_clock::now() >= deadline) {
      Note("failed: poll: only idle answers");
      throw Failure("poll: only idle answers");
    }
    Pause(interval_ms);
  }
}

Message Terminal::SendResult(Tlv const& values) {
  return Exchange(Execute(exec::Result).Add(tag::CommandData, values.Encode()));
}

Message Terminal::RequestTime() { return Exchange(Execute(exec::TimeRequest)); }

Message Terminal::ChangeIv(std::string const& iv) {
  // The request goes out under the old IV, and the new one applies from the reply on. A reply
  // carrying its own IV replaces it again in Unwrap.
  SendContext(Execute(exec::InitVector).Add(tag::CommandData, iv));
  SetIv(iv);
  return ReceiveContext();
}

void Terminal::SetIv(std::string const& iv) {
  // A value that is not eight bytes long is ignored without notice.
  if (iv.size() == kBlock) iv_ = iv;
}

Message Terminal::SendTerminalLog(std::string const& bytes) {
  // The command is exchanged first. The log bytes then go as a bare D2UD message, with no
  // envelope, and no reply is read for them.
  Message reply = Exchange(Execute(exec::TerminalLog));
  Note("-> terminal log, " + std::to_string(bytes.size()) + " bytes");
  SendMessage(bytes);
  return reply;
}

Message Terminal::ShowStatus(std::string const& title, std::string const& text) {
  Tlv ctx = Context(cls::Dialog);
  ctx.AddU8(tag::DialogType, tillgate::dialog::Status)
      .Add(tag::DialogTitle, title)
      .Add(tag::DialogText, text);
  return Exchange(ctx);
}

std::vector<Message> Terminal::PrintReceipt(std::vector<std::string> const& lines) {
  Tlv body;
  // All lines travel in one Line context as nested PrintLine elements, between a Start and a Stop.
  // The three replies are returned in that order.
  for (const std::string& line : lines) body.Add(tag::PrintLine, line);
  std::vector<Message> replies;
  replies.push_back(Exchange(Context(cls::Print).AddU8(tag::PrintCommand, tillgate::print::Start)));
  replies.push_back(Exchange(Context(cls::Print)
                                 .AddU8(tag::PrintCommand, tillgate::print::Line)
                                 .Add(tag::PrintLines, body.Encode())));
  replies.push_back(Exchange(Context(cls::Print).AddU8(tag::PrintCommand, tillgate::print::Stop)));
  return replies;
}

bool Terminal::Close() {
  // No reply context is awaited; WaitEnd drains whatever comes until the register ends the
  // session.
  SendContext(Execute(exec::Close));
  return WaitEnd();
}

// --- Raw access and misbehaviour ---

void Terminal::SendMessage(std::string const& bytes) {
  // Raw bytes sent as one D2UD message, with no envelope or sequence added.
  D2ud r = Peer("send message").Send(bytes, config_.timeout_ms);
  if (r != D2ud::kOk) Fail("send message", r);
}

std::string Terminal::ReceiveMessage(int timeout_ms) {
  std::string raw;
  D2ud r = Peer("receive message").Receive(&raw, Timeout(timeout_ms));
  if (r != D2ud::kOk) Fail("receive message", r);
  Note("<- message " + ToHex(raw));
  return raw;
}

void Terminal::SendBytes(std::string const& bytes) {
  Note("-> bytes " + ToHex(bytes));
  D2ud r = Peer("send bytes").SendBytes(bytes, config_.timeout_ms);
  if (r != D2ud::kOk) Fail("send bytes", r);
}

void Terminal::SendFin() {
  Note("-> FIN");
  // Whether the FIN was sent is not checked.
  Peer("send FIN").SendFin();
}

void Terminal::Drop() {
  Note("-> connection dropped");
  // Goes straight to the endpoint, bypassing D2UD, so the register sees the link vanish.
  endpoint_->Drop();
}

// Messages that arrive after the close are noted and dropped. The loop ends on the first failed
// receive: true for a FIN or a closed link, false for a time-out or another result, and an
// interruption throws.
bool Terminal::WaitEnd(int timeout_ms) {
  D2udPeer& peer = Peer("wait for the end");
  for (;;) {
    std::string raw;
    D2ud r = peer.Receive(&raw, Timeout(timeout_ms));
    if (r == D2ud::kOk) {
      Note("<- unanswered message " + ToHex(raw));
      continue;
    }
    if (r == D2ud::kFin) {
      std::lock_guard<std::mutex> lock(mutex_);
      fin_ = true;
    }
    Note(std::string("session end: ") + D2udText(r));
    if (r == D2ud::kInterrupted) throw Failure("wait for the end: interrupted");
    return r == D2ud::kFin || r == D2ud::kClosed;
  }
}

void Terminal::Pause(int ms) {
  // Sleeps through the endpoint, so an interruption cuts the pause short and throws.
  if (endpoint_->Sleep(ms) == Io::kInterrupted) throw Failure("pause: interrupted");
}

// --- Record ---

std::vector<Message> Terminal::Received() const {
  // Each accessor returns a copy taken under the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string Terminal::TcpId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tcp_id_;
}

bool Terminal::FinReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fin_;
}

std::vector<std::string> Terminal::Transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

}  // namespace tillterm
