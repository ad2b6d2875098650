// The message envelope against a scripted terminal (a D2UD peer played over an
// in-memory link, with wire bytes built here by hand) and against a real D2UD
// peer over TCP loopback.
#include "engine/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ex/exception.h"
#include "foundation/utils/des.h"
#include "net/Net_LinkTCPIP.h"
#include "net/Transport_D2UD.h"
#include "support/local_env.h"
#include "support/hex.h"
#include "support/recording_log_writer.h"
#include "support/scripted_link.h"
#include "support/timing.h"

namespace {

using test_support::Hex;
using test_support::ToHex;

using ex::crypt::DES;
using test_support::ScriptedLink;
using tillgate::Transport;

// Key text given to SetKey throughout; the KeyRule table shows it decodes to the bytes of kKey.
const char kKeyText[] = "0123456789abcdefFEDCBA9876543210";
// The same key as raw bytes, used with DES to build and check ciphers independently of the
// envelope under test.
const std::string kKey("\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10", 16);

// One BER-TLV element, encoded here independently of the library.
std::string Tlv(uint32_t tag, std::string const& value) {
  // Handles one- and two-byte tags only: a tag above 0xFF puts its high byte first. Lengths under
  // 0x80 take one byte; longer ones take 0x80 plus a count, then the big-endian length bytes. For
  // example, a 300-byte value gets 0x82 0x01 0x2C, and a 128-byte value gets 0x81 0x80.
  std::string out;
  if (tag > 0xFF) out.push_back(static_cast<char>(tag >> 8));
  out.push_back(static_cast<char>(tag & 0xFF));
  size_t n = value.size();
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else {
    std::string len;
    // Builds the length most significant byte first by inserting each lower byte at the front.
    for (size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(0x80 + len.size()));
    out += len;
  }
  return out + value;
}

// A context of n bytes (n >= 3): one element 0x1F01 whose value fills the rest.
std::string Context(size_t n) {
  // The header is the two tag bytes plus one to four length bytes, so it tries each size in turn.
  // For n = 21, header 3 leaves an 18-byte value with a short length, and the result is 21 bytes.
  // For n = 200, header 3 leaves 197 bytes, which needs a two-byte length and gives 201, so header
  // 4 is used instead: 196 bytes, 200 in all. Precondition n >= 3, or n - header wraps around.
  for (size_t header = 3; header <= 6; ++header) {
    std::string value(n - header, '\0');
    // Fills the value with a repeating A to Z pattern so that a cut, shift or zeroed byte changes
    // the comparison.
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('A' + i % 26);
    std::string ctx = Tlv(0x1F01, value);
    if (ctx.size() == n) return ctx;
  }
  // Reached only when no header size makes the element exactly n bytes.
  return std::string();
}

TlvBuff Buff(std::string const& bytes) { return TlvBuff(bytes.data(), bytes.size()); }

// Passes "" as the default for value, so a missing element gives an empty string.
std::string ElementValue(TlvBuffView const& v, uint32_t tag) {
  return v.get(tag).value<std::string>("");
}

// The terminal side of a D2UD session played over a scripted link: answers
// the handshake, acknowledges every data frame, collects the messages the
// envelope sends and frames the messages a test feeds.
class ScriptedTerminal {
  // Declared first so that they outlive the transport, whose destruction
  // still sends a FIN through OnSend.
  std::string wire_;
  // Data-frame bodies of the outgoing message being assembled, until a frame carries the
  // last-frame flag.
  std::string current_;
  // Shared by Feed and OnSend: OnSend copies the sequence of each acknowledged frame, and Feed
  // counts on from it, modulo 16.
  unsigned seq_ = 0;
  // Pointer from the last successful Receive, so that tests can inspect the buffer past the
  // returned bytes.
  unsigned char* data_ = nullptr;

