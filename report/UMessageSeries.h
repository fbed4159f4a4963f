#pragma once
// Messages over time by type: counts in buckets of one second, made wider (doubled, two
// neighbours merged) whenever the trace spans more than MaxBuckets of them, so memory stays
// bounded however long the trace is. Standard library only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "platform/DateTime.h"

class TMessageSeries {
 public:
  static constexpr int64_t kSecond = 1000;
  static constexpr size_t kDefaultMaxBuckets = 3600;

  // MaxBuckets of 2 or more.
  explicit TMessageSeries(size_t MaxBuckets = kDefaultMaxBuckets);

  // One message of Type (the caller's number for it, from 0) at Time, in any order of time.
  void Add(TDateTime Time, int Type);

  // Each bucket: the count of each type that occurs in it, by type number, ascending.
  using TBucket = std::vector<std::pair<int, int64_t>>;

  bool Empty() const { return FBuckets.empty(); }
  // Where the first bucket begins (a multiple of Width since the zero date-time) and how many
  // milliseconds each bucket spans: one second, or one second times a power of two.
  TDateTime Start() const { return FStart; }
  int64_t Width() const { return FWidth; }
  const std::deque<TBucket>& Buckets() const { return FBuckets; }

 private:
  // Merges neighbours until the buckets are twice as wide.
  void Coarsen();

  size_t FMaxBuckets;
  TDateTime FStart{};
  int64_t FWidth = kSecond;
  std::deque<TBucket> FBuckets;
};
