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

}  // namespace
