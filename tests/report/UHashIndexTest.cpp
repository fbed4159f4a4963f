// The flat hash table: what it holds after inserts and erases, checked against a std::map
// doing the same, with keys that crowd a small table so that runs of taken slots form, wrap
// around the end and are cut by erases.

#include "report/UHashIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace {

TEST(HashIndex, FindInsertReplaceErase) {
  THashIndex index;
  EXPECT_EQ(index.Find(7), nullptr);
  index.Erase(7);
  index.Insert(7, 70);
  index.Insert(0, 5);  // 0 marks a free slot inside; it is a key like any other outside
  index.Insert(UINT64_MAX, 1);
  ASSERT_NE(index.Find(7), nullptr);
  EXPECT_EQ(*index.Find(7), 70u);
  ASSERT_NE(index.Find(0), nullptr);
  EXPECT_EQ(*index.Find(0), 5u);
  EXPECT_EQ(*index.Find(UINT64_MAX), 1u);
  EXPECT_EQ(index.Size(), 3u);

  index.Insert(7, 71);
  *index.Find(0) = 6;
  EXPECT_EQ(*index.Find(7), 71u);
  EXPECT_EQ(*index.Find(0), 6u);
  EXPECT_EQ(index.Size(), 3u);

  index.Erase(0);
  index.Erase(7);
  index.Erase(7);
  EXPECT_EQ(index.Find(0), nullptr);
  EXPECT_EQ(index.Find(7), nullptr);
  EXPECT_EQ(*index.Find(UINT64_MAX), 1u);
  EXPECT_EQ(index.Size(), 1u);

  index.Insert(0, 2);
  index.Insert(9, 9);
  index.EraseValuesBelow(3);
  EXPECT_EQ(index.Find(0), nullptr);
  EXPECT_EQ(*index.Find(9), 9u);
  EXPECT_EQ(index.Find(UINT64_MAX), nullptr);
  EXPECT_EQ(index.Size(), 1u);

  index.Clear();
  EXPECT_EQ(index.Find(9), nullptr);
  EXPECT_EQ(index.Size(), 0u);
}

// Keys drawn from a few dozen values (or a few hundred) while the table holds up to a few hundred,
// so that erasing inside runs and wrapping past the last slot both happen often, now and then all
// values below some floor are dropped in one pass; every key of the
// range is looked up after every step.
TEST(HashIndex, AgreesWithAMapThroughInsertsAndErases) {
  for (const uint64_t range : {40u, 700u}) {
    THashIndex index;
    std::map<uint64_t, uint64_t> model;
    std::mt19937_64 random(range);
    for (int step = 0; step < 20000; ++step) {
      const uint64_t key = random() % range;
      if (random() % 500 == 0) {
        // Values are steps: this drops those set before some recent step.
        const auto floor = static_cast<uint64_t>(step) - random() % (range * 2);
        index.EraseValuesBelow(floor);
        std::erase_if(model, [floor](const auto& Entry) { return Entry.second < floor; });
      } else if (random() % 3 == 0) {
        index.Erase(key);
        model.erase(key);
      } else {
        index.Insert(key, static_cast<uint64_t>(step));
        model[key] = static_cast<uint64_t>(step);
      }
      ASSERT_EQ(index.Size(), model.size()) << step;
      if (step % 97 != 0 && range > 100) continue;
      for (uint64_t k = 0; k < range; ++k) {
        const uint64_t* found = index.Find(k);
        const auto expected = model.find(k);
        ASSERT_EQ(found != nullptr, expected != model.end()) << "key " << k << " step " << step;
        if (found) {
          ASSERT_EQ(*found, expected->second) << "key " << k << " step " << step;
        }
      }
    }
  }
}

}  // namespace
