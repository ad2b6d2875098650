#include "engine/file_log_writer.h"

#include <cinttypes>
#include <cstdint>
#include <memory>
#include <queue>

#include "engine/tillgate.h"
#include "foundation/ex/exception.h"
#include "foundation/ex/file.h"
#include "foundation/pl/pl.h"
#include "foundation/utils/conv.h"

namespace tillgate {

SharedPath log_file_name;
const char log_dir[] = "logs";

std::string SharedPath::Get() const {
  const std::shared_ptr<const std::string> path = std::atomic_load(&path_);
  return path ? *path : std::string();
}

void SharedPath::Set(std::string const& path) {
  std::atomic_store(&path_, std::make_shared<const std::string>(path));
}

namespace {

constexpr char kTerminalLogMark[] = "_pos";

// The setting's value, or "" when it is missing.
std::string Setting(std::map<std::string, std::string> const& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? std::string() : it->second;
}

// Removes the files of logdir with the oldest modification times until it
// holds max files, counting every file of the folder. Files that cannot be
// queried or have time 0 are not candidates; of files sharing a time only the
// one listed last is. The open log file is never removed, though it counts as
// removed, as where the system refuses to remove an open file.
void RemoveOldLogs(std::string const& logdir, int32_t max) {
  std::queue<std::string> names;
  ex::file::GetFileList(logdir, names, false);
  const int32_t count = static_cast<int32_t>(names.size());
  tracelog::Trace("LOG FILES: %" PRId32, count);

  int32_t del = 0;
  if (count > max) {
    del = count - max;
    tracelog::Warning("DEL FILES: %" PRId32, del);
  }

  std::map<uint32_t, std::string> by_time;
  for (; !names.empty(); names.pop()) {
    const std::string path = logdir + "/" + names.front();
    pl::file::StatStruct st;
    if (pl::file::stat(path.c_str(), st) != 0 || st.mtime == 0) continue;
    by_time[st.mtime] = path;
    tracelog::Debug("ADD FILE: [%" PRId32 "] %s", static_cast<int32_t>(st.mtime), path.c_str());
  }

  const std::string open_log = log_file_name.Get();
  for (auto it = by_time.begin(); it != by_time.end() && del > 0; ++it, --del) {
    tracelog::Warning("DEL FILE: %s", it->second.c_str());
    if (!pl::file::same_file(it->second.c_str(), open_log.c_str()))
      pl::file::unlink(it->second.c_str());
  }
}

}  // namespace

FileLogWriter::FileLogWriter() : file_(nullptr) { type_ = kFileWriterType; }

FileLogWriter::~FileLogWriter() { CloseLog(); }

void FileLogWriter::WriteLog(std::string const& text) {
  if (file_ == nullptr) return;
  pl::time::DateTime now{};
  pl::time::GetLocalTime(pl::time::GetUtcTimestamp(), &now);
  const std::string line =
      ex::Format("%04d/%02d/%02d %02d:%02d:%02d [%s] %s\n", now.year, now.month, now.day, now.hour,
                 now.minute, now.second, level_label_.c_str(), text.c_str());
  pl::file::write(line.data(), 1, line.size(), file_);
  pl::file::flush(file_);
}

int FileLogWriter::OpenLog() {
  result_ = -1;
  const std::string name = log_file_name.Get();
  if (file_ == nullptr && !name.empty()) {
    // A failed open still counts as opened: nothing is written until the
    // next operation's set-up.
    file_ = pl::file::open_private(name.c_str(), "a");
    result_ = 0;
    closed_ = 0;
  }
  return result_;
}

int FileLogWriter::CloseLog() {
  if (file_ == nullptr) {
    result_ = -1;
    return result_;
  }
  pl::file::close(file_);
  file_ = nullptr;
  result_ = 0;
  closed_ = 1;
  return result_;
}

void Cashier::SetFileLogWriter() {
  tracelog::SetLogWriter(std::shared_ptr<tracelog::ILogWriter>(new FileLogWriter()));
}

std::string SetupOperationLog(std::string const& base_dir,
                              std::map<std::string, std::string> const& settings) {
  const std::string logdir = base_dir + log_dir;
  tracelog::CloseLog();
  if (!ex::file::FolderExist(logdir)) pl::dir::mkdir_private(logdir.c_str());

  // An empty name would be the folder itself: it falls back to the default.
  const std::string name = Setting(settings, "log_file_name");
  const std::string path =
      !name.empty() ? ex::Format("%s/%s", logdir.c_str(), name.c_str())
                    : ex::Format("%s/%lld.log", logdir.c_str(), pl::time::GetTimestamp());
  log_file_name.Set(path);
  tracelog::OpenLog();

  const int32_t max = utils::conv::ToLong(Setting(settings, "log_max_count"));
  tracelog::Trace("MAX COUNT: %" PRId32, max);
  if (max > 0) RemoveOldLogs(logdir, max);
  return path;
}

std::string TerminalLogName(std::string const& name) {
  const size_t slash = name.rfind('/');
  const size_t part = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind('.');
  std::string out = name;
  if (dot != std::string::npos && dot >= part) {
    out.insert(dot, kTerminalLogMark);
  } else {
    out += kTerminalLogMark;
  }
  return out;
}

}  // namespace tillgate
