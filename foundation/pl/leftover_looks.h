// When a replace reads a folder for the new files that earlier replaces of
// the same file left behind: at most once a minute for each file, on every
// system. Files left before the last look were still too young to go then,
// and reading a whole folder at every replace costs more than the write
// itself.
#ifndef TILLGATE_FOUNDATION_PL_LEFTOVER_LOOKS_H
#define TILLGATE_FOUNDATION_PL_LEFTOVER_LOOKS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>

namespace pl {
namespace file {

// The last look for each file, forgotten a minute after it: a process that
// names a new file at every write keeps only those of the last minute.
// Not locked.
class LeftoverLooks {
 public:
  static constexpr uint64_t kIntervalMs = 60000;

  // True, with the look recorded at now_ms, when key was not looked at in
  // the kIntervalMs before. now_ms comes from a monotonic millisecond clock.
  bool Due(std::string const& key, uint64_t now_ms);
  // Files whose last look is recorded.
  size_t size() const { return keys_.size(); }

 private:
  std::unordered_set<std::string> keys_;
  std::deque<std::pair<uint64_t, std::string>> looks_;  // oldest first
};

// Due on the process's record, at pl::GetTickCount(). key names the file
// the same way whatever the current directory (an absolute path).
bool LeftoverLookDue(std::string const& key);

}  // namespace file
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_LEFTOVER_LOOKS_H
