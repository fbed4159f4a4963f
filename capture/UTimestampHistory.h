#pragma once
// The timestamps a capture has recorded, in the order recorded, and the check whether one was
// recorded before: the only identity a traced message has. Standard library only.
//
// The check costs the same however long the history: a trace's timestamps nearly always come
// in ascending order, and a timestamp past the newest needs no look at all. Those kept in
// ascending order form a sorted list beside the ordered one; only those that came out of order
// go to a hash set. An entry costs 16 bytes (and the vectors' spare room), one out of order
// some 40 more.

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "platform/DateTime.h"

class TTimestampHistory {
 public:
  // Whether Stamp was recorded as an identity.
  bool Seen(TDateTime Stamp) const;
  // Records Stamp, not yet Seen. Identity false for a timestamp that identifies nothing (the
  // clock's): it is counted and listed, never Seen.
  void Record(TDateTime Stamp, bool Identity);
  void Clear();

  // Every timestamp recorded, in order.
  const std::vector<TDateTime>& All() const { return FAll; }
  // The bytes the history holds on the heap, spare room included; the hash set's nodes
  // estimated.
  size_t MemoryBytes() const;

 private:
  std::vector<TDateTime> FAll;
  // The identities that came in ascending order: sorted, the newest last.
  std::vector<TDateTime> FAscending;
  // The identities that came out of order: each below the newest of FAscending.
  std::unordered_set<TDateTime> FOthers;
};
