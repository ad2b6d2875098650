// The log writer that "cashier.ini" selects with a `Log`/`Type` other than 0
// and 1. It writes through the console writer (writer type 0), so the log set-up
// that runs for a writer of type 2 is not triggered by it.
#ifndef TILLGATE_ENGINE_FILE_LOG_WRITER_H
#define TILLGATE_ENGINE_FILE_LOG_WRITER_H

#include "foundation/tracelog/tracelog.h"

namespace tillgate {

class FileLogWriter : public tracelog::ConsoleLogWriter {
 public:
  FileLogWriter();
  ~FileLogWriter() override;
};

}  // namespace tillgate

#endif  // TILLGATE_ENGINE_FILE_LOG_WRITER_H
