// Buckets stay aligned to multiples of their width counted from the zero date-time, so two
// neighbours to merge are always the pair that makes one aligned bucket of twice the width; a
// series that starts on an odd bucket first gets an empty one in front. A time before the
// first bucket adds empty buckets in front, one after the last adds them behind; when either
// would pass MaxBuckets the series coarsens first.

#include "report/UMessageSeries.h"

#include <algorithm>

namespace {

// Floor division, as timestamps before the zero date-time are negative.
int64_t FloorDiv(int64_t A, int64_t B) {
  return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0);
}

void AddTo(TMessageSeries::TBucket& Bucket, int Type, int64_t Count) {
  const auto at = std::ranges::lower_bound(Bucket, Type, {}, &std::pair<int, int64_t>::first);
  if (at != Bucket.end() && at->first == Type)
    at->second += Count;
  else
    Bucket.insert(at, {Type, Count});
}

}  // namespace

TMessageSeries::TMessageSeries(size_t MaxBuckets) : FMaxBuckets(std::max<size_t>(MaxBuckets, 2)) {}

void TMessageSeries::Add(TDateTime Time, int Type) {
  for (;;) {
    const int64_t slot = FloorDiv(Time.Ms, FWidth);
    if (FBuckets.empty()) {
      FStart.Ms = slot * FWidth;
      FBuckets.emplace_back();
    }
    const int64_t first = FStart.Ms / FWidth;
    const int64_t last = first + static_cast<int64_t>(FBuckets.size()) - 1;
    const int64_t lo = std::min(first, slot);
    const int64_t hi = std::max(last, slot);
    if (static_cast<size_t>(hi - lo + 1) > FMaxBuckets) {
      Coarsen();
      continue;
    }
    for (int64_t s = slot; s < first; ++s) FBuckets.emplace_front();
    if (slot < first) FStart.Ms = slot * FWidth;
    for (int64_t s = last; s < slot; ++s) FBuckets.emplace_back();
    AddTo(FBuckets[static_cast<size_t>(slot - FStart.Ms / FWidth)], Type, 1);
    return;
  }
}

void TMessageSeries::Coarsen() {
  const int64_t wider = FWidth * 2;
  if (FloorDiv(FStart.Ms, wider) * wider != FStart.Ms) {
    FBuckets.emplace_front();
    FStart.Ms -= FWidth;
  }
  if (FBuckets.size() % 2 != 0) FBuckets.emplace_back();
  std::deque<TBucket> merged;
  for (size_t i = 0; i < FBuckets.size(); i += 2) {
    TBucket bucket = std::move(FBuckets[i]);
    for (const auto& [type, count] : FBuckets[i + 1]) AddTo(bucket, type, count);
    merged.push_back(std::move(bucket));
  }
  FBuckets = std::move(merged);
  FWidth = wider;
}
