// Every record is looked through for every number remembered, so the numbers are found by
// hashing rather than one by one, and without looking at every place of a run. A number is
// looked up by keys of 8 digits taken at its end (kKeys of them, each one digit further from
// its end than the last), where the numbers of one issuer, which share their first digits,
// differ. A number of 13 digits or more, wherever it occurs in a run, ends with one of its
// keys at one of every kKeys places, so a run is looked up there only; each look is one load
// of 8 bytes, one multiplication and one load from a small filter. Where the filter holds the
// key, the numbers it may come from are compared with the run at the place that key puts
// them. The numbers found in a run are then put in the order promised, shorter first, then by
// place.
//
// A number never leaves one by one: taking it out of a table as its record leaves cost more
// than all the looks of a record together. The numbers of each kRecords records in a row are
// one generation, with its own table of keys; a number found counts only while its record is
// among the last kRecords, and a generation's place is emptied whole when the generation after
// next takes it, by then long gone. Taking a number costs two keys written where the newest
// generation keeps them; what leaves costs nothing until its place is emptied, once every
// kRecords records.

#include "capture/URecentCards.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardNumberSet.h"
#include "masking/UDigitRuns.h"
#include "platform/LargeMemory.h"

namespace {

// The key of the 8 digits from Digits: its bytes as they lie, whatever the machine's order.
uint64_t KeyAt(const char* Digits) {
  uint64_t key;
  std::memcpy(&key, Digits, sizeof key);
  return key;
}

// An odd multiplier carries every byte of a key into the top bits. The tag is the top half.
uint32_t TagOf(uint64_t Key) {
  return static_cast<uint32_t>((Key * 0x9E3779B97F4A7C15ULL) >> 32);
}

}  // namespace

TRecentCards::TRecentCards() : FRoom(TakeLargePart(kRoomBytes)) {
  static_assert(kKeyDigits == sizeof(uint64_t), "a key is one load");
  static_assert(kPlaces <= 8, "a filter entry has a bit for each place");
  static_assert(kPlaces >= 2, "a place is emptied only once its generation has left");
  static_assert(kFilterEntries % alignof(TSlot) == 0, "the tables follow the filter aligned");
  static_assert(kRoomBytes <= kLargePiece, "the tables fit a piece");
  std::byte* const room = FRoom.get();
  std::memset(room, 0, kRoomBytes);
  FFilter = reinterpret_cast<uint8_t*>(room);
  for (size_t place = 0; place < kPlaces; ++place) {
    TGeneration& generation = FGenerations[place];
    generation.Cards.reserve(kRecords);
    generation.Table = reinterpret_cast<TSlot*>(room + kFilterEntries + place * kTableBytes);
  }
  FHits.reserve(64);
  FFound.reserve(64);
}

void TRecentCards::Renew(size_t Place) {
  TGeneration& generation = FGenerations[Place];
  if (generation.Cards.empty()) return;
  const auto keep = static_cast<uint8_t>(~(1u << Place));
  std::for_each(FFilter, FFilter + kFilterEntries, [keep](uint8_t& Entry) { Entry &= keep; });
  generation.Cards.clear();
  generation.Digits.clear();
  std::fill(generation.Table, generation.Table + kTableSlots, TSlot{});
}

void TRecentCards::Expect(std::string_view Card) const {
#if defined(__GNUC__)
  if (Card.empty()) return;
  const TGeneration& generation = FGenerations[FSeen / kRecords % kPlaces];
  for (size_t k = 0; k < kKeys; ++k) {
    const uint32_t tag = TagOf(KeyAt(Card.data() + Card.size() - kKeyDigits - k));
    __builtin_prefetch(&FFilter[tag >> (32 - kFilterBits)], 1);
    __builtin_prefetch(&generation.Table[tag >> (32 - kTableBits)], 1);
  }
#else
  (void)Card;
#endif
}

