// The log writer that "cashier.ini" selects with a `Log`/`Type` other than 0
// and 1. It writes through the console writer (writer type 0), so the log set-up
// that runs for a writer of type 2 is not triggered by it.
#ifndef TILLGATE_ENGINE_FILE_LOG_WRITER_H
#define TILLGATE_ENGINE_FILE_LOG_WRITER_H

#include "foundation/tracelog/tracelog.h"

#include <map>
#include <string>

namespace tillgate {

extern std::string log_file_name;
extern const char log_dir[];
void SetupOperationLog(std::string const& base_dir,
                       std::map<std::string, std::string> const& settings);
std::string TerminalLogName(std::string const& name);

class FileLogWriter : public tracelog::ConsoleLogWriter {
 public:
  FileLogWriter();
  ~FileLogWriter() override;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_FILE_LOG_WRITER_H
