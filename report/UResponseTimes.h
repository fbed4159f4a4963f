#pragma once
// Response times in milliseconds, kept as a histogram whose buckets are at most 1% of their
// value wide: exact up to 127 ms, then 128 buckets per power of two. Memory grows with the
// logarithm of the longest time, never with the number of times. Standard library only.

#include <cstdint>
#include <vector>

class TResponseTimes {
 public:
  // Times below 0 are not response times; the caller leaves them out.
  void Add(int64_t Ms);
  void Merge(const TResponseTimes& Other);

  int64_t Count() const { return FCount; }
  // The longest time added, exact; 0 when none was.
  int64_t Max() const { return FMax; }
  // The nearest-rank percentile (Percent of 0 to 100): the smallest time that at least
  // Percent % of the times are at or below, to the bucket's precision (the bucket's lowest
  // time, but never below the shortest time added nor above the longest, which are exact).
  // 0 when nothing was added.
  int64_t Percentile(int Percent) const;

  // One bucket that holds times: the lowest time it takes, one past its highest, how many.
  struct TBucket {
    int64_t From;
    int64_t To;
    int64_t Count;
  };
  // The buckets that hold times, in ascending order.
  std::vector<TBucket> Buckets() const;

 private:
  std::vector<int64_t> FCounts;  // by bucket index
  int64_t FCount = 0;
  int64_t FMin = 0;
  int64_t FMax = 0;
};
