// Time calls: the clock as local and UTC calendar times, and the conversions between FILETIME
// (100-nanosecond intervals since 1601-01-01 UTC) and SYSTEMTIME.
#include <cstdint>
#include <ctime>

#include "Internal.h"

namespace {

// 369 years with 89 leap days make 134774 days, and 134774 times 86400 gives this value.
constexpr std::int64_t kEpochDifference = 11644473600LL; // seconds from 1601 to 1970
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

SYSTEMTIME SystemTimeFrom(const std::tm& t, long milliseconds) {
  SYSTEMTIME s{};
  s.wYear = static_cast<WORD>(t.tm_year + 1900);
  s.wMonth = static_cast<WORD>(t.tm_mon + 1);
  s.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  s.wDay = static_cast<WORD>(t.tm_mday);
  s.wHour = static_cast<WORD>(t.tm_hour);
  s.wMinute = static_cast<WORD>(t.tm_min);
  s.wSecond = static_cast<WORD>(t.tm_sec);
  // The milliseconds come from tv_nsec / 1000000, so they stay between 0 and 999.
  s.wMilliseconds = static_cast<WORD>(milliseconds);
  return s;
}

void Now(LPSYSTEMTIME out, bool local) {
  if (out == nullptr) {
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm t{};
  if (local) {
    ::localtime_r(&now.tv_sec, &t);
  } else {
    ::gmtime_r(&now.tv_sec, &t);
  }
  *out = SystemTimeFrom(t, now.tv_nsec / 1000000);
}

} // namespace

extern "C" {

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  Now(lpSystemTime, true);
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  Now(lpSystemTime, false);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::uint64_t ticks =
      (static_cast<std::uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
  // Windows refuses values with the top bit set (beyond year 30827).
  if ((ticks >> 63) != 0) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // Ticks before 1970 give negative seconds, which gmtime_r accepts. For example,
  // 116444736000000000 ticks give 0 seconds, which is 1970-01-01.
  auto seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference;
  // The remainder is in 100-nanosecond units, and each millisecond is 10000 of them.
  auto milliseconds = static_cast<long>((ticks % kTicksPerSecond) / 10000);
  time_t unixSeconds = static_cast<time_t>(seconds);
  std::tm t{};
  if (::gmtime_r(&unixSeconds, &t) == nullptr) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  *lpSystemTime = SystemTimeFrom(t, milliseconds);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const SYSTEMTIME& s = *lpSystemTime;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (s.wYear % 4 == 0 && s.wYear % 100 != 0) || s.wYear % 400 == 0;
  // February gets a 29th day only in leap years, so 1900-02-29 is refused while 2000-02-29 is
  // accepted.
  if (s.wYear < 1601 || s.wYear > 30827 || s.wMonth < 1 || s.wMonth > 12 || s.wDay < 1 ||
      s.wDay > kDays[s.wMonth - 1] + (s.wMonth == 2 && leap ? 1 : 0) || s.wHour > 23 ||
      s.wMinute > 59 || s.wSecond > 59 || s.wMilliseconds > 999) {
    return qnvwin32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // Days since 1970-01-01 of a proleptic Gregorian date (the day of week is ignored, as
  // Windows does).
  std::int64_t y = s.wYear - (s.wMonth <= 2 ? 1 : 0);
  // Years here start in March, so the leap day is the last day of the year: mp is 0 for March and
  // 11 for February, and (153 * mp + 2) / 5 gives the days before that month. For 1970-01-01, y is
  // 1969, era is 4, yoe is 369, doy is 306 and doe is 135080, so days is 0. The constant 719468 is
  // the day count from 0000-03-01 to 1970-01-01.
  std::int64_t era = y / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (s.wMonth + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + s.wDay - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = era * 146097 + doe - 719468;
  std::int64_t seconds = days * 86400 + s.wHour * 3600 + s.wMinute * 60 + s.wSecond;
  // Since the year is at least 1601, seconds plus the epoch difference is never negative, so the
  // unsigned cast keeps its value.
  std::uint64_t ticks = static_cast<std::uint64_t>(seconds + kEpochDifference) * kTicksPerSecond +
                        static_cast<std::uint64_t>(s.wMilliseconds) * 10000;
  // FILETIME keeps the 64-bit count as two 32-bit halves, with the low half first.
  lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

} // extern "C"
