/*
 * Checks response times in milliseconds that are counted in buckets instead of being kept one by
 * one. Adding a time raises the count of its bucket, and a percentile finds the bucket holding the
 * wanted rank. Up to 255 a bucket covers a single value and results are exact; above that a
 * percentile may fall below the true time, while the maximum is kept exactly.
 */
#include "report/UResponseTimes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ResponseTimes, NearestRankPercentiles) {
  // The percentile of p over n times is the one at rank ceil(p/100*n), counted from 1 in sorted
  // order. For two times p50 is rank 1, so 10, and p90 is rank ceil(1.8)=2, so 20. With no times
  // the results are 0.
  struct Row {
    const char* Name;
    std::vector<int64_t> Times;
    int64_t P50, P90, P99, Max;
  };
  const std::vector<Row> kRows = {
      {"none", {}, 0, 0, 0, 0},
      {"one", {42}, 42, 42, 42, 42},
      {"two", {10, 20}, 10, 20, 20, 20},
      // 1..10: rank ceil(0.5*10)=5, ceil(0.9*10)=9, ceil(0.99*10)=10.
      {"ten", {7, 3, 10, 1, 9, 2, 8, 4, 6, 5}, 5, 9, 10, 10},
      {"zero", {0, 0, 0}, 0, 0, 0, 0},
      {"exact below 128", {126, 127, 127}, 127, 127, 127, 127},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    TResponseTimes times;
    for (int64_t t : r.Times) times.Add(t);
    EXPECT_EQ(times.Count(), static_cast<int64_t>(r.Times.size()));
    EXPECT_EQ(times.Percentile(50), r.P50);
    EXPECT_EQ(times.Percentile(90), r.P90);
    EXPECT_EQ(times.Percentile(99), r.P99);
    EXPECT_EQ(times.Max(), r.Max);
  }
}

// With a hundred times the rank equals the percentile, so a rank off by one shows at once.
TEST(ResponseTimes, HundredValuesP99IsTheNinetyNinth) {
  TResponseTimes times;
  for (int64_t t = 1; t <= 100; ++t) times.Add(t);
  EXPECT_EQ(times.Percentile(99), 99);
  EXPECT_EQ(times.Percentile(100), 100);
  EXPECT_EQ(times.Percentile(1), 1);
}

// Above 127 ms a bucket is at most 1% wide: 128..255 in steps of 1, 256..511 in steps of 2,
// 1024..2047 in steps of 8.
TEST(ResponseTimes, BucketsWithinOnePercent) {
  struct Row {
    int64_t Time;
    // From is inside the bucket and To is the first value past it: 1027 lies in 1024 to 1031,
    // given as 1024 and 1032.
    int64_t From, To;
  };
  const std::vector<Row> kRows = {
      {127, 127, 128},    {128, 128, 129},       {255, 255, 256},
      {256, 256, 258},    {257, 256, 258},       {1000, 1000, 1004},
      {1027, 1024, 1032}, {65535, 65280, 65536}, {65536, 65536, 66048},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Time);
    TResponseTimes times;
    times.Add(r.Time);
    const auto buckets = times.Buckets();
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].From, r.From);
    EXPECT_EQ(buckets[0].To, r.To);
    EXPECT_EQ(buckets[0].Count, 1);
    // One percent in whole numbers: 65535 is in a bucket 256 wide from 65280, and 25600 is below
    // 65280.
    EXPECT_LE((buckets[0].To - buckets[0].From) * 100, buckets[0].From);
  }
}

TEST(ResponseTimes, PercentileIsTheBucketsLowestWithinMinAndMax) {
  TResponseTimes times;
  times.Add(1030);  // bucket 1024..1031
  // The bucket starts at 1024, but no time was that low, so the result is raised to the smallest
  // time added.
  EXPECT_EQ(times.Percentile(50), 1030);
  times.Add(1027);
  times.Add(1029);
  EXPECT_EQ(times.Percentile(50), 1027);
  EXPECT_EQ(times.Percentile(100), 1027);
  EXPECT_EQ(times.Max(), 1030);
  times.Add(3000000);
  EXPECT_EQ(times.Percentile(100), 2998272);  // 3000000 in the bucket from 2998272, 16384 wide
  EXPECT_EQ(times.Max(), 3000000);
  // 2998372 falls into the bucket of 3000000, so the result stays at the bottom of that bucket.
  times.Add(2998272 + 100);
  EXPECT_EQ(times.Percentile(100), 2998272);
}

TEST(ResponseTimes, NegativeTimesAreIgnoredAndMergeAddsUp) {
  TResponseTimes a;
  a.Add(-1);
  EXPECT_EQ(a.Count(), 0);
  a.Add(5);
  TResponseTimes b;
  b.Add(300);
  b.Add(7);
  a.Merge(b);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Max(), 300);
  // The merged times are 5, 7 and 300: rank ceil(1.5)=2 gives 7. The -1 left no trace, or the
  // count would be 4.
  EXPECT_EQ(a.Percentile(50), 7);
}

}  // namespace
