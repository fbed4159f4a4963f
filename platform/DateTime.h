#pragma once
// A local calendar date and time of day with millisecond resolution.
//
// Held as a count of milliseconds since 1899-12-30 00:00:00.000 (the zero date-time), so that
// equality is exact and a date-time can be hashed. Dates from 0001-01-01 to 9999-12-31.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct TDateTime {
  int64_t Ms = 0;  // milliseconds since the zero date-time; negative before it

  friend bool operator==(const TDateTime&, const TDateTime&) = default;
};

template <>
struct std::hash<TDateTime> {
  size_t operator()(const TDateTime& t) const noexcept { return std::hash<int64_t>{}(t.Ms); }
};

// Composes a date-time; nothing when a value is out of range: year outside 1..9999, month
// outside 1..12, day outside the month's Gregorian length, hour > 23, minute or second > 59,
// millisecond > 999, or any negative value.
std::optional<TDateTime> TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute,
                                           int Second, int MilliSecond);

// The current local date and time, to the millisecond.
TDateTime Now();

// A clock that tests can replace.
using TClock = std::function<TDateTime()>;

struct TDateTimeParts {
  int Year, Month, Day, Hour, Minute, Second, MilliSecond;
};
TDateTimeParts DecodeDateTime(TDateTime Value);

// Formats with the pattern letters YYYY (YY: the last two digits), MM, DD, hh, nn, ss (a single
// letter: no leading zero) and z/zz/zzz (milliseconds with at least one, two or three digits),
// in either case; "/" stands for DateSeparator and ":" for TimeSeparator; every other character
// is copied. The pattern of the trace records is "YYYY/MM/DD hh:nn:ss.zz".
std::string FormatDateTime(std::string_view Pattern, TDateTime Value, char DateSeparator = '/',
                           char TimeSeparator = ':');
