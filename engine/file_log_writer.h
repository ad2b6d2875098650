// The file log writer: the trace log of the process goes to one file per
// operation under the base directory's "logs" folder, or to one fixed file
// there that every operation appends to.
#ifndef TILLGATE_ENGINE_FILE_LOG_WRITER_H
#define TILLGATE_ENGINE_FILE_LOG_WRITER_H

#include <map>
#include <memory>
#include <string>

#include "foundation/tracelog/tracelog.h"

namespace tillgate {

// A path that the engines of several threads read and replace. Each call
// copies or replaces it whole; no lock of the system is taken, so it may be
// read from inside a log writer.
class SharedPath {
 public:
  // "" until the first Set.
  std::string Get() const;
  void Set(std::string const& path);

 private:
  std::shared_ptr<const std::string> path_;
};

// Path of the current log file, shared by every engine of the process: the
// log set-up step sets it, OpenLog reads it, and it keeps its last value
// between operations.
extern SharedPath log_file_name;
// Name of the log directory under the base directory.
extern const char log_dir[];  // "logs"

// The type of the file log writer, as tracelog::GetType tells it.
constexpr int kFileWriterType = 2;

// Writer type kFileWriterType. Lines are "YYYY/MM/DD hh:mm:ss [LABEL] text",
// local time as "timezone.cfg" gives it, each flushed as it is written. Files it creates
// are readable and writable by their owner only.
// OpenLog and CloseLog must be reached through tracelog::OpenLog and
// tracelog::CloseLog, which hold the trace log's lock as WriteLog does.
class FileLogWriter : public tracelog::ILogWriter {
 public:
  // No file open.
  FileLogWriter();
  // Closes an open file.
  ~FileLogWriter() override;

  // Appends one line while a file is open; nothing otherwise.
  void WriteLog(std::string const& text) override;
  // Opens log_file_name for appending when no file is open and the name is
  // not empty: 0, also when the open failed (nothing is written then). -1
  // when a file is already open or the name is empty.
  int OpenLog() override;
  // Closes the open file: 0, or -1 when none is open.
  int CloseLog() override;

 private:
  unsigned long* file_;  // platform file handle, null while closed
};

// The log set-up step of an operation. Run it first in an operation, and only
// while the file writer is installed (tracelog::GetType() is kFileWriterType):
// closes the previous file, creates base_dir + "logs" when missing (owner access only),
// names the new file from the `log_file_name` setting or else from the
// local timestamp ("<seconds>.log"), opens it, and when `log_max_count` reads
// as a positive number removes the files with the oldest modification times
// until the folder holds that many (the open log file is never removed).
// Nothing that fails here is reported. Returns the name it gave the file.
std::string SetupOperationLog(std::string const& base_dir,
                              std::map<std::string, std::string> const& settings);

// name with "_pos" put before the last "." of its part after the last "/"
// (appended when none).
std::string TerminalLogName(std::string const& name);

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_FILE_LOG_WRITER_H
