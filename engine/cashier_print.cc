// tillgate::Cashier members: the print-class handler of the session.
#include "engine/printer.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "foundation/tlv/tlvbuff.h"
#include "foundation/tracelog/tracelog.h"

namespace tillgate {

// Answers one print-class context from the terminal. It reads the command byte from PrintCommand,
// and the reply's Result starts as Failed, so any case that breaks early stays Failed. Start
// clears the receipt_slip parameter. Each Line that the printer renders with a 0 result is
// appended to receipt_slip. Step lets ecr_printer fill the reply. Start and Stop answer with the
// printer's own result, and unknown commands are only logged.
void Cashier::PrintCmd(Printer* printer, TlvBuffView const& request, TlvBuff& reply) {
  const int cmd = request.get(tag::PrintCommand).value<unsigned char>(0);
  tracelog::Debug("Cashier: PrintCmd: command: %d", cmd);
  reply.set(tag::Result, outcome::Failed);

  const unsigned int receipt_slip = TagName().Key("receipt_slip");
  switch (cmd) {
    case print::Start:
      reply.set(tag::Result, printer->Start(request));
      parameters[receipt_slip].clear();
      break;
    case print::Stop:
      reply.set(tag::Result, printer->Stop(request));
      break;
    case print::Line: {
      if (!request.isset(tag::PrintLines)) break;
      std::string text;
      if (printer->Line(request, &text) != 0) break;
      parameters[receipt_slip].append(text);
      reply.set(tag::Result, outcome::Ok);
      break;
    }
    case print::Step:
      ecr_printer.Step(reply);
      reply.set(tag::Result, outcome::Ok);
      break;
    default:
      tracelog::Error("Cashier: PrintCmd: not supported command: %d", cmd);
      break;
  }
}

}  // namespace tillgate
