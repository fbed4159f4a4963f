/*
 * Converts between calendar fields and a single millisecond count, and renders that count as text.
 * Encoding checks the fields, turns the date into a day number and adds the time of day; decoding
 * splits the count back and runs the inverse day algorithm. Now() goes through the same checked
 * encoder, and FormatDateTime works on decoded parts. No state is shared between calls.
 */
#include "platform/DateTime.h"

#include <chrono>
#include <ctime>

// Dates are converted through a day count on the proleptic Gregorian calendar (the civil-days
// algorithm), so no time zone or C library range limit gets involved; only Now() asks the
// system for the local time.

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// 1899-12-30 counted in days from 1970-01-01.
constexpr int64_t kZeroDateFromUnixEpoch = -25'569;

bool IsLeapYear(int Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(int Year, int Month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must already be 1 to 12, since it indexes the table; TryEncodeDateTime checks it before
  // calling.
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

// Days since 1970-01-01 of a Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so a leap day falls at the end and shifts no later month.
  y -= m <= 2;
  // The -399 makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 January gives (153 * 10 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& Year, int& Month, int& Day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. The last term matters on day 146096 alone,
  // which would otherwise yield year 400 instead of 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  Year = static_cast<int>(yoe + era * 400 + (Month <= 2));
}

void AppendNumber(std::string& Out, int Value, int MinDigits) {
  std::string digits = std::to_string(Value);
  // Pads only; a longer number is never cut.
  if (static_cast<int>(digits.size()) < MinDigits) Out.append(MinDigits - digits.size(), '0');
  Out += digits;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::optional<TDateTime> TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute,
                                           int Second, int MilliSecond) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return std::nullopt;
  if (Day < 1 || Day > DaysInMonth(Year, Month)) return std::nullopt;
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
      MilliSecond < 0 || MilliSecond > 999) {
    return std::nullopt;
  }
  // Subtracting the negative offset moves the origin back to 1899: 1970-01-01 becomes day 25569.
  const int64_t days = DaysFromCivil(Year, Month, Day) - kZeroDateFromUnixEpoch;
  const int64_t ms = ((Hour * 60LL + Minute) * 60 + Second) * 1000 + MilliSecond;
  return TDateTime{days * kMsPerDay + ms};
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      (duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 + 1000) % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // A leap second (60) is held at 59, because the encoder would reject it and the zero date-time
  // would be returned.
  return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, ms)
      .value_or(TDateTime{});
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  int64_t days = Value.Ms / kMsPerDay;
  int64_t ms = Value.Ms % kMsPerDay;
  // Division truncates toward zero, so a time before the zero date borrows a day: Ms = -1 becomes
  // day -1 with 86399999 ms, or 1899-12-29 23:59:59.999.
  if (ms < 0) {
    ms += kMsPerDay;
    --days;
  }
  TDateTimeParts parts{};
  CivilFromDays(days + kZeroDateFromUnixEpoch, parts.Year, parts.Month, parts.Day);
  parts.MilliSecond = static_cast<int>(ms % 1000);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Minute = static_cast<int>(ms / 60'000 % 60);
  parts.Hour = static_cast<int>(ms / 3'600'000);
  return parts;
}

std::string FormatDateTime(std::string_view Pattern, TDateTime Value, char DateSeparator,
                           char TimeSeparator) {
  const TDateTimeParts t = DecodeDateTime(Value);
  std::string out;
  size_t i = 0;
  while (i < Pattern.size()) {
    const char letter = Upper(Pattern[i]);
    // A run ignores case, so "Yy" counts as two letters.
    size_t run = 1;
    while (i + run < Pattern.size() && Upper(Pattern[i + run]) == letter) ++run;
    const int width = run >= 2 ? 2 : 1;
    switch (letter) {
      case 'Y':
        AppendNumber(out, run >= 3 ? t.Year : t.Year % 100, run >= 3 ? 4 : 2);
        break;
      case 'M':
        AppendNumber(out, t.Month, width);
        break;
      case 'D':
        AppendNumber(out, t.Day, width);
        break;
      case 'H':
        AppendNumber(out, t.Hour, width);
        break;
      // Minutes have their own letter; "hh:mm" would print the month.
      case 'N':
        AppendNumber(out, t.Minute, width);
        break;
      case 'S':
        AppendNumber(out, t.Second, width);
        break;
      case 'Z':
        // The run sets a minimum width: 7 ms under "zz" gives "07", 123 ms stays "123".
        AppendNumber(out, t.MilliSecond, run >= 3 ? 3 : static_cast<int>(run));
        break;
      default:
        for (size_t k = 0; k < run; ++k) {
          // Read from the pattern again, as letter has lost the original case.
          const char c = Pattern[i + k];
          out += c == '/' ? DateSeparator : c == ':' ? TimeSeparator : c;
        }
        break;
    }
    i += run;
  }
  return out;
}
