// The register's side of a session built from the library's own classes (the
// TCP/IP and serial links, the D2UD transport, the message envelope), as the
// session engine puts them together; it plays against the test terminal.
#ifndef TILLGATE_TESTS_TOOLS_TILLTERM_REGISTER_SIDE_H
#define TILLGATE_TESTS_TOOLS_TILLTERM_REGISTER_SIDE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "engine/transport.h"
#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Factory.h"
#include "net/Net_Interface.h"
#include "net/Net_LinkTCPIP.h"
#include "net/Transport_D2UD.h"
#include "support/timing.h"

namespace test_support {

// Every wait of the register's side that a test does not give itself ends
// after kPatient (10 ms units): a limit that only a faulty terminal reaches.
class RegisterSide {
 public:
  static constexpr int kPatient = kEventMs / 10;

  RegisterSide() : envelope_(new tillgate::Transport) {}

  // A TCP/IP link to 127.0.0.1:port that sends identification as it stands
  // and waits for as many bytes; the bytes that came back.
  std::string ConnectTcp(int port, std::string const& identification) {
    TlvBuff s;
    s.set(pos_net::LINK_TAG_HOST, std::string("127.0.0.1"));
    s.set(pos_net::LINK_TAG_PORT, std::to_string(port));
    s.set(pos_net::LINK_TAG_TIMEOUT, std::to_string(kPatient));
    s.set(pos_net::LINK_TAG_PROTOCOL, std::string("TCP"));
    link_.reset(new pos_net::Net_LinkTCPIP(s));
    envelope_->SetLink(link_);
    if (link_->Connect() != 0) return std::string();
    link_->Send(identification.data(), identification.size(), -1);
    std::string answer(identification.size(), '\0');
    int n = link_->Receive(&answer[0], answer.size(), kPatient);
    answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return answer;
  }

  // The serial link that the RS-232 interface hands out for device.
  bool OpenSerial(std::string const& device) {
    TlvBuff s;
    s.set<std::string>(pos_net::LINK_TAG_PORTNAME, device);
    s.set<int>(pos_net::LINK_TAG_TIMEOUT_INT, kPatient);
    s.set<int>(pos_net::LINK_TAG_BAUDRATE, 115200);
    s.set<unsigned char>(pos_net::LINK_TAG_PARITY, 'N');
    s.set<unsigned char>(pos_net::LINK_TAG_DATABITS, 8);
    s.set<unsigned char>(pos_net::LINK_TAG_STOPBITS, 1);
    pos_net::Net_Factory factory;
    std::shared_ptr<pos_net::INet_Interface> iface(factory.getInterfaceRS232(TlvBuff()));
    if (!iface) return false;
    link_.reset(iface->GetLink(s));
    envelope_->SetInterface(iface);
    envelope_->SetLink(link_);
    return link_ != nullptr;
  }

  // The D2UD transport over the link, connected: its result.
  int ConnectD2ud(pos_net::D2UD_CRC crc) {
    d2ud_.reset(new pos_net::Transport_D2UD(*link_, 0xFFFF, crc));
    envelope_->SetTransport(d2ud_);
    return d2ud_->Connect();
  }

  tillgate::Transport& envelope() { return *envelope_; }
  pos_net::Transport_D2UD& d2ud() { return *d2ud_; }

  int Send(TlvBuff& ctx, bool encrypt) { return envelope_->Send(ctx, encrypt, false); }

  // One context as the envelope unwraps it ("" when it gave none); throws
  // what the envelope throws.
  std::string Receive(int timeout_10ms, bool* encrypted) {
    unsigned char* data = nullptr;
    bool enc = false;
    size_t n = envelope_->Receive(timeout_10ms, &data, enc);
    if (encrypted) *encrypted = enc;
    return data ? std::string(reinterpret_cast<char*>(data), n) : std::string();
  }

  // Answers the terminal's contexts as the engine would in outline (the
  // reply carries the counter plus one, the class and result 0, and what
  // extra adds; extra returns false when it answered itself) until an
  // execute close arrives or a receive fails. Every context received, in order.
  std::vector<std::string> Serve(
      std::function<bool(TlvBuffView const&, TlvBuff&)> extra = nullptr) {
    std::vector<std::string> got;
    unsigned char counter = 0;
    for (;;) {
      bool encrypted = false;
      std::string ctx;
      try {
        ctx = Receive(kPatient, &encrypted);
      } catch (...) {
        return got;
      }
      got.push_back(ctx);
      TlvBuffView view(ctx);
      unsigned char cls = view.get(tillgate::tag::CommandClass).value<unsigned char>(0);
      unsigned short cmd = view.get(tillgate::tag::ExecuteCommand).value<unsigned short>(0);
      if (cls == tillgate::cls::Execute && cmd == tillgate::exec::Close) return got;
      TlvBuff reply;
      reply.set<unsigned char>(tillgate::tag::Sequence, ++counter);
      reply.set<unsigned char>(tillgate::tag::CommandClass,
                               cls == tillgate::cls::Poll ? tillgate::cls::Idle : cls);
      reply.set<int>(tillgate::tag::Result, 0);
      if (extra && !extra(view, reply)) continue;
      if (Send(reply, encrypted) != 0) return got;
    }
  }

  // Ends the session as the engine does: the transport goes (FIN), then the link.
  void Close() {
    envelope_.reset(new tillgate::Transport);
    d2ud_.reset();
    link_.reset();
  }

 private:
  std::shared_ptr<pos_net::INet_Link> link_;
  std::shared_ptr<pos_net::Transport_D2UD> d2ud_;
  std::unique_ptr<tillgate::Transport> envelope_;
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_TOOLS_TILLTERM_REGISTER_SIDE_H
