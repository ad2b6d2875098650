/*
 * Holds the process's whole-hour time-zone offset, read lazily from a one-byte config file, and
 * breaks timestamps into calendar fields. Each public timezone call takes tz_mutex first, and the
 * *Locked helpers expect it held. Local conversions add the offset in seconds to the UTC timestamp
 * before the date arithmetic.
 */
#include "foundation/pl/datetime.h"

#include <mutex>

#include "foundation/ex/names.h"
#include "foundation/pl/file.h"

namespace pl {
namespace time {

namespace timezone {

namespace {

// Sentinel outside -12..12: the offset has not been read yet.
const int kUnread = 0xFFFF;

// Process-wide offset; every access holds tz_mutex.
std::mutex tz_mutex;
int timezon_current = kUnread;
int timezone_padding = 0;

void ReadLocked() {
  // After the first call timezon_current is always valid, so the file is read at most once.
  if (timezon_current != kUnread) return;
  if (unsigned long* f = file::open(ex::names::TIMEZONE_CFG_FILE, "r")) {
    unsigned char buf[10];
    size_t n = file::read(buf, 1, sizeof buf, f);
    file::close(f);
    // The 10-byte buffer with n == 1 accepts only a file of exactly one byte. The byte is taken as
    // signed, so 0xFB gives -5.
    if (n == 1) {
      int h = static_cast<int8_t>(buf[0]);
      if (CheckTimezone(h)) timezon_current = h;
    }
  }
  // A missing, longer or out-of-range file gives offset 0.
  if (timezon_current == kUnread) timezon_current = 0;
  timezone_padding = timezon_current * 3600;
}

void WriteLocked() {
  if (!CheckTimezone(timezon_current)) return;
  if (unsigned long* f = file::open(ex::names::TIMEZONE_CFG_FILE, "w")) {
    // Stored as a signed byte, the inverse of the read: -5 becomes 0xFB.
    unsigned char b = static_cast<unsigned char>(static_cast<int8_t>(timezon_current));
    file::write(&b, 1, 1, f);
    file::close(f);
  }
}

// Offset in seconds, reading the file first if needed.
int Padding() {
  std::lock_guard<std::mutex> lock(tz_mutex);
  ReadLocked();
  return timezone_padding;
}

}  // namespace

void ReadTimezone() {
  std::lock_guard<std::mutex> lock(tz_mutex);
  ReadLocked();
}

int GetTimezone() {
  std::lock_guard<std::mutex> lock(tz_mutex);
  ReadLocked();
  return timezon_current;
}

int GetTimezonePadding() {
  std::lock_guard<std::mutex> lock(tz_mutex);
  return timezone_padding;
}

bool CheckTimezone(int hours) { return hours >= -12 && hours <= 12; }

void SetTimezone(int hours) {
  if (!CheckTimezone(hours)) return;
  std::lock_guard<std::mutex> lock(tz_mutex);
  timezon_current = hours;
  timezone_padding = hours * 3600;
  WriteLocked();
}

void WriteTimezone() {
  std::lock_guard<std::mutex> lock(tz_mutex);
  WriteLocked();
}

}  // namespace timezone

long long GetTimestamp() { return GetUtcTimestamp() + timezone::Padding(); }

int GetUtcTime(long long ts, DateTime* out) {
  if (!out) return 0;
  long long days = ts / 86400;
  long long secs = ts % 86400;
  // Floor division: ts = -1 gives days -1 and secs 86399, which is 1969-12-31 23:59:59.
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  long long z = days + 719468;
  // z counts days from 0000-03-01, so each year ends with February and its leap day. Eras are
  // 400-year blocks of 146097 days, rounded toward minus infinity. For days 0 this gives era 4,
  // doe 135080, yoe 369, doy 306 and mp 10, so day 1, month 1, year 1970.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year that began in the calendar year before.
  long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  long long wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
  // The sign of % follows the dividend: days -5 gives -1, corrected to 6 (Saturday).
  if (wd < 0) wd += 7;

  out->second = static_cast<uint8_t>(secs % 60);
  out->minute = static_cast<uint8_t>(secs / 60 % 60);
  out->hour = static_cast<uint8_t>(secs / 3600);
  out->day = static_cast<uint8_t>(d);
  out->weekday = static_cast<uint8_t>(wd);
  out->month = static_cast<uint8_t>(m);
  out->year = static_cast<uint16_t>(y);
  return 0;
}

int GetLocalTime(long long ts, DateTime* out) { return GetUtcTime(ts + timezone::Padding(), out); }

}  // namespace time
}  // namespace pl
