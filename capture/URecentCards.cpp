// Every record is looked through for every number remembered, so the numbers are found by
// hashing rather than one by one. Every number is at least 13 digits long, so each is indexed
// by a hash of its first 13 digits alone: one window of 13 digits is rolled along each run of
// 13 digits or more that the record shows, whatever the lengths held, and each place costs one
// look in the index, which mostly finds a free slot. Only where the index holds numbers
// beginning with the window's hash are their digits compared with the run from there; the
// numbers found in a run are then put in the order promised, shorter first, then by place.
//
// Distinct numbers are indexed once, with a count of the records that hold them: a card that
// every request and its answer carry takes one slot. A number's digits are read from the
// newest record that holds it, which is the last of them to leave the ring. The index, the
// ring and the table of numbers are allocated once; taking a number in and letting the oldest
// go touch a slot or two of the index.

#include "capture/URecentCards.h"

#include <algorithm>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardNumberSet.h"

namespace {

// The index has four times as many slots as numbers can be held.
constexpr int kIndexBits = 12;
constexpr size_t kIndexSlots = size_t{1} << kIndexBits;
static_assert(kIndexSlots >= 4 * TRecentCards::kRecords, "the index stays a quarter full");
constexpr size_t kIndexMask = kIndexSlots - 1;

uint32_t Tag(uint64_t Hash) {
  return static_cast<uint32_t>(Hash);
}

}  // namespace

TRecentCards::TRecentCards() : FIndex(kIndexSlots) {
  FRecent.reserve(kRecords);
  FNumberOf.reserve(kRecords);
  FNumbers.reserve(kRecords);
  FFree.reserve(kRecords);
  FHits.reserve(64);
  FFound.reserve(64);
}

// The last digits of a window move only the low bits of its hash: they are mixed into the
// slot, so that windows told apart by their last digits do not crowd one stretch of slots.
size_t TRecentCards::HomeOf(uint64_t Hash) const {
  Hash ^= Hash >> 31;
  Hash *= 0xBF58476D1CE4E5B9ULL;
  return static_cast<size_t>(Hash >> (64 - kIndexBits));
}

void TRecentCards::Add(size_t Entry) {
  const std::string& number = FRecent[Entry];
  const uint64_t hash = TDigitWindowHash::Of(std::string_view(number).substr(0, kShortest));
  size_t i = HomeOf(hash);
  for (; FIndex[i].Number != 0; i = (i + 1) & kIndexMask) {
    if (FIndex[i].Tag != Tag(hash)) continue;
    TNumber& held = FNumbers[FIndex[i].Number - 1];
    if (FRecent[held.Newest] != number) continue;
    ++held.Count;
    held.Newest = static_cast<uint32_t>(Entry);
    FNumberOf[Entry] = FIndex[i].Number;
    return;
  }
  uint32_t place;
  if (FFree.empty()) {
    place = static_cast<uint32_t>(FNumbers.size());
    FNumbers.emplace_back();
  } else {
    place = FFree.back();
    FFree.pop_back();
  }
  FNumbers[place] = {hash, static_cast<uint32_t>(Entry), 1};
  FIndex[i] = {Tag(hash), place + 1};
  FNumberOf[Entry] = place + 1;
}

void TRecentCards::Remove(size_t Entry) {
  const uint32_t number = FNumberOf[Entry];
  FNumberOf[Entry] = 0;
  if (--FNumbers[number - 1].Count != 0) return;
  FFree.push_back(number - 1);
  size_t gap = HomeOf(FNumbers[number - 1].Hash);
  while (FIndex[gap].Number != number) gap = (gap + 1) & kIndexMask;
  // A slot after the gap, up to the next free one, that would no longer be reached from its
  // home moves back into the gap, so that no look stops early there.
  for (size_t j = (gap + 1) & kIndexMask; FIndex[j].Number != 0; j = (j + 1) & kIndexMask) {
    const size_t home = HomeOf(FNumbers[FIndex[j].Number - 1].Hash);
    // Its home lies after the gap, up to j, going round: it is reached without the gap.
    const bool reached = gap < j ? (home > gap && home <= j) : (home > gap || home <= j);
    if (reached) continue;
    FIndex[gap] = FIndex[j];
    gap = j;
  }
  FIndex[gap] = {};
}

void TRecentCards::FindIn(std::string_view Run, std::vector<std::string>& Found) {
  // Every digit of a long run passes here once: the index and the run are read through plain
  // pointers, so nothing is loaded again for each window.
  const TSlot* const index = FIndex.data();
  const char* const digits = Run.data();
  const size_t last = Run.size() - kShortest;
  FHits.clear();
  uint64_t hash = TDigitWindowHash::Of(Run.substr(0, kShortest));
  for (size_t at = 0;; ++at) {
    for (size_t i = HomeOf(hash); index[i].Number != 0; i = (i + 1) & kIndexMask) {
      if (index[i].Tag != Tag(hash)) continue;
      const std::string& number = FRecent[FNumbers[index[i].Number - 1].Newest];
      if (number.size() > Run.size() - at || Run.compare(at, number.size(), number) != 0) continue;
      FHits.push_back(
          {static_cast<uint32_t>(number.size()), static_cast<uint32_t>(at), index[i].Number});
    }
    if (at == last) break;
    hash = FWindow.Roll(hash, digits[at], digits[at + kShortest]);
  }
  // The hits came by place; two of one length at one place are one number.
  std::sort(FHits.begin(), FHits.end(), [](const THit& A, const THit& B) {
    return A.Length != B.Length ? A.Length < B.Length : A.At < B.At;
  });
  for (const THit& hit : FHits) {
    if (std::find(FFound.begin(), FFound.end(), hit.Number) != FFound.end()) continue;
    FFound.push_back(hit.Number);
    Found.push_back(FRecent[FNumbers[hit.Number - 1].Newest]);
  }
}

std::vector<std::string> TRecentCards::Remember(const TRecordEvent& Record) {
  std::string_view card;
  if (Record.Message && Record.Message->HasBit(2)) card = Record.Message->GetBit(2);
  if (!TCardNumberSet::IsCardNumber(card)) card = {};
  // The slot of the oldest number is taken for the newest, keeping its room.
  size_t entry;
  if (FRecent.size() < kRecords) {
    entry = FRecent.size();
    FRecent.emplace_back();
    FNumberOf.push_back(0);
  } else {
    entry = FOldest;
    if (FNumberOf[entry] != 0) Remove(entry);
    FOldest = (FOldest + 1) % kRecords;
  }
  FRecent[entry].assign(card);
  if (!card.empty()) Add(entry);
  if (FFree.size() == FNumbers.size()) return {};
  // Only what a record shows and may hold a card number is looked at. Of a parsed message
  // that is its values, not Data, and not bit 2, whose own rule hides it: the record's own
  // card number, found there every time, would only make every sink look for it again. The
  // message type is too short to hold one, and a bitmap that happens to spell one is none.
  std::vector<std::string> found;
  FFound.clear();
  const auto look = [&](std::string_view Text) {
    if (Text.size() < kShortest) return;
    ForEachDigitRun(Text, kShortest, [&](size_t, std::string_view Run) { FindIn(Run, found); });
  };
  look(Record.Source);
  look(Record.Destination);
  if (Record.Message) {
    Record.Message->ForEachBit([&](int Bit, std::string_view Value) {
      if (Bit >= 3) look(Value);
    });
  } else {
    look(Record.Error);
    look(Record.Data);
  }
  return found;
}
