// UTC time, broken-down time and the whole-hour local offset of "timezone.cfg".
#ifndef TILLGATE_FOUNDATION_PL_DATETIME_H
#define TILLGATE_FOUNDATION_PL_DATETIME_H

#include <cstdint>

namespace pl {
namespace time {

struct DateTime {
  uint8_t second;   // 0-59
  uint8_t minute;   // 0-59
  uint8_t hour;     // 0-23
  uint8_t day;      // 1-31
  uint8_t weekday;  // 0 Sunday .. 6 Saturday
  uint8_t month;    // 1-12
  uint16_t year;    // full year
};

// Seconds since 1970-01-01 UTC.
long long GetUtcTimestamp();
// GetUtcTimestamp() plus the time-zone offset in seconds.
long long GetTimestamp();
// ts broken down as UTC into out (nothing written when out is null); 0.
int GetUtcTime(long long ts, DateTime* out);
// UTC timestamp ts plus the time-zone offset, broken down into out; 0.
int GetLocalTime(long long ts, DateTime* out);

// The offset is read once per process from "timezone.cfg" in the current
// directory: exactly one byte, a signed hour count in -12..12; anything else
// gives 0. All calls are thread-safe.
namespace timezone {

void ReadTimezone();
// Offset in hours (reads the file first if needed).
int GetTimezone();
// Offset in seconds as last computed; 0 before the first read.
int GetTimezonePadding();
bool CheckTimezone(int hours);
// In range: sets the offset and writes the file; otherwise nothing.
void SetTimezone(int hours);
// Writes the current offset to the file as one byte when it is in range.
void WriteTimezone();

}  // namespace timezone
}  // namespace time
}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_DATETIME_H
