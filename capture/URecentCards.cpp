// Every record is looked through for every number remembered, so the numbers are found by
// hashing rather than one by one, and without looking at every place of a run. A number is
// indexed by keys of 8 digits taken at its end (kKeys of them, each one digit further from
// its end than the last), where the numbers of one issuer, which share their first digits,
// differ. A number of 13 digits or more, wherever it occurs in a run, ends with one of its
// keys at one of every kKeys places, so a run is looked up there only; each look is one load
// of 8 bytes, one multiplication and mostly one free slot of the index. Where a key is held,
// the number it comes from is compared with the run at the place that key puts it. The
// numbers found in a run are then put in the order promised, shorter first, then by place.
//
// Distinct numbers are indexed once, with a count of the records that hold them: a card that
// every request and its answer carry takes one set of keys. A number's digits are read from
// the newest record that holds it, which is the last of them to leave the ring. The index,
// the ring and the table of numbers are allocated once.

#include "capture/URecentCards.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardNumberSet.h"
#include "masking/UDigitRuns.h"

namespace {

constexpr int kIndexBits = 13;
constexpr size_t kIndexSlots = size_t{1} << kIndexBits;
constexpr size_t kIndexMask = kIndexSlots - 1;

// The key of the 8 digits from Digits: its bytes as they lie, whatever the machine's order.
uint64_t KeyAt(const char* Digits) {
  uint64_t key;
  std::memcpy(&key, Digits, sizeof key);
  return key;
}

// An odd multiplier carries every byte of a key into the top bits. The tag is the top half,
// and the home its top bits: a slot's home is known without its key, to move it.
uint32_t TagOf(uint64_t Key) {
  return static_cast<uint32_t>((Key * 0x9E3779B97F4A7C15ULL) >> 32);
}

size_t Home(uint32_t Tag) {
  return Tag >> (32 - kIndexBits);
}

// Where key K of Number begins: K digits before its last 8.
const char* KeyOf(const std::string& Number, size_t K) {
  return Number.data() + Number.size() - sizeof(uint64_t) - K;
}

}  // namespace

TRecentCards::TRecentCards() : FIndex(kIndexSlots), FFilter(size_t{1} << kFilterBits) {
  static_assert(kIndexSlots >= 4 * kKeys * kRecords, "the index stays a quarter full");
  static_assert(kKeyDigits == sizeof(uint64_t), "a key is one load");
  static_assert(kKeys * kRecords <= UINT16_MAX, "a filter count never overflows");
  FRecent.reserve(kRecords);
  FNumberOf.reserve(kRecords);
  FNumbers.reserve(kRecords);
  FFree.reserve(kRecords);
  FHits.reserve(64);
  FFound.reserve(64);
}

