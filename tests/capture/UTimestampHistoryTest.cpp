// The timestamp history: what counts as seen, whatever order the timestamps come in.

#include "capture/UTimestampHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TDateTime T(int64_t Ms) {
  return TDateTime{Ms};
}

TEST(TimestampHistory, SeenInAnyOrderButNeverTheClocks) {
  TTimestampHistory history;
  EXPECT_FALSE(history.Seen(T(5)));
  // In order, then back to before the newest, then on past it again; 7 is the clock's.
  const struct {
    int64_t Ms;
    bool Identity;
  } recorded[] = {{10, true}, {20, true}, {30, true}, {15, true}, {7, false},
                  {25, true}, {40, true}, {-3, true}, {35, false}};
  for (const auto& r : recorded) history.Record(T(r.Ms), r.Identity);

  for (const int64_t seen : {10, 20, 30, 15, 25, 40, -3})
    EXPECT_TRUE(history.Seen(T(seen))) << seen;
  for (const int64_t unseen : {7, 35, 5, 11, 29, 31, 39, 41, -2, 0})
    EXPECT_FALSE(history.Seen(T(unseen))) << unseen;
  EXPECT_EQ(history.All(),
            (std::vector<TDateTime>{T(10), T(20), T(30), T(15), T(7), T(25), T(40), T(-3), T(35)}));
  EXPECT_GE(history.MemoryBytes(), 9 * sizeof(TDateTime));

  history.Clear();
  EXPECT_TRUE(history.All().empty());
  for (const int64_t gone : {10, 15, 40}) EXPECT_FALSE(history.Seen(T(gone))) << gone;
  history.Record(T(12), true);
  EXPECT_TRUE(history.Seen(T(12)));
  EXPECT_FALSE(history.Seen(T(40)));
}

// The sorted list is kept in blocks: the first and last entries of each, the gaps beside
// them, and a block just begun or just filled, with out-of-order timestamps that fall into
// every block.
TEST(TimestampHistory, SeenAcrossTheBlocksOfTheSortedList) {
  constexpr int64_t kBlock = static_cast<int64_t>(TTimestampHistory::kBlockEntries);
  for (const int64_t count : {kBlock - 1, kBlock, kBlock + 1, 3 * kBlock}) {
    SCOPED_TRACE(count);
    TTimestampHistory history;
    // Entry n at 10 n; then some at 10 n + 5, out of order, and a clock timestamp.
    for (int64_t n = 0; n < count; ++n) history.Record(T(10 * n), true);
    std::vector<int64_t> late = {5, 10 * (count - 1) - 5};
    if (count > kBlock + 1) late.insert(late.end(), {10 * (kBlock - 1) + 5, 10 * kBlock + 5});
    for (const int64_t ms : late) history.Record(T(ms), true);
    history.Record(T(10 * kBlock + 3), false);

    std::vector<int64_t> seen = {0, 1, count - 2, count - 1};
    if (count >= kBlock) seen.push_back(kBlock - 1);
    if (count > kBlock) seen.push_back(kBlock);
    for (const int64_t n : seen) EXPECT_TRUE(history.Seen(T(10 * n))) << n;
    for (const int64_t ms : late) EXPECT_TRUE(history.Seen(T(ms))) << ms;
    for (const int64_t ms :
         {int64_t{-10}, int64_t{-1}, int64_t{1}, int64_t{4}, int64_t{6}, 10 * (kBlock - 1) + 1,
          10 * kBlock - 1, 10 * kBlock + 3, 10 * kBlock + 4, 10 * (count - 1) + 1, 10 * count}) {
      EXPECT_FALSE(history.Seen(T(ms))) << ms;
    }
    EXPECT_EQ(history.All().size(), static_cast<size_t>(count) + late.size() + 1);
    EXPECT_EQ(history.All()[static_cast<size_t>(kBlock - 2)], T(10 * (kBlock - 2)));
    EXPECT_EQ(history.All().back(), T(10 * kBlock + 3));
    // At least 8 bytes in each list for every entry, and a whole block of the sorted list at
    // its end.
    const size_t blocks = (static_cast<size_t>(count) + kBlock - 1) / kBlock;
    EXPECT_GE(history.MemoryBytes(),
              history.All().size() * sizeof(TDateTime) + blocks * kBlock * sizeof(TDateTime));

    // Cleared, the history starts again: a new first block, nothing seen from before.
    history.Clear();
    EXPECT_FALSE(history.Seen(T(0)));
    EXPECT_FALSE(history.Seen(T(10 * (kBlock - 1))));
    history.Record(T(10 * kBlock), true);
    history.Record(T(7), true);
    EXPECT_TRUE(history.Seen(T(10 * kBlock)));
    EXPECT_TRUE(history.Seen(T(7)));
    EXPECT_FALSE(history.Seen(T(10 * (kBlock - 1))));
  }
}

}  // namespace
