#include "engine/file_log_writer.h"

#include <memory>

#include "engine/tillgate.h"

namespace tillgate {

std::string log_file_name;
const char log_dir[] = "logs";
void SetupOperationLog(std::string const&, std::map<std::string, std::string> const&) {}
std::string TerminalLogName(std::string const& name) { return name; }

FileLogWriter::FileLogWriter() {}

FileLogWriter::~FileLogWriter() {}

void Cashier::SetFileLogWriter() {
  tracelog::SetLogWriter(std::shared_ptr<tracelog::ILogWriter>(new FileLogWriter()));
}

}  // namespace tillgate
