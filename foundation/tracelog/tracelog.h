#ifndef TILLGATE_FOUNDATION_TRACELOG_TRACELOG_H
#define TILLGATE_FOUNDATION_TRACELOG_TRACELOG_H

#include <memory>
#include <string>

// The process-wide trace log: one replaceable writer, a global level and an
// optional "[n] " sequence prefix. A message of level L is written when
// L <= GetLevel(); a message of 512 characters or more (prefix included) is
// dropped. Any thread may log; calls into the writer are serialised.
namespace tracelog {

// Fixed underlying type: SetLevel and Write accept any int value.
enum LEVEL : int {
  LEVEL_FATAL = 0,
  LEVEL_ERROR = 1,
  LEVEL_WARNING = 2,
  LEVEL_INFO = 3,
  LEVEL_DEBUG = 4,
  LEVEL_TRACE = 5,
};

// Level labels, five characters each; a level outside 0..5 is "UNKNOWN".
constexpr const char LVL_FATAL[] = "FATAL";
constexpr const char LVL_ERROR[] = "ERROR";
constexpr const char LVL_WARNING[] = "WARN ";
constexpr const char LVL_INFO[] = "INFO ";
constexpr const char LVL_DEBUG[] = "DEBUG";
constexpr const char LVL_TRACE[] = "TRACE";
constexpr const char LVL_UNKNOWN[] = "UNKNOWN";

// Base of every writer. Writers are created with new and handed to
// SetLogWriter in a shared pointer; the trace log owns them from then on.
// WriteLog, OpenLog and CloseLog are called with the log's mutex held, so a
// writer needs no lock of its own; a message logged from inside them is dropped.
class ILogWriter {
 public:
  ILogWriter() = default;
  ILogWriter(const ILogWriter&) = delete;
  ILogWriter& operator=(const ILogWriter&) = delete;
  virtual ~ILogWriter() = default;

  // One message; the level label is set (SetLogLvl) just before the call.
  virtual void WriteLog(std::string const& text) = 0;
  virtual int OpenLog() = 0;
  virtual int CloseLog() = 0;

  void SetLogLvl(std::string const& label) { level_label_ = label; }

  int Type() const { return type_; }
  const std::string& LogLvl() const { return level_label_; }
  int Result() const { return result_; }
  int Closed() const { return closed_; }

 protected:
  int type_ = 0;             // kind of writer: 0 console, 2 file
  std::string level_label_;  // label of the message being written
  int result_ = -1;          // result of the last open or close
  int closed_ = 1;           // 1 while no file is open
};

// Prints "YYYY/MM/DD hh:mm:ss [LABEL] text\n" to standard output, the time
// being UTC plus the "timezone.cfg" offset. OpenLog and CloseLog return 0.
class ConsoleLogWriter : public ILogWriter {
 public:
  void WriteLog(std::string const& text) override;
  int OpenLog() override;
  int CloseLog() override;
};

void Fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One message at a level given as a value; formats even with no writer.
void Write(LEVEL level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Hex dump of len bytes at data, 20 bytes a row, each row a message of its own.
// With fmt not null an unlimited header line comes first, indented by indent
// spaces, and the rows by indent + 4; without a header the rows by indent.
void Dump(LEVEL level, const void* data, unsigned len, unsigned indent, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

void SetLevel(LEVEL level);
int GetLevel();

// Installs w (an empty pointer removes the writer) and returns the writer
// installed before; it is destroyed when the last pointer to it goes.
std::shared_ptr<ILogWriter> SetLogWriter(std::shared_ptr<ILogWriter> const& w);
// The installed writer (empty when none).
std::shared_ptr<ILogWriter> GetLogWriter();

// The installed writer's type, OpenLog or CloseLog result; 0 with no writer.
int GetType();
int OpenLog();
int CloseLog();

// Turns the "[n] " prefix on.
void StartLogSeq();
// Turns the prefix off and advances n: 0, 1, ... 999, 0.
void StopLogSeq();

}  // namespace tracelog

#endif  // TILLGATE_FOUNDATION_TRACELOG_TRACELOG_H
