/*
 * Fills DateTime from GetLocalTime, which reports no failure, so LocalNow always returns true;
 * SYSTEMTIME already counts months from 1 and gives full years, and its milliseconds are dropped.
 */
#include <windows.h>

#include <cstring>

#include "legacy/local_time.h"

namespace pos_ecr {
namespace clock {

bool LocalNow(pl::time::DateTime* out) {
  std::memset(out, 0, sizeof *out);
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  out->second = static_cast<uint8_t>(t.wSecond);
  out->minute = static_cast<uint8_t>(t.wMinute);
  out->hour = static_cast<uint8_t>(t.wHour);
  out->day = static_cast<uint8_t>(t.wDay);
  out->weekday = static_cast<uint8_t>(t.wDayOfWeek);
  out->month = static_cast<uint8_t>(t.wMonth);
  out->year = static_cast<uint16_t>(t.wYear);
  return true;
}

}  // namespace clock
}  // namespace pos_ecr
