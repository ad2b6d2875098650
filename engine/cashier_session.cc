// tillgate::Cashier members: one operation with the terminal, from set-up to the end steps.
// The connection, the first context and the loop that answers the terminal's contexts.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/context_values.h"
#include "engine/dialogs.h"
#include "engine/ecr_communication.h"
#include "engine/ecr_display.h"
#include "engine/file_log_writer.h"
#include "engine/printer.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "engine/transport.h"
#include "engine/widget.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/string.h"
#include "foundation/locale/gettext.h"
#include "foundation/pl/clock.h"
#include "foundation/pl/file.h"
#include "foundation/pl/thread.h"
#include "foundation/tlv/carddata.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"
#include "net/Net_Factory.h"
#include "net/Net_Interface.h"
#include "net/Net_Link.h"
#include "net/Transport_D2UD.h"

namespace tillgate {
namespace {

// The receive time-out of each pass of Serve, in 10 ms units: 1200 is 12 seconds.
constexpr int kReceiveTimeout_10ms = 1200;
// The whole answer to the identification, however many pieces it comes in.
constexpr unsigned long long kTcpIdTimeout_ms = 5000;
// The largest frame given to the D2UD transport, the top of an unsigned short.
constexpr unsigned short kMaxFrame = 65535;
// Bytes of one terminal log that TerminalLogSink takes into its file. Anything past this is
// counted as nothing and not written.
constexpr size_t kTerminalLogLimit = 10000000;
// Used when the connection setting leaves out the time-out field. The TCP value goes into the
// record as text, and the COM value is converted with ToLong first.
const char kDefaultTcpTimeout[] = "300";
const char kDefaultComTimeout[] = "1000";
// The Windows device-namespace prefix, put in front of port names that begin with "COM".
const char kComPrefix[] = "\\\\.\\";

// The operations' names for the opening status; any other command is shown
// as "UNKNOWN".
struct OperationNameRow {
  int32_t command;
  const char* name;
};
// Searched front to back, so the first row with a matching command wins. Several commands share a
// name. Each name is also the key passed to gettext.
const OperationNameRow kOperationNames[] = {
    {operation::Purchase, "PURCHASE"},
    {operation::Refund, "REFUND"},
    {operation::Preauth, "PREAUTH"},
    {operation::PreauthCompletion, "PREAUTH COMPLETION"},
    {operation::CashAdvance, "CASH ADVANCE"},
    {operation::CashDeposit, "CASH DEPOSIT"},
    {operation::Balance, "BALANCE"},
    {operation::PinChange, "PIN CHANGE"},
    {operation::Cancel, "CANCEL"},
    {operation::Quasicash, "QUASICASH"},
    {operation::PurchaseWithCashback, "PURCHASE WITH CAHSBACK"},
    {operation::Adjustment, "ADJUSTMENT"},
    {operation::MiniStatement, "MINI STATEMENT"},
    {operation::Payments, "PAYMENTS"},
    {operation::CardVerification, "CARD VERIFICATION"},
    {operation::MailOrder, "MAIL ORDER"},
    {operation::PurchaseSlip, "PURCHASE SLIP"},
    {operation::PreauthIncrement, "PREAUTH INCREMENT"},
    {operation::CreditVoucher, "CREDIT VOUCHER"},
    {operation::PurchaseEc, "PURCHASE EC"},
    {operation::PinEnrollment, "PIN ENROLLMENT"},
    {operation::PurchaseSbp, "PURCHASE SBP"},
    {operation::RefundSbp, "REFUND SBP"},
    {operation::CardRead, "CARD READ"},
    {operation::RefundEc, "REFUND EC"},
    {operation::CancelAlt1, "CANCEL"},
    {operation::CancelAlt2, "CANCEL"},
    {operation::BalanceAlt1, "BALANCE"},
    {operation::BalanceAlt2, "BALANCE"},
    {operation::MainCashierMenu, "MainCashier menu"},
    {operation::SystemMenu, "System menu"},
    {operation::CashierMenu, "Cashier menu"},
    {operation::CompletionLast, "Completion last"},
    {operation::DeleteLast, "Delete last"},
    {operation::FullReport, "Full report"},
    {operation::ShortReport, "Short report"},
    {operation::ReceiptDuplicate, "Receipt duplicate"},
    {operation::ReceiptById, "Receipt by ID"},
    {operation::Reconciliation, "Reconciliation"},
    {operation::CombinedOperation, "Combined operation"},
    {operation::ConnectionTest, "Connection test"},
    {operation::DownloadParameters, "Download parameters"},
    {operation::TmsUpdate, "TMS update"},
    {operation::CashierLogin, "Cashier login"},
    {operation::DialogRequest, "Dialog request"},
    {operation::PrintRequest, "Print request"},
    {operation::ProxyLinkRequest, "Proxy link request"},
};

// The name of command, null for a command without one.
const char* OperationName(int command) {
  for (OperationNameRow const& row : kOperationNames) {
    if (row.command == command) return row.name;
  }
  return nullptr;
}

// Stores value in two bytes through SetLE; used for the command and the receipt width of the first
// context.
void SetU16(TlvBuff& ctx, uint32_t t, unsigned value) { SetLE(ctx, t, value, 2); }

// Stores value through the int overload of TlvBuff::set.
void SetI32(TlvBuff& ctx, uint32_t t, int32_t value) { ctx.set(t, static_cast<int>(value)); }

// The link-settings record of a "tcp" or "com" connection setting.
TlvBuff LinkRecord(bool tcp, std::vector<std::string> const& f, std::string const& setting) {
  // f is the connection setting split on ":", and f[0] is the form. TCP is
  // tcp:host:port[:timeout]. COM is com:port[:timeout[:baud[:databits[:parity[:stopbits]]]]]. For
  // example, "com:COM3:500:115200:8:N:1" gives port "\\.\COM3", time-out 500, baud 115200, data
  // bits 8, parity 'N' and stop bits 1.
  TlvBuff record;
  if (tcp) {
    // Host and port are both required, so "tcp:host" throws.
    if (f.size() < 3) throw ex::Exception("TCP cannot set: %s", setting.c_str());
    record.set(pos_net::LINK_TAG_HOST, f[1]);
    record.set(pos_net::LINK_TAG_PORT, f[2]);
    record.set(pos_net::LINK_TAG_TIMEOUT, f.size() > 3 ? f[3] : std::string(kDefaultTcpTimeout));
    record.set(pos_net::LINK_TAG_PROTOCOL, std::string("TCP"));
    return record;
  }
  if (f.size() < 2) throw ex::Exception("COM port not set");
  std::string port = f[1];
  // The compare is case-sensitive: "com3" passes through without the prefix.
  if (port.compare(0, 3, "COM") == 0) port = kComPrefix + port;
  record.set(pos_net::LINK_TAG_PORTNAME, port);
  SetI32(record, pos_net::LINK_TAG_TIMEOUT_INT,
         utils::conv::ToLong(f.size() > 2 ? f[2] : std::string(kDefaultComTimeout)));
  if (f.size() > 3) SetI32(record, pos_net::LINK_TAG_BAUDRATE, utils::conv::ToLong(f[3]));
  if (f.size() > 4) SetByte(record, pos_net::LINK_TAG_DATABITS, utils::conv::ToLong(f[4]));
  if (f.size() > 6) SetByte(record, pos_net::LINK_TAG_STOPBITS, utils::conv::ToLong(f[6]));
  // Only the first character of the parity field is stored, and an empty field sets none. So
  // "com:COM1:500:9600:8::1" sets stop bits but no parity.
  if (f.size() > 5 && !f[5].empty()) SetByte(record, pos_net::LINK_TAG_PARITY, f[5][0]);
  return record;
}

// Receives up to n bytes into buf within timeout_ms from now: the count
// received. The link restarts its own time-out at every byte, so each call
// asks for one byte and waits only for what is left of the time.
size_t ReceiveWithin(pos_net::INet_Link& link, unsigned char* buf, size_t n,
                     unsigned long long timeout_ms) {
  // For example, with a time-out of 5000 and 4995 ms used, 5 ms remain, and the wait is (5 + 9) /
  // 10 = 1 unit.
  const unsigned long long deadline = pl::GetTickCount() + timeout_ms;
  size_t got = 0;
  while (got < n) {
    const unsigned long long now = pl::GetTickCount();
    if (now >= deadline) break;
    // Rounded up: a remainder under 10 ms still waits, and 0 would not wait at all.
    const int wait_10ms = static_cast<int>((deadline - now + 9) / 10);
    const int r = link.Receive(buf + got, 1, wait_10ms);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (link.IsFatal()) {
      break;
    }
  }
  return got;
}

// The TCP identifier exchange on the bare link; skipped when it does not connect.
void ExchangeTcpId(pos_net::INet_Link& link, std::string const& tcp_id) {
  // The identifier goes in a TcpId tag, and that whole record is then wrapped as the value of
  // PlainEnvelope.
  TlvBuff id;
  id.set(tag::TcpId, tcp_id);
  TlvBuff message;
  message.set(tag::PlainEnvelope, id.getdata(), id.getlength());
  if (link.Connect() != 0) return;
  size_t n = message.getlength();
  // The send waits with -1 and must pass every byte of the message; a short send throws.
  if (link.Send(message.getdata(), n, -1) != static_cast<int>(n))
    throw ex::Exception("link send CASHIER_TCP_ID data error");
  // The answer must be exactly as long as the message sent, and its content is not checked. Fewer
  // bytes within kTcpIdTimeout_ms throws.
  std::vector<unsigned char> answer(n);
  if (ReceiveWithin(link, answer.data(), n, kTcpIdTimeout_ms) != n)
    throw ex::Exception("link receive CASHIER_TCP_ID data error");
}

// Takes the terminal's log whole, up to a limit: into the file as far as the
// file takes it (none without a name), the rest dropped, so that no part of
// the log is left to be taken for the next message.
class TerminalLogSink : public pos_net::G2Writer {
 public:
  // An empty name opens no file, so every chunk is only counted. A name that fails to open is
  // logged once, and the sink still takes its chunks.
  TerminalLogSink(std::string const& name, uint64_t limit)
      : name_(name),
        file_(name.empty() ? nullptr : pl::file::open_private(name.c_str(), "w")),
        limit_(limit),
        count_(0) {
    if (!name.empty() && file_ == nullptr) Refused();
  }
  ~TerminalLogSink() override {
    if (file_ != nullptr) pl::file::close(file_);
  }
  size_t operator()(const void* src, size_t n) override {
    // k is what is still under the limit. For example, with limit 10000000, count_ 9999990 and n
    // 100, k is 10 and 10 is returned. Once the limit is reached, every call returns 0.
    const uint64_t k = std::min<uint64_t>(n, limit_ - count_);
    // A short write closes the file and logs once. Later chunks are still counted but not written.
    if (file_ != nullptr && k != 0 && pl::file::write(src, 1, static_cast<size_t>(k), file_) != k) {
      pl::file::close(file_);
      file_ = nullptr;
      Refused();
    }
    // The count advances with or without a file, so the limit holds either way.
    count_ += k;
    return static_cast<size_t>(k);
  }

