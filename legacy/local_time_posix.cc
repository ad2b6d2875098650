/*
 * Fills DateTime from time() and localtime_r, the reentrant form of localtime, and returns false
 * when either fails.
 */
#include "legacy/local_time.h"

#include <time.h>

#include <cstring>

namespace pos_ecr {
namespace clock {

bool LocalNow(pl::time::DateTime* out) {
  std::memset(out, 0, sizeof *out);
  time_t const now = ::time(nullptr);
  struct tm t;
  if (now == static_cast<time_t>(-1) || ::localtime_r(&now, &t) == nullptr) return false;
  out->second = static_cast<uint8_t>(t.tm_sec);
  out->minute = static_cast<uint8_t>(t.tm_min);
  out->hour = static_cast<uint8_t>(t.tm_hour);
  out->day = static_cast<uint8_t>(t.tm_mday);
  out->weekday = static_cast<uint8_t>(t.tm_wday);
  // tm counts months from 0 and years from 1900, so both are shifted.
  out->month = static_cast<uint8_t>(t.tm_mon + 1);
  out->year = static_cast<uint16_t>(t.tm_year + 1900);
  return true;
}

}  // namespace clock
}  // namespace pos_ecr
