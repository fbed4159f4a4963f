// A timestamp above the newest ascending one cannot be in the out-of-order set either: every
// member went in below the newest of its time, and the newest only grows.
//
// The sorted list is a list of fixed blocks rather than one vector: a vector that grows copies
// everything it holds into a block twice as big, which at ten million entries is a copy of
// 80 MB into fresh memory in the middle of one record. Blocks are found by a binary search on
// their first entries, then the entry by one within the block.

#include "capture/UTimestampHistory.h"

#include <algorithm>

namespace {

bool Earlier(const TDateTime& A, const TDateTime& B) {
  return A.Ms < B.Ms;
}

}  // namespace

bool TTimestampHistory::Seen(TDateTime Stamp) const {
  if (FAscending == 0 || Earlier(FNewest, Stamp)) return false;
  // The block after the last whose first entry is not after Stamp.
  const auto next = std::partition_point(
      FBlocks.begin(), FBlocks.end(), [&](const auto& Block) { return !Earlier(Stamp, Block[0]); });
  if (next != FBlocks.begin()) {
    const TDateTime* block = std::prev(next)->get();
    const size_t size =
        next == FBlocks.end() ? FAscending - (FBlocks.size() - 1) * kBlockEntries : kBlockEntries;
    if (std::binary_search(block, block + size, Stamp, Earlier)) return true;
  }
  return FOthers.contains(Stamp);
}

void TTimestampHistory::Record(TDateTime Stamp, bool Identity) {
  FAll.push_back(Stamp);
  if (!Identity) return;
  if (FAscending == 0 || Earlier(FNewest, Stamp)) {
    const size_t at = FAscending % kBlockEntries;
    if (at == 0) FBlocks.push_back(std::make_unique_for_overwrite<TDateTime[]>(kBlockEntries));
    FBlocks.back()[at] = Stamp;
    ++FAscending;
    FNewest = Stamp;
  } else {
    FOthers.insert(Stamp);
  }
}

void TTimestampHistory::Clear() {
  FAll.clear();
  FBlocks.clear();
  FAscending = 0;
  FOthers.clear();
}

size_t TTimestampHistory::MemoryBytes() const {
  // A node of the set holds the value and the next pointer, and the hash is not cached for an
  // integer key; each bucket is a pointer.
  constexpr size_t kNode = sizeof(TDateTime) + sizeof(void*);
  return FAll.capacity() * sizeof(TDateTime) + FBlocks.size() * kBlockEntries * sizeof(TDateTime) +
         FBlocks.capacity() * sizeof(FBlocks[0]) + FOthers.size() * kNode +
         FOthers.bucket_count() * sizeof(void*);
}
