// tillgate::Cashier: the engine object behind every handle of the exported
// functions. It keeps what outlives one operation: the message pipe to the
// terminal's polls, the settings, the parameters and result values, the dialog
// thread, the base directory and the print-step and proxy-link services.
// Its members are defined in engine/tillgate.cc and engine/cashier_*.cc.
#ifndef TILLGATE_ENGINE_TILLGATE_H
#define TILLGATE_ENGINE_TILLGATE_H

#include <map>
#include <memory>
#include <string>

#include "engine/ecr_printer.h"
#include "engine/ecr_proxy_link.h"
#include "engine/parameters.h"
#include "foundation/ex/message_pipe.h"
#include "foundation/tlv/tlvbuff.h"

namespace pl {
class thread;
}  // namespace pl

class TlvBuffView;

namespace tillgate {

class Dialogs;
class Printer;
class Transport;

// The engine's version, logged at the start of every operation.
extern const char ecr_version[];

// Name of the environment variable that holds the base directory.
extern const char cfg_env_name[];

// The lower-cased name under which name is stored: "" for a null or empty
// name or one with no NUL among its first 100 bytes (so 1 to 99 bytes pass).
std::string GetKeyValue(const char* name);

// Settings and parameters are not locked: apart from Stop, one thread at a
// time. Stop may be called from any thread.
class Cashier {
 public:
  // Reads TILLGATE_PATH and "cashier.ini", resets the trace level and may
  // install a log writer for the whole process. Throws ex::Exception.
  Cashier();
  // Joins a running dialog thread. The installed log writer is not touched.
  virtual ~Cashier();

  Cashier(Cashier const&) = delete;
  Cashier& operator=(Cashier const&) = delete;

  // Empties the parameters (result values included); settings stay.
  virtual void Clear();
  // Stores a parameter (name in the table) or a setting (any other name).
  // len < 0: value is NUL-terminated; len >= 0: exactly len bytes. A null
  // value stores "". 0 stored, -1 invalid name.
  virtual int Set(const char* name, const char* value, int len);
  // The value's length n; it and a NUL are copied to buf only when buf is not
  // null and size > n. -1 for an invalid name or an empty or missing value. A
  // parameter that does not exist is created empty; a setting is not.
  virtual int Get(const char* name, char* buf, int size);
  // Runs one operation on the caller's thread; the response code.
  virtual int Run(int command);
  // Queues a cancel for the terminal's next poll; 0. Any thread.
  virtual int Stop();
  // Called by Run after its banner; does nothing here.
  virtual void LogStart();

  // The key of name in the parameter table (TagName), compared exactly; 0
  // when absent. name must not be null.
  static int GetTagName(const char* name);

  // Parameters -> elements of the first command, set into ctx.
  void CollectTags(TlvBuff& ctx);
  // The terminal's result values (content of tag::CommandData) -> parameters.
  void UpdateTags(TlvBuffView const& result);
  // Logs every present parameter at INFO, card data masked.
  void ShowTags();
  // Writes every present parameter to the `outdata_file` setting, replacing
  // the file whole; a file that cannot be written whole is removed and the
  // failure logged at ERROR. No parameter or an empty setting: nothing done.
  void WriteTags();

  // The operation's command: command itself when >= 0, else the `command`
  // parameter. Throws ex::Exception when there is none.
  int CheckCommand(int command);
  // The command of an execute context, a 2-byte value; 0 when absent or of
  // another width. Read once per context.
  static unsigned ExecuteCommandOf(TlvBuffView const& context);
  // Answers execute commands other than close and the initialisation vector;
  // command is the context's, the reply holds the class and result 0.
  // Catches ex::Exception itself.
  void ExecuteCmd(unsigned command, TlvBuffView const& context, TlvBuff& reply);
  // Logs the terminal's operation status; reply result 0.
  void OperationStatusCmd(TlvBuffView const& context, TlvBuff& reply);
  // The time-sync hook: adds the timestamp (and time-zone hours) to the outer
  // message of the first send.
  void PrepareTlv(TlvBuff& message);

  // Shows a terminal dialog of the given type (the request's tag::DialogType, as the
  // session loop read it) on the dialog thread and queues the cashier's
  // answer in the message pipe. presenter outlives the thread.
  void ShowDialog(Dialogs* presenter, std::shared_ptr<TlvBuff> request, unsigned type);
  // Answers a dialog request of type 7 from the `dialog_data` setting; 0 or -1.
  int ShowTerminalDialog(TlvBuffView const& request, TlvBuff& reply);
  // Answers a print-class request; the reply holds the sequence and class.
  void PrintCmd(Printer* printer, TlvBuffView const& request, TlvBuff& reply);

  // Installs a new file log writer for the process.
  void SetFileLogWriter();
  // Joins and deletes the dialog thread, if any.
  void StopDialog();

 protected:
  // Serialised contexts for the terminal's next polls; never emptied between
  // operations.
  ex::MessagePipe<std::string> message_pipe;
  // Configuration values under lower-case keys.
  std::map<std::string, std::string> settings;
  // Parameters and result values under the table's keys.
  std::map<unsigned int, std::string> parameters;
  // The thread showing an interactive dialog; owned, null when none.
  pl::thread* dialog_thread;
  // Directory of "cashier.ini" and the default files; ends in "/" unless empty.
  std::string base_dir;
  pos_ecr::EcrPrinter ecr_printer;
  pos_ecr::EcrProxyLink ecr_proxy_link;

 private:
  // The value of a setting, "" when it is missing.
  std::string Setting(std::string const& key) const;

  // Steps of Run; Session holds the objects of one operation.
  struct Session;
  void RunSession(int command, Session& s);
  void OpenConnection(std::string const& connection, std::string const& tcp_id,
                      Transport& envelope);
  void HandOver(int command);
  void Serve(Session& s);
  void AnswerPoll(Dialogs* presenter, TlvBuff& reply);
  // The command answered; exec::Close: the session ends without a reply.
  unsigned AnswerExecute(TlvBuffView const& context, TlvBuff& reply, Transport& envelope);
  void AnswerDialog(Session& s, TlvBuffView const& context, TlvBuff& reply);
  void AnswerCommunication(Session& s, TlvBuffView const& context, TlvBuff& reply);
  void ReceiveTerminalLog(Session& s);
  void CloseSession(Session& s);
  int EndSession(Session& s);
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_TILLGATE_H
