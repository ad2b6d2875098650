#include "foundation/tracelog/tracelog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/pl/datetime.h"
#include "foundation/pl/sync.h"
#include "foundation/utils/format.h"

namespace tracelog {

namespace {

// A message of this many characters or more (prefix included) is dropped.
constexpr size_t kMaxMessage = 512;
constexpr unsigned kDumpRowBytes = 20;
constexpr unsigned kSeqWrap = 999;

// The writer is read and replaced only under mutex. has_writer mirrors it so
// that a level function can return without locking; the level and the
// sequence state are atomics because they are changed without a lock.
struct LogState {
  pl::Mutex mutex;
  std::shared_ptr<ILogWriter> writer;
  std::atomic<bool> has_writer{false};
  std::atomic<int> level{0};
  std::atomic<int> seq{0};
  std::atomic<bool> seq_add{false};
};

LogState& State() {
  static LogState state;
  return state;
}

// Set while this thread holds the log mutex and is inside the writer.
thread_local bool in_writer = false;

struct WriterScope {
  WriterScope() { in_writer = true; }
  ~WriterScope() { in_writer = false; }
};

struct VaEnd {
  va_list& args;
  ~VaEnd() { va_end(args); }
};

// The trace log never throws from formatting: any failure gives "".
std::string SafeFormat(const char* fmt, va_list args) {
  try {
    return utils::VFormat(fmt, args);
  } catch (...) {
    return std::string();
  }
}

const char* Label(int level) {
  switch (level) {
    case LEVEL_FATAL:
      return LVL_FATAL;
    case LEVEL_ERROR:
      return LVL_ERROR;
    case LEVEL_WARNING:
      return LVL_WARNING;
    case LEVEL_INFO:
      return LVL_INFO;
    case LEVEL_DEBUG:
      return LVL_DEBUG;
    case LEVEL_TRACE:
      return LVL_TRACE;
    default:
      return LVL_UNKNOWN;
  }
}

std::string Prefixed(std::string text) {
  LogState& s = State();
  if (s.seq_add.load(std::memory_order_relaxed))
    text.insert(0, "[" + std::to_string(s.seq.load(std::memory_order_relaxed)) + "] ");
  return text;
}

// Sets the label and hands text to the installed writer under the mutex. A
// message logged from inside the writer itself is dropped: the mutex is held.
void ToWriter(const char* label, std::string const& text) {
  if (in_writer) return;
  LogState& s = State();
  pl::MutexGuard guard(s.mutex);
  // The copy keeps the writer alive should it replace itself while writing.
  const std::shared_ptr<ILogWriter> writer = s.writer;
  if (!writer) return;
  WriterScope scope;
  writer->SetLogLvl(label);
  writer->WriteLog(text);
}

void Emit(const char* label, std::string text) {
  text = Prefixed(std::move(text));
  if (text.size() >= kMaxMessage) return;
  ToWriter(label, text);
}

void LogAt(int level, const char* fmt, va_list args) {
  LogState& s = State();
  if (s.level.load(std::memory_order_relaxed) < level) return;
  if (!s.has_writer.load(std::memory_order_acquire)) return;
  Emit(Label(level), SafeFormat(fmt, args));
}

// Runs f on the installed writer (null when none) with the mutex held; inside
// the writer this thread already holds it.
template <typename F>
int WithWriter(F f) {
  LogState& s = State();
  if (in_writer) {
    const std::shared_ptr<ILogWriter> writer = s.writer;
    return f(writer.get());
  }
  pl::MutexGuard guard(s.mutex);
  const std::shared_ptr<ILogWriter> writer = s.writer;
  WriterScope scope;
  return f(writer.get());
}

}  // namespace

void Fatal(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd end{args};
  LogAt(LEVEL_FATAL, fmt, args);
}

void Error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd end{args};
  LogAt(LEVEL_ERROR, fmt, args);
}

void Warning(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd end{args};
  LogAt(LEVEL_WARNING, fmt, args);
}

