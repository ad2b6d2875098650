// tillgate::Cashier members: answers to polls, execute commands and operation status.
// Also the cancel, the time-sync hook and the command check.
#include <cstdint>
#include <string>

#include "engine/context_values.h"
#include "engine/dialogs.h"
#include "engine/protocol.h"
#include "engine/tillgate.h"
#include "engine/transport.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/string.h"
#include "foundation/pl/datetime.h"
#include "foundation/pl/thread.h"
#include "foundation/tracelog/tracelog.h"
#include "foundation/utils/conv.h"

namespace tillgate {
namespace {

void SetResult(TlvBuff& ctx, int32_t result) { ctx.set(tag::Result, static_cast<int>(result)); }

}  // namespace

unsigned Cashier::ExecuteCommandOf(TlvBuffView const& context) {
  // 0 when the request has no ExecuteCommand.
  return context.get(tag::ExecuteCommand).value<unsigned short>(0);
}

// A queued message from ShowDialog or Stop goes out before any key press, one message per poll;
// with neither, reply stays as it was.
void Cashier::AnswerPoll(Dialogs* presenter, TlvBuff& reply) {
  if (message_pipe.Size() != 0) {
    std::string message;
    message_pipe.ReadMessage(message, 0);
    TlvBuffView(message).copyto(reply);
    return;
  }
  if (presenter != nullptr && presenter->IsKeyPressed()) {
    SetByte(reply, tag::CommandClass, cls::Dialog);
    SetByte(reply, tag::DialogType, dialog::Status);
    // The key rides in a Status dialog answer as four little-endian bytes.
    SetLE(reply, tag::DialogKey, static_cast<uint32_t>(presenter->GetKey()), 4);
  }
}

unsigned Cashier::AnswerExecute(TlvBuffView const& context, TlvBuff& reply, Transport& envelope) {
  if (!context.isset(tag::ExecuteCommand))
    throw ex::Exception("receive context execute without command");
  unsigned command = ExecuteCommandOf(context);
  // Close leaves reply untouched; every other command starts from class Execute and result Ok,
  // which a failure below overwrites.
  if (command == exec::Close) return command;
  SetByte(reply, tag::CommandClass, cls::Execute);
  SetResult(reply, outcome::Ok);
  if (command != exec::InitVector) {
    ExecuteCmd(command, context, reply);
    return command;
  }
  tlvtag_t iv = context.get(tag::CommandData);
  // The init vector must be exactly 8 bytes; any other length keeps the envelope's vector and
  // answers Failed.
  if (iv && iv.length == 8) {
    envelope.SetIV(std::string(reinterpret_cast<const char*>(iv.value()), iv.length));
  } else {
    SetResult(reply, outcome::Failed);
  }
  return command;
}

void Cashier::ExecuteCmd(unsigned command, TlvBuffView const& context, TlvBuff& reply) {
  tracelog::Debug("Cashier: ExecuteCmd: command: %d", command);
  try {
    if (command == exec::Result) {
      tlvtag_t data = context.get(tag::CommandData);
      if (!data) throw ex::Exception("no data for result code");
      // The nested context of a Result command fills the parameters through UpdateTags.
      UpdateTags(TlvBuffView(data));
    } else if (command == exec::TimeRequest) {
      TlvBuff answer;
      SetLE(answer, tag::TimeValue, static_cast<uint64_t>(pl::time::GetTimestamp()), 8);
      // The time answer is a context of its own, nested inside CommandData.
      reply.set(tag::CommandData, answer.getdata(), answer.getlength());
    } else {
      // Only ex::Exception is turned into Failed here; anything else leaves the method.
      throw ex::Exception("not supported command: %d", command);
    }
  } catch (ex::Exception const& e) {
    tracelog::Error("Cashier: ExecuteCmd: %s", e.What());
    SetResult(reply, outcome::Failed);
  }
}

void Cashier::OperationStatusCmd(TlvBuffView const& context, TlvBuff& reply) {
  unsigned value = context.get(tag::OperationStatus).value<unsigned char>(0);
  tracelog::Debug("Cashier: OperationStatusCmd: status: %d", value);
  // The status is only traced; the reply is always Ok.
  SetResult(reply, outcome::Ok);
}

int Cashier::Stop() {
  TlvBuff cancel;
  SetByte(cancel, tag::CommandClass, cls::Execute);
  SetLE(cancel, tag::ExecuteCommand, exec::Cancel, 2);
  // The cancel is queued, not sent: AnswerPoll delivers it on the next poll.
  message_pipe.WriteMessage(ex::string::FromContext(cancel));
  return 0;
}

void Cashier::StopDialog() {
  if (dialog_thread == nullptr) return;
  // Blocks until the dialog thread ends; the null pointer set afterwards makes a second call do
  // nothing.
  dialog_thread->join();
  delete dialog_thread;
  dialog_thread = nullptr;
}

void Cashier::PrepareTlv(TlvBuff& message) {
  tracelog::Warning("PrepareTlv");
  // Nothing is added unless time_sync converts to 1, and the zone byte also needs a non-empty
  // time_zone.
  if (utils::conv::ToInt(Setting("time_sync")) != 1) return;
  SetLE(message, tag::Timestamp, static_cast<uint64_t>(pl::time::GetTimestamp()), 8);
  std::string zone = Setting("time_zone");
  if (zone.empty()) return;
  int32_t tz = utils::conv::ToInt(zone);
  tracelog::Warning("time sync with time zone %d", tz);
  SetByte(message, tag::TimeZoneHours, static_cast<unsigned>(tz));
}

int Cashier::CheckCommand(int command) {
  // A non-negative argument wins. Otherwise the command parameter must hold a non-negative number,
  // so Run(-1) with command "2" runs 2, while "-5" or a missing parameter throws.
  if (command >= 0) return command;
  auto it = parameters.find(TagName().Key("command"));
  if (it == parameters.end()) throw ex::Exception("command not set");
  int32_t value = utils::conv::ToLong(it->second);
  if (value >= 0) return value;
  throw ex::Exception("invalid command [%d]", value);
}

}  // namespace tillgate
