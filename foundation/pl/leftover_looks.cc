/*
 * Allows one folder look per file key each minute. A set answers lookups, and a time-ordered queue
 * expires the entries.
 */
#include "foundation/pl/leftover_looks.h"

#include "foundation/pl/clock.h"
#include "foundation/pl/sync.h"

namespace pl {
namespace file {

bool LeftoverLooks::Due(std::string const& key, uint64_t now_ms) {
  while (!looks_.empty() && now_ms - looks_.front().first >= kIntervalMs) {
    keys_.erase(looks_.front().second);
    looks_.pop_front();
  }
  // With a look at 0, a call at 59999 returns false. At 60000 the entry has expired, so the call
  // returns true.
  if (!keys_.insert(key).second) return false;
  looks_.emplace_back(now_ms, key);
  return true;
}

bool LeftoverLookDue(std::string const& key) {
  static Mutex lock;
  static LeftoverLooks looks;
  MutexGuard guard(lock);
  return looks.Due(key, GetTickCount());
}

}  // namespace file
}  // namespace pl