void Info(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd end{args};
  LogAt(LEVEL_INFO, fmt, args);
}

void Debug(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd end{args};
  LogAt(LEVEL_DEBUG, fmt, args);
}

void Trace(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VaEnd end{args};
  LogAt(LEVEL_TRACE, fmt, args);
}

void Write(LEVEL level, const char* fmt, ...) {
  if (State().level.load(std::memory_order_relaxed) < level) return;
  va_list args;
  va_start(args, fmt);
  VaEnd end{args};
  Emit(Label(level), SafeFormat(fmt, args));
}

void Dump(LEVEL level, const void* data, unsigned len, unsigned indent, const char* fmt, ...) {
  if (State().level.load(std::memory_order_relaxed) < level) return;
  unsigned row_indent = indent;
  if (fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    VaEnd end{args};
    // The indent goes before the prefix; a header has no length limit.
    ToWriter(Label(level), std::string(indent, ' ') + Prefixed(SafeFormat(fmt, args)));
    row_indent = indent + 4;
  }
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (unsigned offset = 0; offset < len; offset += kDumpRowBytes) {
    const unsigned count = len - offset < kDumpRowBytes ? len - offset : kDumpRowBytes;
    std::string hex(row_indent, ' ');
    std::string chars;
    for (unsigned i = 0; i < count; ++i) {
      const unsigned char b = bytes[offset + i];
      hex += kHex[b >> 4];
      hex += kHex[b & 0x0F];
      hex += ' ';
      chars += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
    Write(level, "%-70s%s", hex.c_str(), chars.c_str());
  }
}

void SetLevel(LEVEL level) { State().level.store(level, std::memory_order_relaxed); }

int GetLevel() { return State().level.load(std::memory_order_relaxed); }

std::shared_ptr<ILogWriter> SetLogWriter(std::shared_ptr<ILogWriter> const& w) {
  LogState& s = State();
  std::shared_ptr<ILogWriter> replacement = w;
  std::shared_ptr<ILogWriter> previous;
  // The flag is set with the swap, so two installs cannot leave it stale.
  auto install = [&s, &replacement, &previous] {
    previous.swap(s.writer);
    s.writer.swap(replacement);
    s.has_writer.store(s.writer != nullptr, std::memory_order_release);
  };
  // Inside a writer this thread already holds the mutex.
  if (in_writer) {
    install();
  } else {
    pl::MutexGuard guard(s.mutex);
    install();
  }
  // The previous writer ends with the caller's pointer, outside the mutex.
  return previous;
}

std::shared_ptr<ILogWriter> GetLogWriter() {
  LogState& s = State();
  if (in_writer) return s.writer;
  pl::MutexGuard guard(s.mutex);
  return s.writer;
}

int GetType() {
  return WithWriter([](ILogWriter* w) { return w ? w->Type() : 0; });
}

int OpenLog() {
  return WithWriter([](ILogWriter* w) { return w ? w->OpenLog() : 0; });
}

int CloseLog() {
  return WithWriter([](ILogWriter* w) { return w ? w->CloseLog() : 0; });
}

void StartLogSeq() { State().seq_add.store(true, std::memory_order_relaxed); }

void StopLogSeq() {
  LogState& s = State();
  s.seq_add.store(false, std::memory_order_relaxed);
  const int n = s.seq.load(std::memory_order_relaxed);
  s.seq.store(n < static_cast<int>(kSeqWrap) ? n + 1 : 0, std::memory_order_relaxed);
}

void ConsoleLogWriter::WriteLog(std::string const& text) {
  pl::time::DateTime now{};
  pl::time::GetLocalTime(pl::time::GetUtcTimestamp(), &now);
  std::printf("%04d/%02d/%02d %02d:%02d:%02d [%s] %s\n", now.year, now.month, now.day, now.hour,
              now.minute, now.second, level_label_.c_str(), text.c_str());
}

int ConsoleLogWriter::OpenLog() { return 0; }

int ConsoleLogWriter::CloseLog() { return 0; }

}  // namespace tracelog
