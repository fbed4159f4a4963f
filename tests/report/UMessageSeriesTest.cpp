/*
 * Checks how messages are counted into time buckets of one width, each holding pairs of type and
 * count. A time is rounded down to its bucket, stretches without messages get empty buckets, and
 * an earlier time extends the row at the front. The constructor's number bounds the buckets: when
 * a time would need more, the width doubles and neighbours merge.
 */
#include "report/UMessageSeries.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TBucket = TMessageSeries::TBucket;

TDateTime At(int64_t Ms) {
  return TDateTime{Ms};
}

std::vector<TBucket> BucketsOf(const TMessageSeries& Series) {
  return {Series.Buckets().begin(), Series.Buckets().end()};
}

TEST(MessageSeries, SecondsByType) {
  TMessageSeries series(10);
  series.Add(At(5'000), 0);
  series.Add(At(5'999), 1);
  series.Add(At(5'500), 0);
  series.Add(At(7'000), 1);
  EXPECT_EQ(series.Start().Ms, 5'000);
  EXPECT_EQ(series.Width(), 1'000);
  // 5'000, 5'500 and 5'999 share second 5; second 6 has no message but keeps its place as an empty
  // bucket, so a position still tells the time.
  const std::vector<TBucket> expected = {{{0, 2}, {1, 1}}, {}, {{1, 1}}};
  EXPECT_EQ(BucketsOf(series), expected);
}

TEST(MessageSeries, EarlierTimeAddsBucketsInFront) {
  TMessageSeries series(10);
  series.Add(At(5'000), 0);
  series.Add(At(3'200), 2);
  EXPECT_EQ(series.Start().Ms, 3'000);
  const std::vector<TBucket> expected = {{{2, 1}}, {}, {{0, 1}}};
  EXPECT_EQ(BucketsOf(series), expected);
}

// Four buckets at most: seconds 0..4 need five, so pairs merge into 2-second buckets from 0.
TEST(MessageSeries, LongerSpanDoublesTheWidth) {
  TMessageSeries series(4);
  for (int s = 0; s < 5; ++s) series.Add(At(s * 1'000), 0);
  EXPECT_EQ(series.Width(), 2'000);
  EXPECT_EQ(series.Start().Ms, 0);
  const std::vector<TBucket> expected = {{{0, 2}}, {{0, 2}}, {{0, 1}}};
  EXPECT_EQ(BucketsOf(series), expected);
}

// A series starting on an odd second keeps its buckets aligned to the wider width.
TEST(MessageSeries, CoarseningKeepsAlignment) {
  // Seconds 1 to 4 need four buckets where three are allowed. At 2 seconds they become 0-1, 2-3
  // and 4-5, so the start moves back from 1'000 to 0.
  TMessageSeries series(3);
  series.Add(At(1'000), 0);
  series.Add(At(2'000), 1);
  series.Add(At(3'000), 0);
  series.Add(At(4'000), 0);
  EXPECT_EQ(series.Width(), 2'000);
  EXPECT_EQ(series.Start().Ms, 0);
  const std::vector<TBucket> expected = {{{0, 1}}, {{0, 1}, {1, 1}}, {{0, 1}}};
  EXPECT_EQ(BucketsOf(series), expected);
}

TEST(MessageSeries, FarAwayTimeStaysWithinTheBound) {
  TMessageSeries series(100);
  series.Add(At(0), 0);
  // One doubling is not enough here: the width has to grow until the whole year fits, and neither
  // count may be lost on the way.
  series.Add(At(int64_t{365} * 24 * 3600 * 1000), 0);  // a year later
  EXPECT_LE(series.Buckets().size(), 100u);
  int64_t total = 0;
  for (const TBucket& b : series.Buckets())
    for (const auto& [type, count] : b) total += count;
  EXPECT_EQ(total, 2);
}

TEST(MessageSeries, BeforeTheZeroDateTime) {
  TMessageSeries series(10);
  series.Add(At(-1), 0);
  // Rounding goes down and not towards zero: -1 belongs to the second from -1'000 to -1.
  EXPECT_EQ(series.Start().Ms, -1'000);
}

}  // namespace