 public:
  // on_send is installed before Connect runs, so the handshake frame is answered at once by
  // OnSend, and Connect can return during the constructor. connected keeps Connect's result for
  // the tests to assert on.
  ScriptedTerminal() : link(std::make_shared<ScriptedLink>()) {
    link->on_send = [this](ScriptedLink& l, std::string const& bytes) { OnSend(l, bytes); };
    d2ud = std::make_shared<pos_net::Transport_D2UD>(*link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    connected = d2ud->Connect() == 0;
    envelope.SetLink(link);
    envelope.SetTransport(d2ud);
  }

  // Frames one message as the terminal would send it.
  void Feed(std::string const& message) {
    // Cuts the message into frame bodies of at most 0xFFFF - 6 = 65529 bytes. A 70000-byte message
    // goes out as 65529 and 4471 bytes, with the 0x10 flag only on the second. The do-while still
    // sends one flagged frame for an empty message.
    size_t pos = 0;
    do {
      size_t n = std::min<size_t>(message.size() - pos, 0xFFFF - 6);
      bool last = pos + n == message.size();
      seq_ = (seq_ + 1) & 0x0F;
      std::string frame = Header(0x82, n, static_cast<unsigned char>(seq_ | (last ? 0x10 : 0)));
      link->Feed(frame + message.substr(pos, n));
      pos += n;
    } while (pos < message.size());
  }

  // Receives one context; the error text when the envelope throws.
  std::string Receive(std::string& ctx, bool& encrypted, unsigned char* sentinel = nullptr) {
    // data starts at the caller's sentinel. If it still points there afterwards, Receive returned
    // without setting a context.
    unsigned char* data = sentinel;
    size_t n = 0;
    try {
      // Takes the receive timeout as 1200; only the ex::Exception it throws is turned into the
      // returned text.
      n = envelope.Receive(1200, &data, encrypted);
    } catch (ex::Exception const& e) {
      return e.What();
    }
    data_ = data;
    ctx = data ? std::string(reinterpret_cast<const char*>(data), n) : std::string();
    // A null pointer becomes the marker "<null>", which the tables compare like any other context.
    if (!data) ctx = "<null>";
    return std::string();
  }
  unsigned char* LastData() const { return data_; }

  // Appended by OnSend each time a data frame carries the last-frame flag.
  std::vector<std::string> sent;  // whole messages from the envelope
  std::shared_ptr<ScriptedLink> link;
  std::shared_ptr<pos_net::Transport_D2UD> d2ud;
  bool connected = false;
  // Declared last, so it is destroyed first, while link, d2ud, sent and the parse state above are
  // all still alive.
  Transport envelope;

 private:
  // Frame header: type, a fixed 0x01, big-endian length, byte 4 (sequence and last flag), then the
  // XOR of the first five bytes. For example, Header(0x83, 0, 5) gives 83 01 00 00 05 87.
  static std::string Header(unsigned char type, size_t length, unsigned char byte4) {
    std::string h(6, '\0');
    h[0] = static_cast<char>(type);
    h[1] = 0x01;
    h[2] = static_cast<char>((length >> 8) & 0xFF);
    h[3] = static_cast<char>(length & 0xFF);
    h[4] = static_cast<char>(byte4);
    h[5] = static_cast<char>(h[0] ^ h[1] ^ h[2] ^ h[3] ^ h[4]);
    return h;
  }

  // The transport may hand bytes over in pieces, so they are gathered in wire_ and only whole
  // frames are parsed. Only type 0x82 has a body. 0x81 is answered with 0x86, with 0xFFFF in the
  // length field. Each 0x82 is acknowledged with 0x83 and its sequence. Any other type is consumed
  // without a reply.
  void OnSend(ScriptedLink& l, std::string const& bytes) {
    wire_ += bytes;
    while (wire_.size() >= 6) {
      unsigned char type = static_cast<unsigned char>(wire_[0]);
      size_t length =
          (static_cast<unsigned char>(wire_[2]) << 8) | static_cast<unsigned char>(wire_[3]);
      unsigned char byte4 = static_cast<unsigned char>(wire_[4]);
      size_t body = type == 0x82 ? length : 0;
      // A data frame whose body has not fully arrived waits in wire_ for the next call.
      if (wire_.size() < 6 + body) return;
      if (type == 0x81) {
        l.Feed(Header(0x86, 0xFFFF, 0));
      } else if (type == 0x82) {
        seq_ = byte4 & 0x0F;
        current_ += wire_.substr(6, body);
        if (byte4 & 0x10) {
          sent.push_back(current_);
          current_.clear();
        }
        l.Feed(Header(0x83, 0, static_cast<unsigned char>(seq_)));
      }
      wire_.erase(0, 6 + body);
    }
  }
};

// Runs every case through both the static DecodeKey and SetKey/GetKey, so the two paths must
// agree. Only a 32-character text yields a key. In the fifth case, 'g' (0x67 - 0x37 = 0x30) and
// 'G' count 0, ' ' counts 9 and 'Z' and 'z' count 3, so "gG Zz0" reads 00 93 30.
TEST(TransportTest, KeyRule) {
  const struct {
    std::string text;
    std::string key;  // hex, "" for no key
  } cases[] = {
      {"00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF"},
      {"00112233445566778899aabbccddeeff", "00112233445566778899AABBCCDDEEFF"},
      {"0123456789abcdefFEDCBA9876543210", "0123456789ABCDEFFEDCBA9876543210"},
      // ":" to "?" count 10 to 15; other characters by (c - 0x37) mod 16.
      {":;<=>?" + std::string(25, '0') + "G", "ABCDEF" + std::string(26, '0')},
      {"gG Zz" + std::string(26, '0') + " ", "009330" + std::string(24, '0') + "09"},
      {std::string(31, '1'), ""},
      {std::string(33, '1'), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToHex(Transport::DecodeKey(c.text)), c.key);
    Transport t;
    t.SetKey(c.text);
    EXPECT_EQ(ToHex(t.GetKey()), c.key);
  }
}

// Texts of 31 and 33 characters and the empty text all fail the key rule. The context then goes
// out in the plain 0x3F70 envelope, and an incoming encrypted envelope yields no context.
TEST(TransportTest, WithoutKeyEverythingIsPlain) {
  const std::string ctx = Context(21);
  for (const char* text :
       {"", "0123456789ABCDEF0123456789ABCDE", "0123456789ABCDEF0123456789ABCDEF0"}) {
    SCOPED_TRACE(text);
    ScriptedTerminal term;
    ASSERT_TRUE(term.connected);
    term.envelope.SetKey(text);
    TlvBuff buff = Buff(ctx);
    EXPECT_EQ(term.envelope.Send(buff, true, false), 0);
    ASSERT_EQ(term.sent.size(), 1u);
    EXPECT_EQ(ToHex(term.sent[0]), ToHex(Tlv(0x3F70, ctx)));

    term.Feed(Tlv(0x3F7F, Tlv(0x1F71, std::string(8, 'x')) + Tlv(0x1F72, std::string(1, '\0'))));
    std::string got;
    bool encrypted = false;
    EXPECT_EQ(term.Receive(got, encrypted), "receive not exist context data");
  }
}

// Context(21) is padded with three zero bytes to 24, and the count 3 goes in 0x1F72. Context(16)
// and Context(8) are already multiples of 8, so their pad is 0. All three use the vector announced
// in 0x1F73 in the first message only.
TEST(TransportTest, EncryptedSendCarriesIvOnlyOnce) {
  ScriptedTerminal term;
  ASSERT_TRUE(term.connected);
  term.envelope.SetKey(kKeyText);
  const std::string first = Context(21), second = Context(16), third = Context(8);
  for (const std::string& ctx : {first, second, third}) {
    TlvBuff buff = Buff(ctx);
    ASSERT_EQ(term.envelope.Send(buff, true, false), 0);
  }
  ASSERT_EQ(term.sent.size(), 3u);
  const std::string iv = term.envelope.GetIV();
  ASSERT_EQ(iv.size(), 8u);
  EXPECT_NE(iv, std::string(8, '\0'));

  // First message: 0x1F73, 0x1F71 (24 bytes) and pad 3, in that order.
  const std::string cipher1 = DES::EncryptCBC(kKey, iv, first);
  EXPECT_EQ(cipher1.size(), 24u);
  EXPECT_EQ(ToHex(term.sent[0]), ToHex(Tlv(0x3F7F, Tlv(0x1F73, iv) + Tlv(0x1F71, cipher1) +
                                                       Tlv(0x1F72, std::string(1, '\x03')))));
  EXPECT_EQ(DES::DecryptCBC(kKey, iv, cipher1), first + std::string(3, '\0'));
  // Later messages: no vector, the same one used; a multiple of 8 has pad 0.
  EXPECT_EQ(ToHex(term.sent[1]), ToHex(Tlv(0x3F7F, Tlv(0x1F71, DES::EncryptCBC(kKey, iv, second)) +
                                                       Tlv(0x1F72, std::string(1, '\0')))));
  EXPECT_EQ(ToHex(term.sent[2]), ToHex(Tlv(0x3F7F, Tlv(0x1F71, DES::EncryptCBC(kKey, iv, third)) +
                                                       Tlv(0x1F72, std::string(1, '\0')))));

  // Each operation's envelope draws a fresh vector.
  ScriptedTerminal other;
  other.envelope.SetKey(kKeyText);
  TlvBuff buff = Buff(first);
  ASSERT_EQ(other.envelope.Send(buff, true, false), 0);
  EXPECT_NE(other.envelope.GetIV(), iv);
}

// A vector set before the first Send counts as already known, so no 0x1F73 goes out. Context(10)
// pads to 16, hence the pad 6.
TEST(TransportTest, VectorSetByTerminalIsUsedWithoutAnnouncing) {
  ScriptedTerminal term;
  term.envelope.SetKey(kKeyText);
  const std::string iv = Hex("1122334455667788");
  term.envelope.SetIV(iv);
  const std::string ctx = Context(10);
  TlvBuff buff = Buff(ctx);
  ASSERT_EQ(term.envelope.Send(buff, true, false), 0);
  ASSERT_EQ(term.sent.size(), 1u);
  EXPECT_EQ(ToHex(term.sent[0]), ToHex(Tlv(0x3F7F, Tlv(0x1F71, DES::EncryptCBC(kKey, iv, ctx)) +
                                                       Tlv(0x1F72, std::string(1, '\x06')))));
}

// The encrypted flag from Receive is passed back to Send, so the reply takes the same envelope.
// When both envelopes arrive, the plain one is taken. Context(12) pads to 16, giving pad 4.
TEST(TransportTest, ReplyFollowsTheFormOfTheContextItAnswers) {
  const std::string iv = Hex("0102030405060708");
  const std::string ctx = Context(12);
  const std::string encrypted_msg = Tlv(
      0x3F7F, Tlv(0x1F71, DES::EncryptCBC(kKey, iv, ctx)) + Tlv(0x1F72, std::string(1, '\x04')));
  const struct {
    const char* name;
    std::string message;
    bool encrypted;
  } cases[] = {
      {"plain with a key set", Tlv(0x3F70, ctx), false},
      {"both envelopes: plain", Tlv(0x3F70, ctx) + encrypted_msg, false},
      {"encrypted", encrypted_msg, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTerminal term;
    term.envelope.SetKey(kKeyText);
    term.envelope.SetIV(iv);
    term.Feed(c.message);
    std::string got;
    // Starts opposite to the expected value, so the check below proves that Receive wrote the
    // flag.
    bool encrypted = !c.encrypted;
    ASSERT_EQ(term.Receive(got, encrypted), "");
    EXPECT_EQ(ToHex(got), ToHex(ctx));
    EXPECT_EQ(encrypted, c.encrypted);

    const std::string reply = Context(9);
    TlvBuff buff = Buff(reply);
    ASSERT_EQ(term.envelope.Send(buff, encrypted, false), 0);
    ASSERT_EQ(term.sent.size(), 1u);
    TlvBuffView out(term.sent[0]);
    EXPECT_EQ(out.isset(0x3F70), !c.encrypted);
    EXPECT_EQ(out.isset(0x3F7F), c.encrypted);
  }
}

TEST(TransportTest, ReceiveUnwrapsOrRefuses) {
  const std::string iv = Hex("A0A1A2A3A4A5A6A7");
  const std::string plain16 = Context(16);
  const std::string cipher16 = DES::EncryptCBC(kKey, iv, plain16);
  auto enc = [&](std::string const& inner) { return Tlv(0x3F7F, inner); };
  // Header of a one-byte 0x1F72 element; each case appends its count byte.
  const std::string pad = "\x1F\x72\x01";
  // Marks cases where Receive neither throws nor sets the data pointer.
  const std::string kUntouched = "<untouched>";
  const struct {
    const char* name;
    bool key;
    std::string message;
    std::string error;    // thrown text, or "" for a result
    std::string context;  // bytes returned, "<null>" or kUntouched
  } cases[] = {
      {"encrypted, pad 5", true, enc(Tlv(0x1F71, cipher16) + pad + "\x05"), "",
       plain16.substr(0, 11)},
      {"encrypted, pad 0", true, enc(Tlv(0x1F71, cipher16) + pad + std::string(1, '\0')), "",
       plain16},
      {"encrypted, no pad", true, enc(Tlv(0x1F71, cipher16)), "", plain16},
      {"encrypted, two-byte pad reads as 0", true,
       enc(Tlv(0x1F71, cipher16) + Tlv(0x1F72, std::string("\x05\x00", 2))), "", plain16},
      {"encrypted, pad 7", true, enc(Tlv(0x1F71, cipher16) + pad + "\x07"), "",
       plain16.substr(0, 9)},
      // A pad count outside 0 to 7 would cut real plain text: refused.
      {"encrypted, pad 8", true, enc(Tlv(0x1F71, cipher16) + pad + "\x08"), "", kUntouched},
      {"encrypted, pad equals length", true, enc(Tlv(0x1F71, cipher16) + pad + "\x10"), "",
       kUntouched},
      {"encrypted, pad beyond length", true, enc(Tlv(0x1F71, cipher16) + pad + "\x11"), "",
       kUntouched},
      {"encrypted, pad 255", true, enc(Tlv(0x1F71, cipher16) + pad + "\xFF"), "", kUntouched},
      {"encrypted, no cipher", true, enc(Tlv(0x1F73, iv) + pad + "\x01"), "", kUntouched},
      {"encrypted, empty cipher", true, enc(Tlv(0x1F71, "") + pad + std::string(1, '\0')), "",
       kUntouched},
      {"encrypted, inner not a sequence", true,
       enc(std::string("\x1F\x71\x08", 3) + std::string(5, '\x01')), "", kUntouched},
      {"encrypted, vector in message not read", true,
       enc(Tlv(0x1F73, Hex("0000000000000000")) + Tlv(0x1F71, cipher16) + pad +
           std::string(1, '\0')),
       "", plain16},
      {"plain", false, Tlv(0x3F70, plain16), "", plain16},
      {"plain, value not a sequence", false,
       Tlv(0x3F70, std::string("\x00\x01\x02\x03\x04\x05", 6)), "", "<null>"},
      {"plain, empty value", false, Tlv(0x3F70, "") + Tlv(0x1F05, "1234"), "", "<null>"},
      {"eight bytes", false, Tlv(0x3F70, "\x1F\x01\x02\x41\x42"), "", "\x1F\x01\x02\x41\x42"},
      {"seven bytes", false, Tlv(0x3F70, "\x1F\x01\x01\x41"), "receive length error: 7", ""},
      {"neither envelope", false, Tlv(0x1F01, "12345678"), "receive not exist context data", ""},
      {"encrypted without key", false, enc(Tlv(0x1F71, cipher16)), "receive not exist context data",
       ""},
      {"not a sequence", true, Tlv(0x3F70, plain16) + std::string(1, '\0'),
       "receive not exist context data", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedLogCapture log;
    ScriptedTerminal term;
    if (c.key) term.envelope.SetKey(kKeyText);
    term.envelope.SetIV(iv);
    term.Feed(c.message);
    unsigned char sentinel = 0;
    std::string got;
    bool encrypted = false;
    // Cases with an error text stop here, because the thrown Receive leaves no context to compare.
    ASSERT_EQ(term.Receive(got, encrypted, &sentinel), c.error);
    if (!c.error.empty()) continue;
    // The pointer still at the sentinel shows that Receive returned no context; the logs it wrote
    // go to the capture.
    if (c.context == kUntouched) {
      EXPECT_EQ(term.LastData(), &sentinel);
    } else {
      EXPECT_EQ(ToHex(got), ToHex(c.context));
    }
  }

  // Before any vector is set, a vector carried in the message is not taken up:
  // nothing decrypts, and the message gives no context.
  ScriptedTerminal term;
  // No SetIV here, unlike the loop above, so the envelope starts with no vector at all.
  term.envelope.SetKey(kKeyText);
  term.Feed(enc(Tlv(0x1F73, iv) + Tlv(0x1F71, cipher16) + pad + std::string(1, '\0')));
  unsigned char sentinel = 0;
  std::string got;
  bool encrypted = false;
  ASSERT_EQ(term.Receive(got, encrypted, &sentinel), "");
  EXPECT_EQ(term.LastData(), &sentinel);
  EXPECT_TRUE(encrypted);
  // The 0x1F73 carried in the message leaves the envelope's vector empty.
  EXPECT_EQ(term.envelope.GetIV(), "");
}

TEST(TransportTest, SilentTerminalAndShortMessages) {
  {
    ScriptedTerminal term;
    std::string got;
    bool encrypted = false;
    // Nothing was fed, so zero bytes arrive and the length check throws with 0.
    EXPECT_EQ(term.Receive(got, encrypted), "receive length error: 0");
  }
  {
    Transport unconnected;
    unsigned char* data = nullptr;
    bool encrypted = false;
    // A Transport with no link or transport set throws rather than returning.
    EXPECT_THROW(unconnected.Receive(10, &data, encrypted), ex::Exception);
  }
}

TEST(TransportTest, ReceiveBufferHolds102400Bytes) {
  // A plain message of exactly the buffer's size arrives whole.
  const std::string header =
      Tlv(0x3F70, std::string(0x10000, 'x')).substr(0, 6);  // 3F 70 83 xx xx xx
  // The header is six bytes (tag, 0x83 and a three-byte length) because the value exceeds 0xFFFF
  // bytes. fit is therefore what remains of the buffer for the context, and the assertion below
  // confirms the whole message fills the buffer exactly.
  const size_t fit = Transport::kReceiveBufferSize - header.size();
  const std::string ctx = Context(fit);
  const std::string whole = Tlv(0x3F70, ctx);
  ASSERT_EQ(whole.size(), Transport::kReceiveBufferSize);
  {
    ScriptedTerminal term;
    term.Feed(whole);
    std::string got;
    bool encrypted = true;
    ASSERT_EQ(term.Receive(got, encrypted), "");
    EXPECT_EQ(got.size(), ctx.size());
    EXPECT_EQ(got == ctx, true);
  }
  // One byte more: the frame that would go beyond the buffer ends the receive
  // at its header, and the rest of the message is dropped.
  {
    const std::string longer = Tlv(0x3F70, Context(fit + 1));
    ASSERT_EQ(longer.size(), Transport::kReceiveBufferSize + 1);
    ScriptedTerminal term;
    term.Feed(longer);
    std::string got;
    bool encrypted = false;
    // The second Receive finds nothing left of the dropped message and fails on zero length.
    EXPECT_EQ(term.Receive(got, encrypted), "receive not exist context data");
    EXPECT_EQ(term.Receive(got, encrypted), "receive length error: 0");
  }
}

// After the shorter message, every byte from its end to eight bytes past the longer one's end must
// be zero. So the buffer is cleared beyond each message, including eight bytes past the longer
// message's length.
TEST(TransportTest, BufferBeyondEachMessageIsZero) {
  // A long message, then a short one: nothing of the first shows past the second.
  ScriptedTerminal term;
  const std::string longer = Context(3000), shorter = Context(20);
  term.Feed(Tlv(0x3F70, longer));
  term.Feed(Tlv(0x3F70, shorter));
  std::string got;
  bool encrypted = false;
  ASSERT_EQ(term.Receive(got, encrypted), "");
  ASSERT_EQ(got, longer);
  ASSERT_EQ(term.Receive(got, encrypted), "");
  ASSERT_EQ(got, shorter);
  const unsigned char* data = term.LastData();
  EXPECT_EQ(std::count(data + shorter.size(), data + longer.size() + 8, 0),
            static_cast<long>(longer.size() + 8 - shorter.size()));
}

// The hook runs only on the first Send, after the envelope is built. It receives the outer buffer,
// so its two appended elements follow the envelope in the first message only, both with and
// without a key.
TEST(TransportTest, HookRunsOnceOnTheCompleteOuterMessage) {
  for (bool with_key : {false, true}) {
    SCOPED_TRACE(with_key);
    ScriptedTerminal term;
    if (with_key) term.envelope.SetKey(kKeyText);
    int calls = 0;
    bool saw_envelope = false;
    term.envelope.SetHook([&](TlvBuff& outer) {
      ++calls;
      saw_envelope = outer.isset(with_key ? 0x3F7F : 0x3F70);
      outer.append(0x1F05, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
      outer.append(0x1F06, "\xFD", 1);
    });
    for (int i = 0; i < 2; ++i) {
      TlvBuff buff = Buff(Context(20));
      ASSERT_EQ(term.envelope.Send(buff, true, false), 0);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(saw_envelope);
    ASSERT_EQ(term.sent.size(), 2u);
    std::vector<uint32_t> tags[2];
    for (int i = 0; i < 2; ++i) {
      tag_iterator it = TlvBuffView(term.sent[i]).iterator();
      while (it.next()) tags[i].push_back(it->tag);
    }
    uint32_t env = with_key ? 0x3F7F : 0x3F70;
    EXPECT_EQ(tags[0], (std::vector<uint32_t>{env, 0x1F05, 0x1F06}));
    EXPECT_EQ(tags[1], (std::vector<uint32_t>{env}));
    EXPECT_EQ(ElementValue(TlvBuffView(term.sent[0]), 0x1F06), "\xFD");
  }
}

TEST(TransportTest, SendReportsAShortTransportSend) {
  {
    ScriptedTerminal term;
    ASSERT_TRUE(term.connected);
    // Scripts the link's next send to fail with NET_ERR_CONN_LOST, so the frame does not go out
    // whole and Send returns -1.
    term.link->ScriptSend(pos_net::NET_ERR_CONN_LOST, 4);
    TlvBuff buff = Buff(Context(30));
    EXPECT_EQ(term.envelope.Send(buff, false, false), -1);
  }
  {
    Transport unconnected;
    TlvBuff buff = Buff(Context(30));
    EXPECT_EQ(unconnected.Send(buff, false, false), -1);
  }
}

// With the key set, Context(21) pads to 24. The message is 0x1F73 (3 + 8) plus 0x1F71 (3 + 24)
// plus 0x1F72 (3 + 1), which is 42 bytes, and the 0x3F7F header makes 45, the logged command
// length. No dump may contain the key bytes.
TEST(TransportTest, LogsWithoutTheKey) {
  test_support::ScopedLogCapture log;
  ScriptedTerminal term;
  term.envelope.SetKey(kKeyText);
  TlvBuff buff = Buff(Context(21));
  ASSERT_EQ(term.envelope.Send(buff, true, false), 0);
  EXPECT_TRUE(log.Contains("Cashier: Send: (1) (0)"));
  EXPECT_TRUE(log.Contains("ENC SEND:"));
  EXPECT_TRUE(log.Contains("Cashier: Run: transport command length: 45"));
  EXPECT_TRUE(log.Contains("SEND ->"));
  for (const std::string& line : log.Texts()) {
    EXPECT_EQ(line.find("01 23 45 67 89 AB CD EF"), std::string::npos) << line;
  }

  log.writer().Clear();
  TlvBuff quiet = Buff(Context(21));
  // The third argument true suppresses the SEND -> dump; the logged pair shows the two flags.
  ASSERT_EQ(term.envelope.Send(quiet, false, true), 0);
  EXPECT_TRUE(log.Contains("Cashier: Send: (0) (1)"));
  EXPECT_FALSE(log.Contains("SEND ->"));
}

TEST(TransportTest, DumpsMaskCardData) {
  // A context whose result data carries a card number (packed and as text),
  // the cardholder and the expiry date.
  const std::string text_pan = std::string("\x1F\x80\x34\x10", 4) + "1234567890123456";
  const std::string card = Tlv(0x5A, Hex("1234567890123456")) + Tlv(0x5F20, "IVAN PETROV") +
                           Tlv(0x5F24, Hex("2512")) + text_pan;
  const std::string ctx = Tlv(0x1F01, "\x01") + Tlv(0x3F71, card);
  const std::string iv = Hex("A0A1A2A3A4A5A6A7");
  const std::string cipher = DES::EncryptCBC(kKey, iv, ctx);

  test_support::ScopedLogCapture log;
  ScriptedTerminal term;
  term.envelope.SetKey(kKeyText);
  term.envelope.SetIV(iv);
  TlvBuff encrypted_send = Buff(ctx), plain_send = Buff(ctx);
  ASSERT_EQ(term.envelope.Send(encrypted_send, true, false), 0);  // ENC SEND, SEND ->
  ASSERT_EQ(term.envelope.Send(plain_send, false, false), 0);     // SEND ->
  std::string got;
  bool encrypted = false;
  term.Feed(Tlv(0x3F70, ctx));  // RECV <-
  ASSERT_EQ(term.Receive(got, encrypted), "");
  term.Feed(
      Tlv(0x3F7F, Tlv(0x1F71, cipher) +
                      Tlv(0x1F72, std::string(1, static_cast<char>(cipher.size() - ctx.size())))));
  ASSERT_EQ(term.Receive(got, encrypted), "");  // RECV <-, DEC RECV:
  ASSERT_EQ(ToHex(got), ToHex(ctx));

  const std::vector<std::string> lines = log.Texts();
  int masked_packed = 0, masked_text = 0;
  for (const std::string& line : lines) {
    // No dump may show the middle digits of either card number form, or the cardholder's name.
    EXPECT_EQ(line.find("78 90 12"), std::string::npos) << line;
    EXPECT_EQ(line.find("7890"), std::string::npos) << line;
    EXPECT_EQ(line.find("IVAN"), std::string::npos) << line;
    // The masked forms keep the first six digits and the last four, packed and as text.
    if (line.find("12 34 56 ** ** ** 34 56") != std::string::npos) ++masked_packed;
    if (line.find("123456******3456") != std::string::npos) ++masked_text;
  }
  // ENC SEND, the plain SEND ->, the plain RECV <- and DEC RECV each show it.
  EXPECT_EQ(4, masked_packed);
  EXPECT_EQ(4, masked_text);
  for (const char* header : {"ENC SEND:", "SEND ->", "RECV <-", "DEC RECV:"})
    EXPECT_TRUE(log.Contains(header)) << header;
}

// A wait for the other side that only a fault reaches, in 10 ms units.
constexpr int kPatient = test_support::kEventMs / 10;

// Both ends get the same host, port and timeout; only the terminal's settings carry the server
// flag.
TlvBuff LinkSettings(int port, bool server) {
  TlvBuff s;
  s.set<std::string>(pos_net::LINK_TAG_HOST, "127.0.0.1");
  s.set<std::string>(pos_net::LINK_TAG_PORT, std::to_string(port));
  s.set<std::string>(pos_net::LINK_TAG_TIMEOUT, std::to_string(kPatient));
  s.set<std::string>(pos_net::LINK_TAG_PROTOCOL, "TCP");
  if (server) s.set<unsigned char>(pos_net::LINK_TAG_SERVER, '1');
  return s;
}

TEST(TransportTest, EncryptedRoundTripOverD2udLoopback) {
  const int port = test_support::ClosedPort();
  ASSERT_GT(port, 0);
  // Large enough to take several frames and long-form lengths.
  const std::string request = Context(70000);
  const std::string reply = Context(33);

  // The terminal: listens from here on, accepts, decrypts the request with
  // the announced vector and answers encrypted with the same vector.
  pos_net::Net_LinkTCPIP terminal_link(LinkSettings(port, true));
  ASSERT_EQ(0, terminal_link.GetLastError());
  std::string terminal_saw, terminal_error;
  std::thread terminal([&] {
    pos_net::Transport_D2UD d2ud(terminal_link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    if (d2ud.Accept(false) != 0) {
      terminal_error = "accept failed";
      return;
    }
    std::vector<unsigned char> buf(Transport::kReceiveBufferSize);
    unsigned char flags = 0;
    // One Receive is expected to gather the whole framed request into a buffer of the envelope's
    // receive size.
    size_t n = d2ud.Receive(buf.data(), buf.size(), kPatient, &flags);
    TlvBuffView outer(buf.data(), n);
    TlvBuffView inner(outer.get(0x3F7F));
    std::string iv = ElementValue(inner, 0x1F73);
    std::string plain = DES::DecryptCBC(kKey, iv, ElementValue(inner, 0x1F71));
    size_t pad = inner.get(0x1F72).value<unsigned char>(0);
    // Refuses a request without an 8-byte vector, or with a pad count longer than the plain text,
    // before cutting the pad.
    if (iv.size() != 8 || pad > plain.size()) {
      terminal_error = "bad request envelope";
      return;
    }
    terminal_saw = plain.substr(0, plain.size() - pad);
    // Context(33) encrypts to 40 bytes, so the reply's pad count is 7.
    std::string cipher = DES::EncryptCBC(kKey, iv, reply);
    std::string answer = Tlv(
        0x3F7F, Tlv(0x1F71, cipher) +
                    Tlv(0x1F72, std::string(1, static_cast<char>(cipher.size() - reply.size()))));
    d2ud.Send(answer.data(), answer.size(), kPatient, nullptr);
    // Wait for the envelope's side to end the session.
    d2ud.Receive(buf.data(), buf.size(), kPatient, &flags);
  });

  {
    Transport envelope;
    envelope.SetKey(kKeyText);
    auto link = std::make_shared<pos_net::Net_LinkTCPIP>(LinkSettings(port, false));
    auto d2ud = std::make_shared<pos_net::Transport_D2UD>(*link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    envelope.SetLink(link);
    envelope.SetTransport(d2ud);
    const int rc = d2ud->Connect();
    EXPECT_EQ(rc, 0);
    TlvBuff buff = Buff(request);
    // Receive is attempted only after the connect and the send both succeed; otherwise the test
    // records a failure.
    if (rc == 0 && envelope.Send(buff, true, false) == 0) {
      unsigned char* data = nullptr;
      bool encrypted = false;
      size_t n = 0;
      try {
        n = envelope.Receive(kPatient, &data, encrypted);
      } catch (ex::Exception const& e) {
        ADD_FAILURE() << e.What();
      }
      EXPECT_TRUE(encrypted);
      EXPECT_EQ(data ? ToHex(std::string(reinterpret_cast<const char*>(data), n)) : "<null>",
                ToHex(reply));
    } else {
      ADD_FAILURE() << "the request did not go out";
    }
  }  // the envelope's destruction ends the session with a FIN
  // Joined after the envelope's block, because the thread's last Receive ends only when that
  // session closes.
  terminal.join();
  EXPECT_EQ(terminal_error, "");
  // Compared with == rather than as hex, to keep a 70000-byte mismatch out of the failure output.
  EXPECT_TRUE(terminal_saw == request);
}

}  // namespace
