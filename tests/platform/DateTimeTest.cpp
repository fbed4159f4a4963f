/*
 * Checks a date-time kept as one signed count of milliseconds from 1899-12-30 00:00: calendar
 * fields encoded into it and decoded back, text printed from it by a pattern, and the current time
 * read into it. The tests that need a value build it through Encode, so an error there shows up in
 * several of them at once. The table of written-out counts does not rest on that round trip. The
 * clock test changes TZ for the whole process and puts it back before it ends.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

constexpr const char* kRecordPattern = "YYYY/MM/DD hh:nn:ss.zz";

// A rejected date is reported as a failure but does not stop the caller: it goes on with the zero
// date-time, so the comparison that follows may fail too.
TDateTime Encode(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  auto value = TryEncodeDateTime(y, mo, d, h, mi, s, ms);
  EXPECT_TRUE(value.has_value()) << y << "-" << mo << "-" << d;
  return value.value_or(TDateTime{});
}

TEST(DateTime, ZeroIsTheLastDaysOf1899) {
  EXPECT_EQ(FormatDateTime(kRecordPattern, TDateTime{}), "1899/12/30 00:00:00.00");
  EXPECT_EQ(Encode(1899, 12, 30), TDateTime{});
  // One day is 24 * 60 * 60 * 1000 = 86,400,000 ms.
  EXPECT_EQ(Encode(1899, 12, 31).Ms, 86'400'000);
  // Before the zero day the time still runs forward from midnight: -86,400,000 + 86,399,999 = -1.
  EXPECT_EQ(Encode(1899, 12, 29, 23, 59, 59, 999).Ms, -1);
}

TEST(DateTime, RecordPatternPrintsEveryFieldWithItsWidth) {
  struct Case {
    TDateTime value;
    const char* text;
  };
  // "zz" sets a least width and cuts nothing off: 5 ms prints as 05 and 125 ms keeps its three
  // digits. So ".25" in this pattern means 25 ms, not a quarter of a second.
  const Case cases[] = {
      {Encode(2010, 6, 15, 13, 45, 7, 25), "2010/06/15 13:45:07.25"},
      {Encode(2010, 6, 15, 13, 45, 7, 5), "2010/06/15 13:45:07.05"},
      {Encode(2010, 6, 15, 13, 45, 7, 125), "2010/06/15 13:45:07.125"},
      {Encode(20, 1, 1), "0020/01/01 00:00:00.00"},
      {Encode(1, 1, 1), "0001/01/01 00:00:00.00"},
      {Encode(9999, 12, 31, 23, 59, 59, 999), "9999/12/31 23:59:59.999"},
      {Encode(2000, 2, 29, 9, 8, 7, 0), "2000/02/29 09:08:07.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(kRecordPattern, c.value), c.text);
}

TEST(DateTime, PatternLettersAndSeparators) {
  const TDateTime t = Encode(2010, 6, 5, 3, 4, 9, 7);
  // The two characters replace '/' and ':' only; the '.' before the milliseconds is plain text in
  // the pattern and stays.
  EXPECT_EQ(FormatDateTime(kRecordPattern, t, '-', '.'), "2010-06-05 03.04.09.07");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd HH:NN:SS.zzz", t), "2010-06-05 03:04:09.007");
  // A single letter prints without leading zeros, and YY gives the year's last two digits. Minutes
  // are 'n', since 'm' is the month in either case.
  EXPECT_EQ(FormatDateTime("YY M D h n s z", t), "10 6 5 3 4 9 7");
  // Characters that are no pattern letters are copied as they stand, and quotes are among them:
  // they do not mark quoted text.
  EXPECT_EQ(FormatDateTime("[T] 'x'", t), "[T] 'x'");
}

TEST(DateTime, EncodeRejectsEveryValueOutOfRange) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
  };
  // Each row breaks one rule only, so a check that is lost cannot hide behind another. 1900 is no
  // leap year, being divisible by 100 but not by 400; 2000 below is one.
  const Case bad[] = {
      {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},   {-1, 1, 1, 0, 0, 0, 0},
      {2010, 0, 1, 0, 0, 0, 0},  {2010, 13, 1, 0, 0, 0, 0},   {2010, 1, 0, 0, 0, 0, 0},
      {2010, 1, 32, 0, 0, 0, 0}, {2010, 4, 31, 0, 0, 0, 0},   {2011, 2, 29, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0}, {2010, 1, 1, 24, 0, 0, 0},   {2010, 1, 1, 0, 60, 0, 0},
      {2010, 1, 1, 0, 0, 60, 0}, {2010, 1, 1, 0, 0, 0, 1000}, {2010, 1, 1, -1, 0, 0, 0},
      {2010, 1, 1, 0, -1, 0, 0}, {2010, 1, 1, 0, 0, -1, 0},   {2010, 1, 1, 0, 0, 0, -1},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(TryEncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms).has_value())
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s << "."
        << c.ms;
  }
  EXPECT_TRUE(TryEncodeDateTime(2000, 2, 29, 0, 0, 0, 0).has_value());
  EXPECT_TRUE(TryEncodeDateTime(2012, 2, 29, 23, 59, 59, 999).has_value());
}

TEST(DateTime, DecodeInvertsEncodeAcrossTheWholeRange) {
  const TDateTimeParts dates[] = {
      {1, 1, 1, 0, 0, 0, 0},      {1600, 2, 29, 12, 0, 0, 1},      {1899, 12, 29, 23, 59, 59, 999},
      {1899, 12, 30, 0, 0, 0, 0}, {1970, 1, 1, 0, 0, 0, 0},        {2010, 6, 15, 13, 45, 7, 25},
      {2038, 1, 19, 3, 14, 8, 0}, {9999, 12, 31, 23, 59, 59, 999},
  };
  // The dates before 1899-12-30 have negative counts, where decoding must round down to the day:
  // -1 ms belongs to day -1, while division toward zero would put it on day 0.
  for (const TDateTimeParts& p : dates) {
    const TDateTime t = Encode(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond);
    const TDateTimeParts back = DecodeDateTime(t);
    EXPECT_EQ(back.Year, p.Year);
    EXPECT_EQ(back.Month, p.Month);
    EXPECT_EQ(back.Day, p.Day);
    EXPECT_EQ(back.Hour, p.Hour);
    EXPECT_EQ(back.Minute, p.Minute);
    EXPECT_EQ(back.Second, p.Second);
    EXPECT_EQ(back.MilliSecond, p.MilliSecond);
  }
}

// The count itself, written out from day numbers (1970-01-01 is day 25569, 2010-06-15 day
// 40344, 0001-01-01 day -693593, 9999-12-31 day 2958465) rather than from Encode: a wrong day
// count that Encode and Decode share would still pass the round trip above.
TEST(DateTime, MillisecondCountsOfKnownDates) {
  // For 2010-06-15 13:45:07.025 the count is 40344 * 86,400,000 + 49,507,025 = 3,485,771,107,025.
  struct Case {
    TDateTimeParts Parts;
    int64_t Ms;
  };
  const Case cases[] = {
      {{1, 1, 1, 0, 0, 0, 0}, -59'926'435'200'000},
      {{1600, 2, 29, 12, 0, 0, 1}, -9'461'793'599'999},
      {{1899, 12, 29, 23, 59, 59, 999}, -1},
      {{1970, 1, 1, 0, 0, 0, 0}, 2'209'161'600'000},
      {{2010, 6, 15, 13, 45, 7, 25}, 3'485'771'107'025},
      {{2038, 1, 19, 3, 14, 8, 0}, 4'356'645'248'000},
      {{9999, 12, 31, 23, 59, 59, 999}, 255'611'462'399'999},
  };
  for (const Case& c : cases) {
    const TDateTimeParts& p = c.Parts;
    SCOPED_TRACE(testing::Message() << p.Year << "-" << p.Month << "-" << p.Day);
    EXPECT_EQ(Encode(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond).Ms, c.Ms);
    // Decodes the written count rather than the result of Encode, so each direction is checked
    // alone.
    const TDateTimeParts back = DecodeDateTime(TDateTime{c.Ms});
    EXPECT_EQ(back.Year, p.Year);
    EXPECT_EQ(back.Month, p.Month);
    EXPECT_EQ(back.Day, p.Day);
    EXPECT_EQ(back.Hour, p.Hour);
    EXPECT_EQ(back.Minute, p.Minute);
    EXPECT_EQ(back.Second, p.Second);
    EXPECT_EQ(back.MilliSecond, p.MilliSecond);
  }
}

TEST(DateTime, EqualityIsExactToTheMillisecond) {
  EXPECT_EQ(Encode(2010, 6, 15, 13, 45, 7, 25), Encode(2010, 6, 15, 13, 45, 7, 25));
  EXPECT_NE(Encode(2010, 6, 15, 13, 45, 7, 25), Encode(2010, 6, 15, 13, 45, 7, 26));
  EXPECT_NE(Encode(2010, 6, 15), Encode(2010, 6, 16));
}

TEST(DateTime, NowIsTheLocalTime) {
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may overwrite or free the text getenv points to.
  const std::string previous = saved ? saved : "";
  // With UTC as the local zone, local time can be worked out from the system clock without an
  // offset.
  setenv("TZ", "UTC", 1);
  tzset();

  const auto before = std::chrono::system_clock::now();
  const TDateTime now = Now();
  const auto unixMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
  // 25569 days lie between the zero date-time and 1970-01-01.
  const int64_t expected = unixMs + 25'569LL * 86'400'000;
  // The clock was read before Now, so Now cannot be earlier; the minute above it leaves room for a
  // slow machine.
  EXPECT_GE(now.Ms, expected);
  EXPECT_LT(now.Ms, expected + 60'000);

  // An unset TZ is not the same as an empty one, so it is removed again. The checks above are
  // EXPECTs, which let the test reach this point when they fail.
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
