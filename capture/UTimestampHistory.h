#pragma once
// The timestamps a capture has recorded, in the order recorded, and the check whether one was
// recorded before: the only identity a traced message has. Standard library only.
//
// The check costs the same however long the history: a trace's timestamps nearly always come
// in ascending order, and a timestamp past the newest needs no look at all. Those kept in
// ascending order form a sorted list; only those that came out of order go to a hash set.
// While every timestamp recorded is an identity later than the one before, as in a whole
// well-formed trace, the list of all of them is that sorted list, so an entry costs 8 bytes.
// From the first that is not, the sorted list goes on beside it and an entry costs 16, one out
// of order some 40 more. Both lists are kept in blocks of kBlockEntries, so that recording
// costs the same with ten timestamps held or ten million: no block is ever copied to a bigger
// one, and the two lists share the blocks they had in common.

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/DateTime.h"

class TTimestampHistory {
 public:
  // Entries per block of the lists.
  static constexpr size_t kBlockEntries = 4096;

  // Whether Stamp was recorded as an identity.
  bool Seen(TDateTime Stamp) const;
  // Records Stamp, not yet Seen. Identity false for a timestamp that identifies nothing (the
  // clock's): it is counted and listed, never Seen.
  void Record(TDateTime Stamp, bool Identity);
  // Forgets every timestamp; the blocks are given back.
  void Clear();

  // How many timestamps were recorded, and the I-th of them (from 0, I < Count()), in the
  // order recorded.
  size_t Count() const { return FAll.Count; }
  TDateTime At(size_t I) const { return FAll.Blocks[I / kBlockEntries][I % kBlockEntries]; }
  // The bytes the history holds on the heap, spare room included, shared blocks once; the
  // hash set's nodes estimated. The rest of the large piece its newest block is part of is not
  // counted: other tables take from it too (platform/LargeMemory.h).
  size_t MemoryBytes() const;

 private:
  // Timestamps in blocks of kBlockEntries, the last filled up to where Count says. A full
  // block never changes again, so that two lists may share it.
  struct TBlocks {
    std::vector<std::shared_ptr<TDateTime[]>> Blocks;
    size_t Count = 0;

    void Append(TDateTime Stamp);
    // Of a list in ascending order.
    bool Contains(TDateTime Stamp) const;
  };

  TBlocks FAll;
  // Whether every timestamp of FAll is an identity later than the one before: FAll is then
  // its own sorted list, and FAscending and FOthers are empty.
  bool FAllAscending = true;
  // Once FAll is not: the identities that came in ascending order.
  TBlocks FAscending;
  // The newest of the sorted list (FAll or FAscending) while it has any.
  TDateTime FNewest{};
  // The identities that came out of order: each below the newest ascending one.
  std::unordered_set<TDateTime> FOthers;
};
