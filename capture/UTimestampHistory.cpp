// A timestamp above the newest ascending one cannot be in the out-of-order set either: every
// member went in below the newest of its time, and the newest only grows.

#include "capture/UTimestampHistory.h"

#include <algorithm>

namespace {

bool Earlier(const TDateTime& A, const TDateTime& B) {
  return A.Ms < B.Ms;
}

}  // namespace

bool TTimestampHistory::Seen(TDateTime Stamp) const {
  if (FAscending.empty() || Earlier(FAscending.back(), Stamp)) return false;
  return std::binary_search(FAscending.begin(), FAscending.end(), Stamp, Earlier) ||
         FOthers.contains(Stamp);
}

void TTimestampHistory::Record(TDateTime Stamp, bool Identity) {
  FAll.push_back(Stamp);
  if (!Identity) return;
  if (FAscending.empty() || Earlier(FAscending.back(), Stamp)) {
    FAscending.push_back(Stamp);
  } else {
    FOthers.insert(Stamp);
  }
}

void TTimestampHistory::Clear() {
  FAll.clear();
  FAscending.clear();
  FOthers.clear();
}

size_t TTimestampHistory::MemoryBytes() const {
  // A node of the set holds the value and the next pointer, and the hash is not cached for an
  // integer key; each bucket is a pointer.
  constexpr size_t kNode = sizeof(TDateTime) + sizeof(void*);
  return (FAll.capacity() + FAscending.capacity()) * sizeof(TDateTime) + FOthers.size() * kNode +
         FOthers.bucket_count() * sizeof(void*);
}
