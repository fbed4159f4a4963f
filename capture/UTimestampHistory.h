#pragma once
// The timestamps a capture has recorded, in the order recorded, and the check whether one was
// recorded before: the only identity a traced message has. Standard library only.
//
// The check costs the same however long the history: a trace's timestamps nearly always come
// in ascending order, and a timestamp past the newest needs no look at all. Those kept in
// ascending order form a sorted list beside the ordered one; only those that came out of order
// go to a hash set. The sorted list is kept in blocks of kBlockEntries, so that recording
// costs the same with ten timestamps held or ten million: no block is ever copied to a bigger
// one. An entry costs 16 bytes (and the ordered list's spare room), one out of order some 40
// more.

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/DateTime.h"

class TTimestampHistory {
 public:
  // Entries per block of the sorted list.
  static constexpr size_t kBlockEntries = 4096;

  // Whether Stamp was recorded as an identity.
  bool Seen(TDateTime Stamp) const;
  // Records Stamp, not yet Seen. Identity false for a timestamp that identifies nothing (the
  // clock's): it is counted and listed, never Seen.
  void Record(TDateTime Stamp, bool Identity);
  // Forgets every timestamp; the sorted list's blocks are given back.
  void Clear();

  // Every timestamp recorded, in order.
  const std::vector<TDateTime>& All() const { return FAll; }
  // The bytes the history holds on the heap, spare room included; the hash set's nodes
  // estimated.
  size_t MemoryBytes() const;

 private:
  std::vector<TDateTime> FAll;
  // The identities that came in ascending order: sorted, FAscending of them in blocks of
  // kBlockEntries, the last block filled up to where the count says; FNewest the last.
  std::vector<std::unique_ptr<TDateTime[]>> FBlocks;
  size_t FAscending = 0;
  TDateTime FNewest{};
  // The identities that came out of order: each below the newest ascending one.
  std::unordered_set<TDateTime> FOthers;
};
