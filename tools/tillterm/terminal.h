// A POS terminal played against the register: the identification answer on a
// bare TCP link, D2UD, the message envelope (plain or two-key triple DES in
// CBC mode) and the context protocol. Steps run one after the other on the
// caller's thread; a step that cannot complete within its time-out throws
// Failure. Everything the register sends in the current session is recorded;
// a new session starts a new record, so a long run keeps no history.
#ifndef TILLGATE_TOOLS_TILLTERM_TERMINAL_H
#define TILLGATE_TOOLS_TILLTERM_TERMINAL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/tillterm/d2ud.h"
#include "tools/tillterm/endpoint.h"
#include "tools/tillterm/tlv.h"

namespace tillterm {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a context goes out. kDefault: encrypted exactly when the register's
// last context came encrypted (as the register itself answers).
enum class Wrap { kDefault, kPlain, kEncrypted };

struct Config {
  std::string key;                // the register's encrypt_key: 32 hex digits; "" none
  int timeout_ms = 5000;          // the longest wait of one step
  int accept_timeout_ms = 10000;  // the longest wait for the register to connect
  D2udOptions d2ud;
};

// One message from the register.
struct Message {
  Tlv ctx;                 // the context, decrypted
  Tlv outer;               // the envelope's outer elements (time-sync elements follow it)
  bool encrypted = false;  // it came in 0x3F7F
  std::string raw;         // the D2UD message as received
  int session = 0;         // 1 for the first accepted session, then 2, ...

  // Sequence, class and command: kAbsent when missing. Result: the 4-byte
  // signed result, kAbsent when missing.
  long long Sequence() const;
  long long Class() const;
  long long Command() const;
  long long Result() const;
};

// A context of this class; an execute context with this command.
Tlv Context(uint8_t command_class);
Tlv Execute(uint16_t command);

class Terminal {
 public:
  // Answer bytes of the identification message: as many as the register sent.
  static constexpr long kEcho = -1;

  // Throws Failure when config.key is neither empty nor 32 hex digits.
  Terminal(std::unique_ptr<Endpoint> endpoint, Config const& config);
  ~Terminal();

  Endpoint& endpoint() { return *endpoint_; }
  Config const& config() const { return config_; }
  // Receives every transcript line as it is made (called on the caller's thread).
  void SetTrace(std::function<void(std::string const&)> trace) { trace_ = std::move(trace); }

  // --- Session start ---
  // AcceptLink, then AnswerIdentification on TCP, then AcceptD2ud.
  void Accept();
  // Waits for the register's connection (TCP) and starts a new session:
  // sequence 0, no initialisation vector, an empty record.
  void AcceptLink();
  // Reads the identification message (3F 70 len 1F 04 len tcp_id) and answers
  // with answer_bytes bytes: the message itself for kEcho, else cut or
  // zero-filled to that count (0: no answer). Returns the TCP identifier.
  std::string AnswerIdentification(long answer_bytes = kEcho);
  void AcceptD2ud();

  // --- Contexts ---
  // timeout_ms 0: the configured time-out.
  Message ReceiveContext(int timeout_ms = 0);
  // Sends ctx; a ctx without a sequence element gets the register's last
  // number in front (sequence()), one with its own keeps it.
  void SendContext(Tlv const& ctx, Wrap wrap = Wrap::kDefault);
  // SendContext, then ReceiveContext: the register's reply.
  Message Exchange(Tlv const& ctx, Wrap wrap = Wrap::kDefault);
  Message Poll();
  // Polls every interval_ms until the register answers with something other
  // than idle (a dialog answer, a cancel, a key): that reply. Failure when only
  // idle answers came within timeout_ms (0: the configured time-out).
  Message PollUntilAnswer(int timeout_ms = 0, int interval_ms = 20);
  // Execute result with values as the content of the command data.
  Message SendResult(Tlv const& values);
  Message RequestTime();
  // Execute initialisation vector with iv as the command data; an 8-byte iv
  // then serves this side too (the reply already comes under it).
  Message ChangeIv(std::string const& iv);
  // Execute terminal log; after the reply, bytes as one raw message.
  Message SendTerminalLog(std::string const& bytes);
  // A status dialog (type 1).
  Message ShowStatus(std::string const& title, std::string const& text);
  // Print start, the lines, stop: the three replies.
  std::vector<Message> PrintReceipt(std::vector<std::string> const& lines);
  // Execute close (no reply), then WaitEnd. True when the register ended the
  // session within the time-out.
  bool Close();

  // --- Raw access and misbehaviour ---
  // The outer message that SendContext would send for ctx, without adding a
  // sequence; cut it, change it, send it with SendMessage.
  std::string Envelope(Tlv const& ctx, Wrap wrap = Wrap::kDefault);
  // The same for context bytes as they stand, a TLV sequence or not.
  std::string EnvelopeBytes(std::string const& context, Wrap wrap = Wrap::kDefault);
  // Makes iv (8 bytes) this side's initialisation vector, for a vector change
  // sent through SendMessage; ChangeIv sets it itself.
  void SetIv(std::string const& iv);
  // One D2UD message holding bytes, no envelope.
  void SendMessage(std::string const& bytes);
  std::string ReceiveMessage(int timeout_ms = 0);
  // Bytes on the link outside any frame.
  void SendBytes(std::string const& bytes);
  void SendFin();
  // Ends the connection without a FIN (on a serial line: for good).
  void Drop();
  // Waits until the register sends FIN or closes the link: true when it did
  // within timeout_ms (0: the configured time-out). Messages that arrive
  // meanwhile are recorded and not answered.
  bool WaitEnd(int timeout_ms = 0);
  // Waits doing nothing (the register is left unanswered).
  void Pause(int ms);

  // --- State and record ---
  // The number the next context carries unless it has its own.
  uint8_t sequence() const { return sequence_; }
  std::string const& iv() const { return iv_; }
  D2udPeer* d2ud() { return peer_.get(); }
  // Thread-safe copies of the current session's record.
  std::vector<Message> Received() const;
  std::string TcpId() const;
  bool FinReceived() const;
  std::vector<std::string> Transcript() const;

  // From any thread: every wait in progress or to come fails at once.
  void Interrupt() { endpoint_->Interrupt(); }

 private:
  Message Unwrap(std::string const& raw);
  std::string Encrypt(std::string const& plain);
  std::string Decrypt(std::string const& cipher);
  void Note(std::string const& line);
  [[noreturn]] void Fail(std::string const& step, D2ud why);
  D2udPeer& Peer(const char* step);
  int Timeout(int timeout_ms) const { return timeout_ms > 0 ? timeout_ms : config_.timeout_ms; }

  std::unique_ptr<Endpoint> endpoint_;
  Config config_;
  std::string key_;  // 16 bytes, or empty
  std::function<void(std::string const&)> trace_;
  std::unique_ptr<D2udPeer> peer_;
  int session_ = 0;
  uint8_t sequence_ = 0;
  bool last_encrypted_ = false;
  std::string iv_;

  mutable std::mutex mutex_;  // guards the record below, the current session's
  std::vector<Message> received_;
  std::string tcp_id_;
  bool fin_ = false;
  std::vector<std::string> transcript_;
};

}  // namespace tillterm

#endif  // TILLGATE_TOOLS_TILLTERM_TERMINAL_H
