// Open addressing with linear probing. The slot count is a power of two and the table grows
// before it is half full, so a run of taken slots stays short. Erasing moves later members of
// the run back into the gap (backward shift) instead of leaving a marker, so a table where
// keys come and go for ever never fills with markers and never needs rebuilding. Key 0 marks
// a free slot, so it is held beside the array.

#include "report/UHashIndex.h"

namespace {

constexpr size_t kFirstSlots = 16;

}  // namespace

size_t THashIndex::Home(uint64_t Key) const {
  // The keys are hashes, but not all are strong in their low bits: mix before taking them.
  Key ^= Key >> 32;
  Key *= 0x9E3779B97F4A7C15ull;
  Key ^= Key >> 29;
  return static_cast<size_t>(Key) & (FSlots.size() - 1);
}

size_t THashIndex::Probe(uint64_t Key) const {
  const size_t mask = FSlots.size() - 1;
  size_t at = Home(Key);
  while (FSlots[at].Key != kEmpty && FSlots[at].Key != Key) at = (at + 1) & mask;
  return at;
}

uint64_t* THashIndex::Find(uint64_t Key) {
  if (Key == kEmpty) return FHasEmptyKey ? &FEmptyValue : nullptr;
  if (FSlots.empty()) return nullptr;
  TSlot& slot = FSlots[Probe(Key)];
  return slot.Key == Key ? &slot.Value : nullptr;
}

void THashIndex::Prefetch(uint64_t Key) const {
  if (!FSlots.empty()) __builtin_prefetch(&FSlots[Home(Key)]);
}

void THashIndex::Insert(uint64_t Key, uint64_t Value) {
  if (Key == kEmpty) {
    FSize += FHasEmptyKey ? 0 : 1;
    FHasEmptyKey = true;
    FEmptyValue = Value;
    return;
  }
  if ((FSize + 1) * 2 > FSlots.size()) Grow();
  TSlot& slot = FSlots[Probe(Key)];
  if (slot.Key == kEmpty) ++FSize;
  slot = {Key, Value};
}

void THashIndex::Erase(uint64_t Key) {
  if (Key == kEmpty) {
    FSize -= FHasEmptyKey ? 1 : 0;
    FHasEmptyKey = false;
    return;
  }
  if (FSlots.empty()) return;
  const size_t at = Probe(Key);
  if (FSlots[at].Key != kEmpty) EraseAt(at);
}

void THashIndex::EraseAt(size_t Gap) {
  const size_t mask = FSlots.size() - 1;
  size_t gap = Gap;
  --FSize;
  // A later member of the run may fill the gap when its home is not within (gap, it]: its
  // search passes the gap on the way, so it is found there after the move.
  for (size_t at = (gap + 1) & mask; FSlots[at].Key != kEmpty; at = (at + 1) & mask) {
    const size_t home = Home(FSlots[at].Key);
    if (((at - home) & mask) >= ((at - gap) & mask)) {
      FSlots[gap] = FSlots[at];
      gap = at;
    }
  }
  FSlots[gap].Key = kEmpty;
}

void THashIndex::EraseValuesBelow(uint64_t Floor) {
  if (FHasEmptyKey && FEmptyValue < Floor) Erase(kEmpty);
  // EraseAt only moves keys backwards into the freed slot, so what has not been looked at yet
  // stays at or after the slot at hand, which is looked at again. Near the end a run may wrap
  // and bring keys from the start, already kept, to the end: they are only looked at twice.
  for (size_t at = 0; at < FSlots.size();) {
    if (FSlots[at].Key != kEmpty && FSlots[at].Value < Floor)
      EraseAt(at);
    else
      ++at;
  }
}

void THashIndex::Clear() {
  FSlots.clear();
  FSize = 0;
  FHasEmptyKey = false;
}

void THashIndex::Grow() {
  decltype(FSlots) old(FSlots.empty() ? kFirstSlots : FSlots.size() * 2, TSlot{kEmpty, 0});
  old.swap(FSlots);
  for (const TSlot& slot : old)
    if (slot.Key != kEmpty) FSlots[Probe(slot.Key)] = slot;
}
