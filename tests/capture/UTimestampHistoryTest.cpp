// The timestamp history: what counts as seen, whatever order the timestamps come in.

#include "capture/UTimestampHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TDateTime T(int64_t Ms) {
  return TDateTime{Ms};
}

std::vector<TDateTime> All(const TTimestampHistory& History) {
  std::vector<TDateTime> all;
  for (size_t i = 0; i < History.Count(); ++i) all.push_back(History.At(i));
  return all;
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
  EXPECT_EQ(All(history),
            (std::vector<TDateTime>{T(10), T(20), T(30), T(15), T(7), T(25), T(40), T(-3), T(35)}));
  EXPECT_GE(history.MemoryBytes(), 9 * sizeof(TDateTime));

  history.Clear();
  EXPECT_EQ(history.Count(), 0u);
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
    EXPECT_EQ(history.Count(), static_cast<size_t>(count) + late.size() + 1);
    EXPECT_EQ(history.At(static_cast<size_t>(kBlock - 2)), T(10 * (kBlock - 2)));
    EXPECT_EQ(history.At(history.Count() - 1), T(10 * kBlock + 3));
    // Whole blocks of the list of all; the sorted list, begun at the first late timestamp,
    // shares the full blocks before it and copies the entries after them into a block of its
    // own, when there are any.
    const size_t blocks = (history.Count() + kBlock - 1) / kBlock;
    const size_t own = count % kBlock == 0 ? 0 : 1;
    EXPECT_GE(history.MemoryBytes(), (blocks + own) * kBlock * sizeof(TDateTime));
    EXPECT_LT(history.MemoryBytes(), (blocks + own + 1) * kBlock * sizeof(TDateTime));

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

// A trace whose timestamps all come in order keeps one list, 8 bytes an entry; the first that
// does not gives the sorted list its own life, sharing the blocks the two had in common.
TEST(TimestampHistory, InOrderOneListThenTwoThatShareTheirBlocks) {
  constexpr size_t kBlock = TTimestampHistory::kBlockEntries;
  constexpr size_t kBlockBytes = kBlock * sizeof(TDateTime);
  constexpr int64_t kN = static_cast<int64_t>(kBlock);
  // Beyond the blocks: the lists' vectors of block pointers, well under a kilobyte here.
  constexpr size_t kSmall = 1024;
  TTimestampHistory history;
  for (size_t n = 0; n < 3 * kBlock; ++n) history.Record(T(10 * static_cast<int64_t>(n)), true);
  EXPECT_GE(history.MemoryBytes(), 3 * kBlockBytes);
  EXPECT_LT(history.MemoryBytes(), 3 * kBlockBytes + kSmall);

  // A clock timestamp starts the fourth block of the list of all; the sorted list takes the
  // three full ones as they are.
  history.Record(T(5), false);
  EXPECT_GE(history.MemoryBytes(), 4 * kBlockBytes);
  EXPECT_LT(history.MemoryBytes(), 4 * kBlockBytes + kSmall);
  EXPECT_FALSE(history.Seen(T(5)));
  for (const int64_t ms : {int64_t{0}, int64_t{10}, 10 * (kN - 1), 10 * kN, 10 * (3 * kN - 1)})
    EXPECT_TRUE(history.Seen(T(ms))) << ms;

  // What comes later goes on in order or goes to the set, and the list of all keeps the order.
  history.Record(T(10 * 3 * kN), true);
  history.Record(T(15), true);
  EXPECT_TRUE(history.Seen(T(10 * 3 * kN)));
  EXPECT_TRUE(history.Seen(T(15)));
  EXPECT_FALSE(history.Seen(T(25)));
  EXPECT_EQ(history.Count(), 3 * kBlock + 3);
  EXPECT_EQ(history.At(3 * kBlock), T(5));
  EXPECT_EQ(history.At(3 * kBlock + 1), T(10 * 3 * kN));
  EXPECT_EQ(history.At(3 * kBlock + 2), T(15));

  // The switch may come in the middle of a block: the sorted list copies that block's part.
  TTimestampHistory middle;
  for (int64_t n = 0; n < 10; ++n) middle.Record(T(n), true);
  middle.Record(T(3), false);
  middle.Record(T(20), true);
  for (const int64_t ms : {0, 9, 20}) EXPECT_TRUE(middle.Seen(T(ms))) << ms;
  for (const int64_t ms : {10, 19, 21}) EXPECT_FALSE(middle.Seen(T(ms))) << ms;
}

// A long history: its blocks 64 to a 2 MiB piece, shared with whatever else takes from such
// pieces. 200 blocks cross from one piece into the next three or four times; every entry stays
// where it was put, the sorted list that begins late shares the blocks of the list of all, and
// the memory counts the blocks, not the rest of the pieces they are part of.
TEST(TimestampHistory, ALongHistoryKeepsEveryEntryAcrossItsPieces) {
  constexpr size_t kBlock = TTimestampHistory::kBlockEntries;
  constexpr size_t kBlockBytes = kBlock * sizeof(TDateTime);
  constexpr size_t kBlocks = 200;
  TTimestampHistory history;
  for (size_t n = 0; n < kBlocks * kBlock; ++n)
    history.Record(T(2 * static_cast<int64_t>(n)), true);
  EXPECT_GE(history.MemoryBytes(), kBlocks * kBlockBytes);
  EXPECT_LT(history.MemoryBytes(), kBlocks * kBlockBytes + 8192);
  // An odd timestamp, out of order, gives the sorted list a life of its own and goes to its
  // set; it and a clock one begin block 201 of the list of all.
  history.Record(T(1), true);
  history.Record(T(3), false);
  EXPECT_GE(history.MemoryBytes(), (kBlocks + 1) * kBlockBytes);
  EXPECT_LT(history.MemoryBytes(), (kBlocks + 1) * kBlockBytes + 8192);

  for (const size_t block :
       {size_t{0}, size_t{7}, size_t{8}, size_t{71}, size_t{72}, size_t{199}}) {
    SCOPED_TRACE(block);
    for (const size_t n : {block * kBlock, block * kBlock + kBlock - 1}) {
      EXPECT_EQ(history.At(n), T(2 * static_cast<int64_t>(n)));
      EXPECT_TRUE(history.Seen(T(2 * static_cast<int64_t>(n))));
      if (n != 0) {
        EXPECT_FALSE(history.Seen(T(2 * static_cast<int64_t>(n) + 1)));
      }
    }
  }
  EXPECT_TRUE(history.Seen(T(1)));
  EXPECT_FALSE(history.Seen(T(3)));
  EXPECT_EQ(history.At(kBlocks * kBlock), T(1));
  EXPECT_EQ(history.At(kBlocks * kBlock + 1), T(3));

  // Cleared, it gives its pieces back and starts again with a block of its own.
  history.Clear();
  history.Record(T(4), true);
  EXPECT_TRUE(history.Seen(T(4)));
  EXPECT_FALSE(history.Seen(T(0)));
  EXPECT_LT(history.MemoryBytes(), kBlockBytes + 1024);
}

}  // namespace
