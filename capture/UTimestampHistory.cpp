// A timestamp above the newest ascending one cannot be in the out-of-order set either: every
// member went in below the newest of its time, and the newest only grows.
//
// The lists are lists of fixed blocks rather than vectors: a vector that grows copies
// everything it holds into a block twice as big, which at ten million entries is a copy of
// 80 MB into fresh memory in the middle of one record, and every fresh page costs a fault.
// Blocks are found by a binary search on their first entries, then the entry by one within
// the block. The blocks are parts of large pieces of memory, whose pages the system may make
// huge: a history of millions of entries then costs a few page faults rather than one for
// every 512 entries, which is most of what recording costs where faults are dear. A piece is
// shared with the other tables taken from such pieces (the card memory's, in a capture), so a
// short history costs no huge page of its own: its first blocks take the room the card memory
// leaves in the page it has paid for already.

#include "capture/UTimestampHistory.h"

#include <algorithm>

#include "platform/LargeMemory.h"

namespace {

bool Earlier(const TDateTime& A, const TDateTime& B) {
  return A.Ms < B.Ms;
}

// A block of kBlockEntries, sharing the ownership of the piece it is part of. Its entries are
// written before they are read.
std::shared_ptr<TDateTime[]> NewBlock() {
  constexpr size_t kBlockBytes = TTimestampHistory::kBlockEntries * sizeof(TDateTime);
  static_assert(kLargePiece % kBlockBytes == 0, "a piece holds whole blocks");
  static_assert(kLargePartAlign % alignof(TDateTime) == 0, "a part holds timestamps aligned");
  std::shared_ptr<std::byte[]> part = TakeLargePart(kBlockBytes);
  auto* const block = reinterpret_cast<TDateTime*>(part.get());
  return std::shared_ptr<TDateTime[]>(std::move(part), block);
}

}  // namespace

void TTimestampHistory::TBlocks::Append(TDateTime Stamp) {
  const size_t at = Count % kBlockEntries;
  if (at == 0) Blocks.push_back(NewBlock());
  Blocks.back()[at] = Stamp;
  ++Count;
}

bool TTimestampHistory::TBlocks::Contains(TDateTime Stamp) const {
  // The block after the last whose first entry is not after Stamp.
  const auto next = std::partition_point(
      Blocks.begin(), Blocks.end(), [&](const auto& Block) { return !Earlier(Stamp, Block[0]); });
  if (next == Blocks.begin()) return false;
  const TDateTime* block = std::prev(next)->get();
  const size_t size =
      next == Blocks.end() ? Count - (Blocks.size() - 1) * kBlockEntries : kBlockEntries;
  return std::binary_search(block, block + size, Stamp, Earlier);
}

bool TTimestampHistory::Seen(TDateTime Stamp) const {
  const TBlocks& sorted = FAllAscending ? FAll : FAscending;
  if (sorted.Count == 0 || Earlier(FNewest, Stamp)) return false;
  return sorted.Contains(Stamp) || FOthers.contains(Stamp);
}

void TTimestampHistory::Record(TDateTime Stamp, bool Identity) {
  FAll.Append(Stamp);
  if (FAllAscending) {
    if (Identity && (FAll.Count == 1 || Earlier(FNewest, Stamp))) {
      FNewest = Stamp;
      return;
    }
    // Every timestamp before this one is an ascending identity: the sorted list starts as
    // those, sharing FAll's full blocks and copying the few after them.
    FAllAscending = false;
    const size_t before = FAll.Count - 1;
    const size_t shared = before / kBlockEntries;
    FAscending.Blocks.assign(FAll.Blocks.begin(), FAll.Blocks.begin() + shared);
    FAscending.Count = shared * kBlockEntries;
    for (size_t i = FAscending.Count; i < before; ++i) FAscending.Append(At(i));
  }
  if (!Identity) return;
  if (FAscending.Count == 0 || Earlier(FNewest, Stamp)) {
    FAscending.Append(Stamp);
    FNewest = Stamp;
  } else {
    FOthers.insert(Stamp);
  }
}

void TTimestampHistory::Clear() {
  FAll = {};
  FAscending = {};
  FAllAscending = true;
  FOthers.clear();
}

size_t TTimestampHistory::MemoryBytes() const {
  // A node of the set holds the value and the next pointer, and the hash is not cached for an
  // integer key; each bucket is a pointer.
  constexpr size_t kNode = sizeof(TDateTime) + sizeof(void*);
  constexpr size_t kBlock = kBlockEntries * sizeof(TDateTime);
  size_t bytes = FAll.Blocks.size() * kBlock;
  // The sorted list shares a first stretch of blocks with the list of all, where they stand in
  // both; the blocks of a piece share one count of owners, which cannot tell them apart.
  for (size_t i = 0; i < FAscending.Blocks.size(); ++i)
    if (i >= FAll.Blocks.size() || FAscending.Blocks[i].get() != FAll.Blocks[i].get())
      bytes += kBlock;
  return bytes + (FAll.Blocks.capacity() + FAscending.Blocks.capacity()) * sizeof(FAll.Blocks[0]) +
         FOthers.size() * kNode + FOthers.bucket_count() * sizeof(void*);
}
