#pragma once
// The card numbers of recent records: the bit 2 of the last kRecords records, and which of them
// turn up elsewhere in a record. Standard library only.
//
// What it answers depends on the order of the records, so one instance sees every record, in
// order, on one thread at a time. Once it has seen twice kRecords records it allocates nothing
// more unless numbers come longer than before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ULogEvent.h"

class TRecentCards {
 public:
  // How many records back the card numbers of bit 2 are remembered, the newest included.
  static constexpr size_t kRecords = 1000;

  TRecentCards();
  // Its tables are one piece of memory, owned once.
  TRecentCards(const TRecentCards&) = delete;
  TRecentCards& operator=(const TRecentCards&) = delete;

  // Remembers the bit 2 of Record (a parsed record whose bit 2 is a card number; nothing for
  // any other) and gives the remembered numbers that occur where Record shows text no
  // per-field rule hides for them: its addresses, the values of bits 3 to 128, or, when
  // rejected, its error and Data. Each number once, in the order first found: text by text,
  // within a run of digits the shorter numbers first, then by place.
  std::vector<std::string> Remember(const TRecordEvent& Record);

  // What Remember looks through in a record, found without the memory: the card number of its
  // bit 2 (empty when that is none), and the runs of kShortest digits or more where a number
  // may show, in the order Remember looks through them. Views into the record and its message,
  // valid while both are unchanged.
  struct TSurvey {
    std::string_view Card;
    std::vector<std::string_view> Runs;
  };
  // Remember in two steps, for an owner that completes records on several threads: Survey
  // depends on Record alone, so it runs on any thread, beside other records; Apply gives what
  // Remember would have given, and like Remember sees every record, in order, on one thread
  // at a time. Out keeps its room from use to use.
  static void Survey(const TRecordEvent& Record, TSurvey& Out);
  std::vector<std::string> Apply(const TSurvey& Survey);

 private:
  // A number is looked up by kKeys keys: the kKeyDigits digits ending at each of its last
  // kKeys places. Wherever a number of kShortest digits or more lies in a run, one of its keys
  // lies at one of any kKeys places in a row, so a run is looked up at one place of kKeys only.
  static constexpr size_t kShortest = 13;
  static constexpr size_t kKeyDigits = 8;
  static constexpr size_t kKeys = 2;
  static_assert(kKeys + kKeyDigits - 1 <= kShortest, "a number covers a key at a place looked up");

  // The numbers of each kRecords records in a row are one generation, kept in one of two
  // places taken in turn: the generation before the newest has left in part, the one before
  // that wholly, when its place is taken again.
  static constexpr size_t kPlaces = 2;
  static constexpr int kTableBits = 13;
  static constexpr size_t kTableSlots = size_t{1} << kTableBits;
  static_assert((size_t{1} << kTableBits) >= 4 * kKeys * kRecords,
                "a generation's table stays a quarter full at most");
  static constexpr int kFilterBits = 17;
  static constexpr size_t kFilterEntries = size_t{1} << kFilterBits;

  // A number of a generation: the record that held it (counted from the first) and where its
  // digits lie in the generation's Digits.
  struct TCard {
    uint64_t Record;
    uint32_t At;
    uint32_t Size;
  };
  // One key of a generation: the top half of the key's hash, and the place of its number in
  // Cards times kKeys plus where the key lies in it, plus 1 (0: the slot is free).
  struct TSlot {
    uint32_t Tag = 0;
    uint32_t Ref = 0;
  };
  // FRoom: the filter, a byte an entry, then each place's table.
  static constexpr size_t kTableBytes = kTableSlots * sizeof(TSlot);
  static constexpr size_t kRoomBytes = kFilterEntries + kPlaces * kTableBytes;
  struct TGeneration {
    std::vector<TCard> Cards;
    std::string Digits;
    // The keys of Cards by their hash, open addressing with linear probing: kTableSlots in
    // FRoom.
    TSlot* Table = nullptr;
  };
  // A number found in a run of digits, Length digits from At.
  struct THit {
    uint32_t Length;
    uint32_t At;
    std::string_view Number;
  };

  // The card number of Record's bit 2, empty when that is none.
  static std::string_view CardOf(const TRecordEvent& Record);
  // Adds to Runs the runs of digits a record's search goes through.
  static void AddRuns(const TRecordEvent& Record, std::vector<std::string_view>& Runs);
  // Takes Card (empty: none) as the number of the newest record; the oldest leaves.
  void Keep(std::string_view Card);
  // Asks the processor for the slots Keep(Card) will write, ahead of it.
  void Expect(std::string_view Card) const;
  // Empties the place Place for the generation that begins.
  void Renew(size_t Place);
  // Whether no record of the last kRecords had a number, once Seen records have been kept.
  bool HoldsNone(uint64_t Seen) const { return FCarded == 0 || Seen - FCarded >= kRecords; }
  // The numbers held found in Runs, in order; nothing when none is held.
  std::vector<std::string> Find(const std::vector<std::string_view>& Runs);
  // Adds to Found the remembered numbers in Run, a run of digits, that it lacks.
  void FindIn(std::string_view Run, std::vector<std::string>& Found);
  // Adds to FHits the numbers of the generations at Places (bits of FFilter) with a key of
  // Tag at At of Run. Apart from the looks that lead nowhere, so that they stay a few
  // instructions each.
  [[gnu::noinline]] void LookAt(std::string_view Run, size_t At, uint32_t Tag, unsigned Places);

  std::array<TGeneration, kPlaces> FGenerations;
  // For each value of a key's top kFilterBits bits, one bit for each place whose generation
  // has a key of that value. Nearly every place of a run holds no key, and one load from this
  // table says so: the look that follows a hit here is a branch the processor mostly guesses
  // right, where one at every slot of a table it guessed wrong a quarter of the time.
  uint8_t* FFilter = nullptr;
  // The filter and the generations' tables, in one large piece of memory
  // (platform/LargeMemory.h): written at random all over, they would otherwise take a page
  // fault for every 4 KiB, dear where the system runs in a virtual machine.
  std::shared_ptr<std::byte[]> FRoom;
  // How many records were kept, and how many had been when the newest with a number came.
  uint64_t FSeen = 0;
  uint64_t FCarded = 0;
  // The hits in the run at hand, and the numbers found in the record at hand so far; kept to
  // keep their room.
  std::vector<THit> FHits;
  std::vector<std::string_view> FFound;
  // Remember's runs, kept for their room.
  std::vector<std::string_view> FRuns;
};
