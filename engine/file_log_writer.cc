#include "engine/file_log_writer.h"

#include <memory>

#include "engine/tillgate.h"

namespace tillgate {

FileLogWriter::FileLogWriter() {}

FileLogWriter::~FileLogWriter() {}

void Cashier::SetFileLogWriter() {
  tracelog::SetLogWriter(std::shared_ptr<tracelog::ILogWriter>(new FileLogWriter()));
}

}  // namespace tillgate
