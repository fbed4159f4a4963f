// Buckets as in a log-linear histogram: below 128 ms each millisecond is its own bucket (the
// trace's timestamps have no finer grain); from 128 on, each power of two [2^e, 2^(e+1)) is
// cut into 128 equal buckets, so a bucket is 2^(e-7) wide, which is at most 1/128 of any time
// in it. Percentiles then come out within 1% of the exact value.

#include "report/UResponseTimes.h"

#include <algorithm>
#include <bit>

namespace {

constexpr int kSubBits = 7;
constexpr int64_t kSub = int64_t{1} << kSubBits;  // 128

size_t IndexOf(int64_t Ms) {
  if (Ms < kSub) return static_cast<size_t>(Ms);
  const int exponent = std::bit_width(static_cast<uint64_t>(Ms)) - 1;  // >= 7
  const int shift = exponent - kSubBits;
  return static_cast<size_t>(kSub * (shift + 1) + ((Ms >> shift) - kSub));
}

int64_t LowestOf(size_t Index) {
  const auto index = static_cast<int64_t>(Index);
  if (index < kSub) return index;
  const int64_t shift = index / kSub - 1;
  return (kSub + index % kSub) << shift;
}

int64_t WidthOf(size_t Index) {
  const auto index = static_cast<int64_t>(Index);
  if (index < kSub) return 1;
  return int64_t{1} << (index / kSub - 1);
}

}  // namespace

void TResponseTimes::Add(int64_t Ms) {
  if (Ms < 0) return;
  const size_t index = IndexOf(Ms);
  if (index >= FCounts.size()) FCounts.resize(index + 1);
  ++FCounts[index];
  FMin = FCount == 0 ? Ms : std::min(FMin, Ms);
  ++FCount;
  FMax = std::max(FMax, Ms);
}

void TResponseTimes::Merge(const TResponseTimes& Other) {
  if (Other.FCounts.size() > FCounts.size()) FCounts.resize(Other.FCounts.size());
  for (size_t i = 0; i < Other.FCounts.size(); ++i) FCounts[i] += Other.FCounts[i];
  if (Other.FCount != 0) FMin = FCount == 0 ? Other.FMin : std::min(FMin, Other.FMin);
  FCount += Other.FCount;
  FMax = std::max(FMax, Other.FMax);
}

int64_t TResponseTimes::Percentile(int Percent) const {
  if (FCount == 0) return 0;
  // Nearest rank: the ceil(p/100 * n)-th time, at least the first.
  const int64_t rank = std::clamp<int64_t>((Percent * FCount + 99) / 100, 1, FCount);
  int64_t seen = 0;
  for (size_t i = 0; i < FCounts.size(); ++i) {
    seen += FCounts[i];
    if (seen >= rank) return std::clamp(LowestOf(i), FMin, FMax);
  }
  return FMax;
}

std::vector<TResponseTimes::TBucket> TResponseTimes::Buckets() const {
  std::vector<TBucket> buckets;
  for (size_t i = 0; i < FCounts.size(); ++i)
    if (FCounts[i] != 0) buckets.push_back({LowestOf(i), LowestOf(i) + WidthOf(i), FCounts[i]});
  return buckets;
}
