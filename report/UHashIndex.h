#pragma once
// A map from 64-bit hashes to 64-bit values in one flat array: no allocation per entry, one
// look at memory for most finds, so a table of hundreds of thousands of entries costs little
// more per operation than a small one. The keys are hashes already; telling apart two things
// whose hashes meet is the caller's business. Standard library only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/LargeMemory.h"

class THashIndex {
 public:
  // The value held for Key, or nullptr; valid until the next Insert or Erase.
  uint64_t* Find(uint64_t Key);
  // Holds Value for Key, replacing what was held for it.
  void Insert(uint64_t Key, uint64_t Value);
  // Asks for the memory where Key would be looked for, so that a Find or Insert of it soon
  // after does not wait for it; several asked for together arrive together.
  void Prefetch(uint64_t Key) const;
  // Drops Key; nothing when it is not held.
  void Erase(uint64_t Key);
  // Drops every entry whose value is below Floor, in one pass through the table in order.
  void EraseValuesBelow(uint64_t Floor);
  void Clear();

  size_t Size() const { return FSize; }
  // The bytes the table holds on the heap.
  size_t MemoryBytes() const { return FSlots.capacity() * sizeof(TSlot); }

 private:
  struct TSlot {
    uint64_t Key;  // kEmpty for a free slot
    uint64_t Value;
  };
  static constexpr uint64_t kEmpty = 0;

  size_t Home(uint64_t Key) const;
  // The slot holding Key, or the free slot where the search for it ended.
  size_t Probe(uint64_t Key) const;
  // Frees slot Gap, which is taken, keeping every other key findable.
  void EraseAt(size_t Gap);
  void Grow();

  // A power of two long, at most half full. A large table is written all over as soon as it
  // is made: from memory the system may back with huge pages it costs a page fault for every
  // 2 MiB rather than every 4 KiB.
  std::vector<TSlot, TRoomAllocator<TSlot>> FSlots;
  size_t FSize = 0;
  bool FHasEmptyKey = false;  // whether key 0, which marks a free slot, is held: in FEmptyValue
  uint64_t FEmptyValue = 0;
};
