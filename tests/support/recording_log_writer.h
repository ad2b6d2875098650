// Test fixture: a trace-log writer that records every message, and a scope
// that installs one and restores the previous level and writer afterwards.
#ifndef TILLGATE_TESTS_SUPPORT_RECORDING_LOG_WRITER_H
#define TILLGATE_TESTS_SUPPORT_RECORDING_LOG_WRITER_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tracelog/tracelog.h"

namespace test_support {

struct LogLine {
  std::string label;
  std::string text;
};

class RecordingLogWriter : public tracelog::ILogWriter {
 public:
  void WriteLog(std::string const& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(LogLine{LogLvl(), text});
  }
  int OpenLog() override { return 0; }
  int CloseLog() override { return 0; }

  std::vector<LogLine> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const LogLine& line : lines_) texts.push_back(line.text);
    return texts;
  }
  // True when some recorded message contains part.
  bool Contains(std::string const& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LogLine& line : lines_)
      if (line.text.find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Installs a fresh RecordingLogWriter at the given level for the scope's
// lifetime; the previous writer and level come back when it ends.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(tracelog::LEVEL level = tracelog::LEVEL_TRACE)
      : writer_(std::make_shared<RecordingLogWriter>()),
        previous_level_(tracelog::GetLevel()),
        previous_writer_(tracelog::SetLogWriter(writer_)) {
    tracelog::SetLevel(level);
  }
  ~ScopedLogCapture() {
    tracelog::SetLogWriter(previous_writer_);
    tracelog::SetLevel(static_cast<tracelog::LEVEL>(previous_level_));
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  RecordingLogWriter& writer() { return *writer_; }
  std::vector<LogLine> Lines() const { return writer_->Lines(); }
  std::vector<std::string> Texts() const { return writer_->Texts(); }
  bool Contains(std::string const& part) const { return writer_->Contains(part); }

 private:
  std::shared_ptr<RecordingLogWriter> writer_;
  int previous_level_;
  std::shared_ptr<tracelog::ILogWriter> previous_writer_;
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_RECORDING_LOG_WRITER_H