void TRecentCards::Add(size_t Entry) {
  const std::string& number = FRecent[Entry];
  // Held already: the number's first key leads to it.
  const uint32_t first = TagOf(KeyAt(KeyOf(number, 0)));
  size_t i = Home(first);
  for (; FIndex[i].Ref != 0; i = (i + 1) & kIndexMask) {
    if (FIndex[i].Tag != first || FIndex[i].Ref % kKeys != 0) continue;
    TNumber& held = FNumbers[FIndex[i].Ref / kKeys - 1];
    if (FRecent[held.Newest] != number) continue;
    ++held.Count;
    held.Newest = static_cast<uint32_t>(Entry);
    FNumberOf[Entry] = FIndex[i].Ref / kKeys;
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
  FNumbers[place] = {static_cast<uint32_t>(Entry), 1};
  FNumberOf[Entry] = place + 1;
  for (size_t k = 0; k < kKeys; ++k) {
    const uint32_t tag = TagOf(KeyAt(KeyOf(number, k)));
    size_t j = Home(tag);
    while (FIndex[j].Ref != 0) j = (j + 1) & kIndexMask;
    FIndex[j] = {tag, static_cast<uint32_t>((place + 1) * kKeys + k)};
    ++FFilter[FilterOf(tag)];
  }
}

void TRecentCards::Remove(size_t Entry) {
  const uint32_t number = FNumberOf[Entry];
  FNumberOf[Entry] = 0;
  if (--FNumbers[number - 1].Count != 0) return;
  for (size_t k = 0; k < kKeys; ++k)
    Unindex(static_cast<uint32_t>(number * kKeys + k), TagOf(KeyAt(KeyOf(FRecent[Entry], k))));
  FFree.push_back(number - 1);
}

void TRecentCards::Unindex(uint32_t Ref, uint32_t Tag) {
  --FFilter[FilterOf(Tag)];
  size_t gap = Home(Tag);
  while (FIndex[gap].Ref != Ref) gap = (gap + 1) & kIndexMask;
  // A slot after the gap, up to the next free one, that would no longer be reached from its
  // home moves back into the gap, so that no look stops early there.
  for (size_t j = (gap + 1) & kIndexMask; FIndex[j].Ref != 0; j = (j + 1) & kIndexMask) {
    const TSlot slot = FIndex[j];
    const size_t home = Home(slot.Tag);
    // Its home lies after the gap, up to j, going round: it is reached without the gap.
    const bool reached = gap < j ? (home > gap && home <= j) : (home > gap || home <= j);
    if (reached) continue;
    FIndex[gap] = slot;
    gap = j;
  }
  FIndex[gap] = {};
}

void TRecentCards::FindIn(std::string_view Run, std::vector<std::string>& Found) {
  const TSlot* const index = FIndex.data();
  const uint16_t* const filter = FFilter.data();
  const char* const digits = Run.data();
  FHits.clear();
  // The last place looked up is the last at which a key of a number that fits may lie.
  // No key of a number that fits lies before the first place looked up.
  for (size_t at = kShortest - kKeyDigits - (kKeys - 1); at + kKeyDigits <= Run.size();
       at += kKeys) {
    const uint32_t tag = TagOf(KeyAt(digits + at));
    if (filter[FilterOf(tag)] == 0) continue;
    for (size_t i = Home(tag); index[i].Ref != 0; i = (i + 1) & kIndexMask) {
      if (index[i].Tag != tag) continue;
      const size_t offset = index[i].Ref % kKeys;
      const uint32_t held = index[i].Ref / kKeys;
      const std::string& number = FRecent[FNumbers[held - 1].Newest];
      // The key ends offset digits before the number's end.
      const size_t end = at + kKeyDigits + offset;
      if (end < number.size() || end > Run.size() ||
          Run.compare(end - number.size(), number.size(), number) != 0)
        continue;
      FHits.push_back(
          {static_cast<uint32_t>(number.size()), static_cast<uint32_t>(end - number.size()), held});
    }
  }
  if (FHits.empty()) return;
  // Each place of a number in the run is found from one place looked up, so once.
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
  Keep(CardOf(Record));
  // With no number held there is nothing to find, and no need to look.
  if (HoldsNone()) return {};
  FRuns.clear();
  AddRuns(Record, FRuns);
  return Find(FRuns);
}

void TRecentCards::Survey(const TRecordEvent& Record, TSurvey& Out) {
  Out.Card = CardOf(Record);
  Out.Runs.clear();
  AddRuns(Record, Out.Runs);
}

std::vector<std::string> TRecentCards::Apply(const TSurvey& Survey) {
  Keep(Survey.Card);
  return Find(Survey.Runs);
}

std::string_view TRecentCards::CardOf(const TRecordEvent& Record) {
  std::string_view card;
  if (Record.Message && Record.Message->HasBit(2)) card = Record.Message->GetBit(2);
  if (!TCardNumberSet::IsCardNumber(card)) card = {};
  return card;
}

void TRecentCards::Keep(std::string_view Card) {
  // The slot of the oldest number is taken for the newest, keeping its room.
  size_t entry;
  if (FRecent.size() < kRecords) {
    entry = FRecent.size();
    FRecent.emplace_back();
    FNumberOf.push_back(0);
  } else {
    entry = FOldest;
    if (FNumberOf[entry] != 0) Remove(entry);
    if (++FOldest == kRecords) FOldest = 0;
  }
  // Copied in place when the length is the same, as it mostly is: cheaper than assign.
  std::string& number = FRecent[entry];
  if (number.size() != Card.size()) number.resize(Card.size());
  if (!Card.empty()) std::memcpy(number.data(), Card.data(), Card.size());
  if (!Card.empty()) Add(entry);
}

void TRecentCards::AddRuns(const TRecordEvent& Record, std::vector<std::string_view>& Runs) {
  // Only what a record shows and may hold a card number is looked at. Of a parsed message
  // that is its values, not Data, and not bit 2, whose own rule hides it: the record's own
  // card number, found there every time, would only make every sink look for it again. The
  // message type is too short to hold one, and a bitmap that happens to spell one is none.
  const auto look = [&Runs](std::string_view Text) {
    if (Text.size() < kShortest) return;
    ForEachDigitRun(Text, kShortest,
                    [&Runs](size_t, std::string_view Run) { Runs.push_back(Run); });
  };
  look(Record.Source);
  look(Record.Destination);
  if (Record.Message) {
    Record.Message->ForEachBitOfAtLeast(kShortest, [&](int Bit, std::string_view Value) {
      if (Bit >= 3) look(Value);
    });
  } else {
    look(Record.Error);
    look(Record.Data);
  }
}

std::vector<std::string> TRecentCards::Find(const std::vector<std::string_view>& Runs) {
  if (HoldsNone()) return {};
  std::vector<std::string> found;
  FFound.clear();
  for (const std::string_view run : Runs) FindIn(run, found);
  return found;
}
