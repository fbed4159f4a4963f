// A timestamp above the newest ascending one cannot be in the out-of-order set either: every
// member went in below the newest of its time, and the newest only grows.
//
// The lists are lists of fixed blocks rather than vectors: a vector that grows copies
// everything it holds into a block twice as big, which at ten million entries is a copy of
// 80 MB into fresh memory in the middle of one record, and every fresh page costs a fault.
// Blocks are found by a binary search on their first entries, then the entry by one within
// the block. A long trace's blocks come from large pieces of memory, whose pages the system
// may make huge: a history of millions of entries then costs a few page faults rather than
// one for every 512 entries, which is most of what recording costs where faults are dear.
// A short history keeps to blocks of its own, so that it holds no more than it uses.

#include "capture/UTimestampHistory.h"

#include <algorithm>

#include "platform/LargeMemory.h"

namespace {

bool Earlier(const TDateTime& A, const TDateTime& B) {
  return A.Ms < B.Ms;
}

}  // namespace

std::shared_ptr<TDateTime[]> TTimestampHistory::TPieces::Take() {
  if (Given++ < kSmallBlocks) return std::make_shared_for_overwrite<TDateTime[]>(kBlockEntries);
  constexpr size_t kBlockBytes = kBlockEntries * sizeof(TDateTime);
  static_assert(kLargePiece % kBlockBytes == 0, "a piece holds whole blocks");
  if (!Piece || Taken == kLargePiece) {
    Piece = AllocateLargePiece();
    Taken = 0;
  }
  // The block shares the ownership of its piece. Its entries are written before they are read.
  auto* const block = reinterpret_cast<TDateTime*>(Piece.get() + Taken);
  Taken += kBlockBytes;
  return std::shared_ptr<TDateTime[]>(Piece, block);
}

void TTimestampHistory::TBlocks::Append(TDateTime Stamp, TPieces& Pieces) {
  const size_t at = Count % kBlockEntries;
  if (at == 0) Blocks.push_back(Pieces.Take());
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
  FAll.Append(Stamp, FPieces);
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
    for (size_t i = FAscending.Count; i < before; ++i) FAscending.Append(At(i), FPieces);
  }
  if (!Identity) return;
  if (FAscending.Count == 0 || Earlier(FNewest, Stamp)) {
    FAscending.Append(Stamp, FPieces);
    FNewest = Stamp;
  } else {
    FOthers.insert(Stamp);
  }
}

void TTimestampHistory::Clear() {
  FAll = {};
  FAscending = {};
  FPieces = {};
  FAllAscending = true;
  FOthers.clear();
}

size_t TTimestampHistory::MemoryBytes() const {
  // A node of the set holds the value and the next pointer, and the hash is not cached for an
  // integer key; each bucket is a pointer.
  constexpr size_t kNode = sizeof(TDateTime) + sizeof(void*);
  constexpr size_t kBlock = kBlockEntries * sizeof(TDateTime);
  size_t bytes = FAll.Blocks.size() * kBlock;
  for (const auto& block : FAscending.Blocks)
    if (block.use_count() == 1) bytes += kBlock;
  // The rest of the piece blocks are taken from, not yet given out.
  if (FPieces.Piece) bytes += kLargePiece - FPieces.Taken;
  return bytes + (FAll.Blocks.capacity() + FAscending.Blocks.capacity()) * sizeof(FAll.Blocks[0]) +
         FOthers.size() * kNode + FOthers.bucket_count() * sizeof(void*);
}