void TRecentCards::Keep(std::string_view Card) {
  const uint64_t record = FSeen++;
  const size_t place = record / kRecords % kPlaces;
  if (record % kRecords == 0) Renew(place);
  if (Card.empty()) return;

  FCarded = FSeen;
  TGeneration& generation = FGenerations[place];
  const auto card = static_cast<uint32_t>(generation.Cards.size());
  generation.Cards.push_back({record, static_cast<uint32_t>(generation.Digits.size()),
                              static_cast<uint32_t>(Card.size())});
  generation.Digits.append(Card);
  constexpr size_t mask = kTableSlots - 1;
  for (size_t k = 0; k < kKeys; ++k) {
    const uint32_t tag = TagOf(KeyAt(Card.data() + Card.size() - kKeyDigits - k));
    FFilter[tag >> (32 - kFilterBits)] |= static_cast<uint8_t>(1u << place);
    size_t i = tag >> (32 - kTableBits);
    while (generation.Table[i].Ref != 0) i = (i + 1) & mask;
    generation.Table[i] = {tag, static_cast<uint32_t>(card * kKeys + k + 1)};
  }
}

void TRecentCards::LookAt(std::string_view Run, size_t At, uint32_t Tag, unsigned Places) {
  constexpr size_t mask = kTableSlots - 1;
  for (; Places != 0; Places &= Places - 1) {
    const TGeneration& generation = FGenerations[static_cast<size_t>(std::countr_zero(Places))];
    for (size_t i = Tag >> (32 - kTableBits); generation.Table[i].Ref != 0; i = (i + 1) & mask) {
      const TSlot slot = generation.Table[i];
      if (slot.Tag != Tag) continue;
      const TCard& card = generation.Cards[(slot.Ref - 1) / kKeys];
      // Its record has left.
      if (card.Record + kRecords < FSeen) continue;
      const std::string_view number(generation.Digits.data() + card.At, card.Size);
      // The key ends offset digits before the number's end.
      const size_t end = At + kKeyDigits + (slot.Ref - 1) % kKeys;
      if (end < number.size() || end > Run.size() ||
          Run.compare(end - number.size(), number.size(), number) != 0)
        continue;
      FHits.push_back({static_cast<uint32_t>(number.size()),
                       static_cast<uint32_t>(end - number.size()), number});
    }
  }
}

void TRecentCards::FindIn(std::string_view Run, std::vector<std::string>& Found) {
  const uint8_t* const filter = FFilter;
  const char* const digits = Run.data();
  FHits.clear();
  // The last place looked up is the last at which a key of a number that fits may lie.
  // No key of a number that fits lies before the first place looked up.
  for (size_t at = kShortest - kKeyDigits - (kKeys - 1); at + kKeyDigits <= Run.size();
       at += kKeys) {
    const uint32_t tag = TagOf(KeyAt(digits + at));
    if (const unsigned places = filter[tag >> (32 - kFilterBits)]; places != 0) [[unlikely]]
      LookAt(Run, at, tag, places);
  }
  if (FHits.empty()) return;
  // Each place of a number in the run is found from one place looked up, once for each record
  // of the last kRecords that held it.
  std::sort(FHits.begin(), FHits.end(), [](const THit& A, const THit& B) {
    return A.Length != B.Length ? A.Length < B.Length : A.At < B.At;
  });
  for (const THit& hit : FHits) {
    if (std::find(FFound.begin(), FFound.end(), hit.Number) != FFound.end()) continue;
    FFound.push_back(hit.Number);
    Found.emplace_back(hit.Number);
  }
}

std::vector<std::string> TRecentCards::Remember(const TRecordEvent& Record) {
  const std::string_view card = CardOf(Record);
  // The slots the number's keys go to are far in the tables and not in the cache; they are
  // asked for before the runs are found, which takes about as long as they take to come.
  Expect(card);
  FRuns.clear();
  // With no number held, this record's included, there is nothing to find and no need to look.
  if (!card.empty() || !HoldsNone(FSeen + 1)) AddRuns(Record, FRuns);
  Keep(card);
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
  if (HoldsNone(FSeen)) return {};
  std::vector<std::string> found;
  FFound.clear();
  for (const std::string_view run : Runs) FindIn(run, found);
  return found;
}