 private:
  // Copying is deleted because the sink closes its file in the destructor; a copy would close the
  // same handle twice.
  TerminalLogSink(TerminalLogSink const&) = delete;
  TerminalLogSink& operator=(TerminalLogSink const&) = delete;
  void Refused() { tracelog::Error("Cashier: terminal log file not written: %s", name_.c_str()); }

  std::string name_;
  unsigned long* file_;
  uint64_t limit_;
  uint64_t count_;
};

// The opening status of the library presenter.
void ShowOpeningStatus(Dialogs& presenter, int command, std::string const* amount,
                       std::string const* currency) {
  // An unknown command gives "UNKNOWN" untranslated. Amount and currency each go on their own line
  // when present. For example, PURCHASE, "100" and "643" give the translated name, then "100",
  // then "643".
  const char* name = OperationName(command);
  std::string text = name ? pos_locale::gettext(name) : "UNKNOWN";
  if (amount) text += "\n" + *amount;
  if (currency) text += "\n" + *currency;
  pos_ui::StatusProp status(pos_locale::gettext("Operation"), text);
  TlvBuff ctx;
  pos_ecr::EcrDisplay::MakeStatus(status, ctx);
  // The status is built as a display context and handed to the presenter the same way a terminal
  // status context is.
  presenter.ShowStatus(TlvBuffView(ctx));
}

}  // namespace

// The objects of one operation, released in the order the session needs.
struct Cashier::Session {
  std::unique_ptr<pos_ecr::EcrCommunication> communication;
  std::shared_ptr<Printer> printer;
  std::shared_ptr<Dialogs> presenter;
  std::unique_ptr<Transport> envelope;
  // The sequence of the next context expected from the terminal. It is raised once before each
  // reply, and as a uint8_t it wraps from 255 to 0.
  uint8_t counter = FirstSequence;
  // Set by CloseSession, so EndSession does not close dialogs or write tags a second time.
  bool closed = false;
  std::string log_name;  // the operation's log file; "" without the file writer
};

int Cashier::Run(int command) {
  Session s;
  if (tracelog::GetType() == kFileWriterType) s.log_name = SetupOperationLog(base_dir, settings);
  // Preset so that a session that fails before the terminal sets a code ends with -1.
  parameters[TagName().Key("response_code")] = "-1";

  s.communication.reset(new pos_ecr::EcrCommunication());
  s.printer.reset(Printer::CreateInstance(Printer::TYPE_FILE));
  // The printer is made before the try, so a failure here leaves Run without EndSession.
  if (!s.printer) throw ex::Exception("receipt printer not created");
  s.printer->Init(settings);

  try {
    RunSession(command, s);
  } catch (ex::Exception const& e) {
    // The envelope is released before EndSession closes dialogs and writes the tags.
    s.envelope.reset();
    tracelog::Error("Cashier: Run: %s", e.What());
  } catch (...) {
    s.envelope.reset();
    tracelog::Fatal("Cashier: Run: exception");
  }
  return EndSession(s);
}

void Cashier::RunSession(int command, Session& s) {
  tracelog::Warning("%s", std::string(77, '-').c_str());
  tracelog::Warning("Version: %s", ecr_version);
  LogStart();
  tracelog::Trace("Cashier: Run: %d", command);
  // op, not command, goes into the first context and to HandOver. command is used only for the
  // opening status name.
  int op = CheckCommand(command);

  std::string tcp_id = Setting("tcp_id");
  std::string connection = Setting("connection");
  // The envelope must exist before OpenConnection, which gives it its interface, link and
  // transport.
  s.envelope.reset(new Transport());
  s.envelope->SetKey(Setting("encrypt_key"));
  tracelog::Debug("Connection: %s", connection.c_str());
  OpenConnection(connection, tcp_id, *s.envelope);

  // A dialog setting that converts to 0 gives the console presenter. Any other value gives the
  // library presenter and the opening status.
  if (utils::conv::ToInt(Setting("dialog")) == 0) {
    s.presenter.reset(Dialogs::CreateInstance(Dialogs::kConsole));
  } else {
    s.presenter.reset(Dialogs::CreateInstance(Dialogs::kDll));
    auto amount = parameters.find(TagName().Key("amount"));
    auto currency = parameters.find(TagName().Key("currency"));
    ShowOpeningStatus(*s.presenter, command, amount != parameters.end() ? &amount->second : nullptr,
                      currency != parameters.end() ? &currency->second : nullptr);
  }

  // Done before the first context, so ecr_printer and ecr_proxy_link already hold their data when
  // the terminal asks.
  HandOver(op);
  if (ex::string::Lower(Setting("receipt_encoding")) == "cp1251")
    s.printer->SetEncoding(Printer::ENCODING_CP1251);

  TlvBuff first;
  SetByte(first, tag::Sequence, FirstSequence);
  SetByte(first, tag::CommandClass, cls::Execute);
  SetU16(first, tag::ExecuteCommand, static_cast<unsigned>(op));
  CollectTags(first);
  std::string width = Setting("receipt_maxwidth");
  if (!width.empty()) {
    int32_t w = utils::conv::ToInt(width);
    // Only widths that fit the two-byte field are sent. "48" gives 48, while "0" or "70000" leave
    // the tag out.
    if (w >= 1 && w <= 65534) SetU16(first, tag::ReceiptWidth, static_cast<unsigned>(w));
  }
  // With time_sync 1, the envelope gets PrepareTlv as its hook.
  if (utils::conv::ToInt(Setting("time_sync")) == 1)
    s.envelope->SetHook(std::bind(&Cashier::PrepareTlv, this, std::placeholders::_1));
  // The first context goes out with the encryption flag set. Replies later take that flag from
  // each received context.
  int r = s.envelope->Send(first, true, false);
  // The dump comes before the check, so a context that failed to send is still logged.
  TlvBuffView(first).dump();
  if (r != 0) throw ex::Exception("send first command error: %d", r);

  Serve(s);
}

void Cashier::OpenConnection(std::string const& connection, std::string const& tcp_id,
                             Transport& envelope) {
  std::vector<std::string> f;
  ex::string::Explode(connection, ":", f);
  if (f.empty()) throw ex::Exception("invalid connection settings: %s", connection.c_str());
  // The form is matched case-insensitively, so "TCP" and "tcp" both work.
  std::string form = ex::string::Lower(f[0]);
  bool tcp = form == "tcp";
  if (!tcp && form != "com") throw ex::Exception("invalid POS port: %s", connection.c_str());

  pos_net::Net_Factory factory;
  TlvBuff no_config;
  // The interface kind follows the form, created with an empty configuration.
  std::shared_ptr<pos_net::INet_Interface> iface(tcp ? factory.getInterfaceEth(no_config)
                                                     : factory.getInterfaceRS232(no_config));
  if (!iface) throw ex::Exception("communication interface not created: %s", connection.c_str());
  envelope.SetInterface(iface);

  TlvBuff record = LinkRecord(tcp, f, connection);
  std::shared_ptr<pos_net::INet_Link> link(iface->GetLink(record));
  if (!link) throw ex::Exception("communication link not created: %s", connection.c_str());
  envelope.SetLink(link);

  // The identifier exchange uses the bare link, before the D2UD transport wraps it, so it is not
  // framed.
  if (link->GetLinkType() == pos_net::NET_LINK_TCPIP) ExchangeTcpId(*link, tcp_id);

  // Frames up to kMaxFrame, with no CRC.
  std::shared_ptr<pos_net::Transport_D2UD> transport(
      new pos_net::Transport_D2UD(*link, kMaxFrame, pos_net::D2UD_CRC_NONE));
  envelope.SetTransport(transport);
  int c = transport->Connect();
  if (c != 0) throw ex::Exception("transport link connected error: %d", c);
}

void Cashier::HandOver(int command) {
  // Only these two commands hand data over. The setting is cleared after the move, and an absent
  // or empty setting leaves the target as it was.
  if (command == operation::PrintRequest) {
    auto it = settings.find("receipt_data");
    if (it != settings.end() && !it->second.empty()) {
      ecr_printer.Set(it->second);
      it->second.clear();
    }
  } else if (command == operation::ProxyLinkRequest) {
    auto it = settings.find("proxy_data");
    if (it != settings.end() && !it->second.empty()) {
      ecr_proxy_link.Set(it->second);
      it->second.clear();
    }
  }
}

void Cashier::Serve(Session& s) {
  Transport& envelope = *s.envelope;
  // The loop runs only while the D2UD transport reports connected. When the terminal drops, the
  // loop ends and the envelope is released.
  while (envelope.GetTransport()->GetStatus() == pos_net::D2UD_CONNECTED) {
    unsigned char* data = nullptr;
    bool encrypted = false;
    // Waits up to kReceiveTimeout_10ms; no data throws and ends the session.
    size_t n = envelope.Receive(kReceiveTimeout_10ms, &data, encrypted);
    if (data == nullptr) throw ex::Exception("receive data invalid");
    TlvBuffView context(data, n);

    tlvtag_t seq_tag = context.get(tag::Sequence);
    if (!seq_tag) throw ex::Exception("receive context not exist sequence tag");
    unsigned seq = seq_tag.value<unsigned char>(0);
    // A mismatch is only logged. The counter keeps its own count and does not follow the terminal.
    // If the first context goes out with k, a terminal context is expected with k, the reply
    // carries k + 1, and the next context is expected with k + 1.
    if (seq != s.counter)
      tracelog::Warning("receive context sequence not expected: %d != %d", s.counter, seq);
    tlvtag_t class_tag = context.get(tag::CommandClass);
    if (!class_tag) throw ex::Exception("receive context without cmd");
    unsigned klass = class_tag.value<unsigned char>(0);

    TlvBuff reply;
    ++s.counter;
    SetByte(reply, tag::Sequence, s.counter);
    // Polls are frequent, so they are kept out of the trace.
    if (klass != cls::Poll) {
      tracelog::Trace("Cashier: Run: transport receive length: %d", static_cast<int>(n));
      tracelog::Debug("Cashier: Run: command class: %d", klass);
      context.dump();
    }

    // Set here but acted on only after the reply is sent, so the log is read after the terminal
    // has its answer.
    bool terminal_log = false;
    switch (klass) {
      case cls::Poll:
        SetByte(reply, tag::CommandClass, cls::Idle);
        AnswerPoll(s.presenter.get(), reply);
        break;
      case cls::Execute: {
        unsigned command = AnswerExecute(context, reply, envelope);
        // Close returns without sending a reply. EndSession releases the envelope afterwards.
        if (command == exec::Close) {
          CloseSession(s);
          return;
        }
        terminal_log = command == exec::TerminalLog;
        break;
      }
      case cls::Dialog:
        AnswerDialog(s, context, reply);
        break;
      case cls::Communication:
        AnswerCommunication(s, context, reply);
        break;
      case cls::Print:
        SetByte(reply, tag::CommandClass, cls::Print);
        PrintCmd(s.printer.get(), context, reply);
        break;
      case cls::OperationStatus:
        SetByte(reply, tag::CommandClass, cls::OperationStatus);
        OperationStatusCmd(context, reply);
        break;
      // Unknown classes are answered with Idle rather than an error.
      default:
        SetByte(reply, tag::CommandClass, cls::Idle);
        break;
    }

    // Each reply uses the same encryption flag as the context it answers.
    int r = envelope.Send(reply, encrypted, false);
    TlvBuffView(reply).dump();
    if (r != 0) throw ex::Exception("send error: %d", r);
    if (terminal_log) ReceiveTerminalLog(s);
  }
  s.envelope.reset();
}

void Cashier::AnswerDialog(Session& s, TlvBuffView const& context, TlvBuff& reply) {
  tlvtag_t type_tag = context.get(tag::DialogType);
  if (!type_tag) throw ex::Exception("receive context not exist dialog type tag");
  unsigned type = type_tag.value<unsigned char>(0);
  SetByte(reply, tag::CommandClass, cls::Dialog);
  SetByte(reply, tag::DialogType, type);
  // Status and terminal dialogs are answered at once with their result. Any other type runs
  // ShowDialog on its own thread and is answered Ok before it finishes.
  if (type == dialog::Status) {
    SetI32(reply, tag::Result, s.presenter->ShowStatus(context));
  } else if (type == dialog::Terminal) {
    SetI32(reply, tag::Result, ShowTerminalDialog(context, reply));
  } else {
    // The dialog thread gets its own copy, since context only views the received data.
    std::shared_ptr<TlvBuff> copy(new TlvBuff());
    copy->setdata(context.getdata(), context.getlength());
    // Stopped before dialog_thread is replaced by the new thread.
    StopDialog();
    auto routine = std::bind(&Cashier::ShowDialog, this, s.presenter.get(), copy, type);
    dialog_thread = new pl::thread();
    dialog_thread->start(pl::thread_internals::Routine<decltype(routine)>(routine));
    SetI32(reply, tag::Result, outcome::Ok);
  }
}

void Cashier::AnswerCommunication(Session& s, TlvBuffView const& context, TlvBuff& reply) {
  unsigned char command = pos_ecr::EcrCommunication::CommandOf(context);
  // Only ProxyStep is handled here; every other command goes to EcrCommunication, which fills the
  // reply.
  if (command != link::ProxyStep) {
    s.communication->Execute(command, context, reply);
    return;
  }
  tlvtag_t length = context.get(tag::LinkDataLength);
  if (length) tracelog::Info("PROXY LINK SEND LENGTH: %d", length.value<int>(0));
  tlvtag_t text = context.get(tag::LinkData);
  if (text) {
    std::string t(reinterpret_cast<const char*>(text.value()), text.length);
    // The data is masked with carddata::Mask before it reaches the log.
    tracelog::Info("PROXY LINK RECV DATA: %s", carddata::Mask(carddata::kHostData, t).c_str());
  }
  ecr_proxy_link.Step(reply);
}

void Cashier::ReceiveTerminalLog(Session& s) {
  pos_net::Transport_D2UD& transport = *s.envelope->GetTransport();
  std::string name = log_file_name.Get();
  // Named after the operation's own log file, whatever the engines of the
  // process have set since: a second terminal log replaces the first, and
  // the name does not grow.
  if (tracelog::GetType() == kFileWriterType) {
    name = TerminalLogName(s.log_name.empty() ? name : s.log_name);
    log_file_name.Set(name);
  }
  tracelog::Info("POS terminal log file: %s", name.c_str());
  unsigned char flags = 0;
  // No log file of this operation to name it after: the message is taken and dropped.
  TerminalLogSink sink(tracelog::GetType() == kFileWriterType ? name : std::string(),
                       kTerminalLogLimit);
  // Waits with -1 for the whole log message; flags is not read afterwards.
  transport.Receive(sink, -1, &flags);
}

// Runs on the terminal's Close: the presenter, the dialogs and the tags are finished here, and
// closed tells EndSession not to repeat them.
void Cashier::CloseSession(Session& s) {
  tracelog::Info("Execute command CLOSE ...");
  if (s.presenter) s.presenter->Close();
  StopDialog();
  tracelog::Info("Dialogs stopped");
  ShowTags();
  WriteTags();
  s.closed = true;
}

int Cashier::EndSession(Session& s) {
  if (!s.closed) {
    if (s.presenter) s.presenter->Close();
    StopDialog();
    ShowTags();
    WriteTags();
  }
  // This is -1 unless the terminal's answer replaced the preset from Run.
  int result = utils::conv::ToLong(parameters[TagName().Key("response_code")]);
  // The envelope is released first, then the printer, presenter and communication, in that order.
  s.envelope.reset();
  // Logged only for a session that ended without Close.
  if (!s.closed) tracelog::Trace("Cashier: Run: result: %d", result);
  s.printer.reset();
  s.presenter.reset();
  s.communication.reset();
  return result;
}

}  // namespace tillgate
