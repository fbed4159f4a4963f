// Every record is looked through for every number remembered, so the numbers are found by
// hashing rather than one by one: a polynomial hash over a window of each length held is
// rolled along every long run of digits the record shows, one multiplication and two
// additions a digit, and each window costs one look in the index. The index and the ring are
// allocated once; taking a number in and letting the oldest go touch a slot or two of it.

#include "capture/URecentCards.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardNumberSet.h"

namespace {

// The shortest card number TCardNumberSet takes.
constexpr size_t kShortestCardNumber = 13;

// The index has four times as many slots as numbers can be held.
constexpr int kIndexBits = 12;
constexpr size_t kIndexSlots = size_t{1} << kIndexBits;
static_assert(kIndexSlots >= 4 * TRecentCards::kRecords, "the index stays a quarter full");
constexpr size_t kIndexMask = kIndexSlots - 1;

// Any odd multiplier spreads the windows; this one is the 64-bit golden ratio.
constexpr uint64_t kBase = 0x9E3779B97F4A7C15ULL;

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// Digits enter the hash as 1 to 10, so that a leading zero still moves it.
uint64_t DigitValue(char C) {
  return static_cast<uint64_t>(C - '0') + 1;
}

uint64_t HashOf(std::string_view Digits) {
  uint64_t h = 0;
  for (const char c : Digits) h = h * kBase + DigitValue(c);
  return h;
}

// The last digits of a number move only the low bits of its hash: they are mixed into the
// slot, so that numbers told apart by their last digits do not crowd one stretch of slots.
size_t Home(uint64_t Hash) {
  Hash ^= Hash >> 31;
  Hash *= 0xBF58476D1CE4E5B9ULL;
  return static_cast<size_t>(Hash >> (64 - kIndexBits));
}

uint32_t Tag(uint64_t Hash) {
  return static_cast<uint32_t>(Hash);
}

// Whether Text holds a run of digits long enough to be or hold a card number: most texts do
// not, and this is cheaper than looking for each length the memory holds. A run that could
// start at From must cover its next kShortestCardNumber bytes; looking at them from the last
// one back, the first that is no digit moves From past it, so most bytes are never looked at.
bool HasCardLengthRun(std::string_view Text) {
  size_t from = 0;
  while (from + kShortestCardNumber <= Text.size()) {
    size_t k = from + kShortestCardNumber;
    while (k > from && IsDigit(Text[k - 1])) --k;
    if (k == from) return true;
    from = k;
  }
  return false;
}

}  // namespace

TRecentCards::TRecentCards() : FIndex(kIndexSlots) {
  FRecent.reserve(kRecords);
  FHashes.reserve(kRecords);
}

void TRecentCards::Add(size_t Entry) {
  const std::string& number = FRecent[Entry];
  const uint64_t hash = HashOf(number);
  FHashes[Entry] = hash;
  size_t i = Home(hash);
  while (FIndex[i].Entry != 0) i = (i + 1) & kIndexMask;
  FIndex[i] = {Tag(hash), static_cast<uint32_t>(Entry + 1)};

  const size_t length = number.size();
  if (FLengthCount.size() <= length) FLengthCount.resize(length + 1, 0);
  if (FLengthCount[length]++ == 0)
    FLengths.insert(std::upper_bound(FLengths.begin(), FLengths.end(), length), length);
  while (FPowers.size() <= length) FPowers.push_back(FPowers.empty() ? 1 : FPowers.back() * kBase);
}

void TRecentCards::Remove(size_t Entry) {
  size_t gap = Home(FHashes[Entry]);
  while (FIndex[gap].Entry != Entry + 1) gap = (gap + 1) & kIndexMask;
  // A slot after the gap, up to the next free one, that would no longer be reached from its
  // home moves back into the gap, so that no look stops early there.
  for (size_t j = (gap + 1) & kIndexMask; FIndex[j].Entry != 0; j = (j + 1) & kIndexMask) {
    const size_t home = Home(FHashes[FIndex[j].Entry - 1]);
    // Its home lies after the gap, up to j, going round: it is reached without the gap.
    const bool reached = gap < j ? (home > gap && home <= j) : (home > gap || home <= j);
    if (reached) continue;
    FIndex[gap] = FIndex[j];
    gap = j;
  }
  FIndex[gap] = {};
  const size_t length = FRecent[Entry].size();
  if (--FLengthCount[length] == 0)
    FLengths.erase(std::lower_bound(FLengths.begin(), FLengths.end(), length));
}

void TRecentCards::FindIn(std::string_view Run, std::vector<std::string>& Found) const {
  // Every digit of a long run passes here once per length held: the index and the run are
  // read through plain pointers, so nothing is loaded again for each window.
  const TSlot* const index = FIndex.data();
  const char* const digits = Run.data();
  for (const size_t length : FLengths) {
    if (length > Run.size()) break;
    const uint64_t power = FPowers[length];
    const size_t last = Run.size() - length;
    uint64_t hash = HashOf(Run.substr(0, length));
    for (size_t at = 0;; ++at) {
      for (size_t i = Home(hash); index[i].Entry != 0; i = (i + 1) & kIndexMask) {
        if (index[i].Tag != Tag(hash)) continue;
        const std::string& number = FRecent[index[i].Entry - 1];
        if (number != Run.substr(at, length)) continue;
        if (std::find(Found.begin(), Found.end(), number) == Found.end()) Found.push_back(number);
        break;
      }
      if (at == last) break;
      hash = hash * kBase + DigitValue(digits[at + length]) - DigitValue(digits[at]) * power;
    }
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
    FHashes.push_back(0);
  } else {
    entry = FOldest;
    if (!FRecent[entry].empty()) Remove(entry);
    FOldest = (FOldest + 1) % kRecords;
  }
  FRecent[entry].assign(card);
  if (!card.empty()) Add(entry);
  if (FLengths.empty()) return {};
  // Only what a record shows and may hold a card number is looked at. Of a parsed message
  // that is its values, not Data, and not bit 2, whose own rule hides it: the record's own
  // card number, found there every time, would only make every sink look for it again. The
  // message type is too short to hold one, and a bitmap that happens to spell one is none.
  FShown.clear();
  const auto look = [this](std::string_view Text) {
    if (HasCardLengthRun(Text)) FShown.push_back(Text);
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
  std::vector<std::string> found;
  for (const std::string_view text : FShown) {
    size_t i = 0;
    while (i < text.size()) {
      if (!IsDigit(text[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && IsDigit(text[end])) ++end;
      if (end - i >= FLengths.front()) FindIn(text.substr(i, end - i), found);
      i = end;
    }
  }
  return found;
}
