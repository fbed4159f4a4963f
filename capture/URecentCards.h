#pragma once
// The card numbers of recent records: the bit 2 of the last kRecords records, and which of them
// turn up elsewhere in a record. Standard library only.
//
// What it answers depends on the order of the records, so one instance sees every record, in
// order, on one thread at a time. Once it has seen kRecords records it allocates nothing more
// for numbers of a length it has held before.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ULogEvent.h"

class TRecentCards {
 public:
  // How many records back the card numbers of bit 2 are remembered, the newest included.
  static constexpr size_t kRecords = 1000;

  TRecentCards();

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
  // A number is indexed by kKeys keys: the kKeyDigits digits ending at each of its last kKeys
  // places. Wherever a number of kShortest digits or more lies in a run, one of its keys lies
  // at one of any kKeys places in a row, so a run is looked up at one place of kKeys only.
  // More keys make fewer looks but more to index and unindex as records go by.
  static constexpr size_t kShortest = 13;
  static constexpr size_t kKeyDigits = 8;
  static constexpr size_t kKeys = 2;
  static_assert(kKeys + kKeyDigits - 1 <= kShortest, "a number covers a key at a place looked up");

  // One key of a number held: the top half of the key's hash, and the place of the number in
  // FNumbers plus 1 times kKeys plus where the key lies in it (0: the slot is free).
  struct TSlot {
    uint32_t Tag = 0;
    uint32_t Ref = 0;
  };
  // A distinct number held: the newest place in FRecent that holds it, and in how many places
  // of FRecent it is.
  struct TNumber {
    uint32_t Newest = 0;
    uint32_t Count = 0;
  };
  // A number of FNumbers found in a run of digits, Length digits from At.
  struct THit {
    uint32_t Length;
    uint32_t At;
    uint32_t Number;
  };

  // The card number of Record's bit 2, empty when that is none.
  static std::string_view CardOf(const TRecordEvent& Record);
  // Adds to Runs the runs of digits a record's search goes through.
  static void AddRuns(const TRecordEvent& Record, std::vector<std::string_view>& Runs);
  // Takes Card (empty: none) as the number of the newest record; the oldest leaves.
  void Keep(std::string_view Card);
  // Whether no number is held: every place of FNumbers is free.
  bool HoldsNone() const { return FFree.size() == FNumbers.size(); }
  // The numbers held found in Runs, in order; nothing when none is held.
  std::vector<std::string> Find(const std::vector<std::string_view>& Runs);

  void Add(size_t Entry);
  void Remove(size_t Entry);
  void Unindex(uint32_t Ref, uint32_t Tag);
  // Where a tag counts in FFilter: bits of it that the index's home does not use.
  static size_t FilterOf(uint32_t Tag) { return Tag & ((uint32_t{1} << kFilterBits) - 1); }
  // Adds to Found the remembered numbers in Run, a run of digits, that it lacks.
  void FindIn(std::string_view Run, std::vector<std::string>& Found);

  // Bit 2 of the last kRecords records (empty where a record had no card number) in a ring
  // whose oldest is at FOldest once it is full, and for each the place of its number in
  // FNumbers plus 1 (0: none).
  std::vector<std::string> FRecent;
  std::vector<uint32_t> FNumberOf;
  size_t FOldest = 0;
  // The distinct numbers of FRecent, and the places of FNumbers free for another.
  std::vector<TNumber> FNumbers;
  std::vector<uint32_t> FFree;
  // The keys of FNumbers by their hash, open addressing with linear probing; a quarter full
  // at most, so a look for a key not held mostly ends at its first slot.
  std::vector<TSlot> FIndex;
  // How many keys held have each value of a tag's low kFilterBits bits. Nearly every place of
  // a run holds no key, and this says so for all but a few: the look that follows a hit here
  // is a branch the processor mostly guesses right, where one at every slot of the index it
  // guessed wrong a quarter of the time.
  static constexpr int kFilterBits = 15;
  std::vector<uint16_t> FFilter;
  // The hits in the run at hand, and the numbers found in the record at hand so far; kept to
  // keep their room.
  std::vector<THit> FHits;
  std::vector<uint32_t> FFound;
  // Remember's runs, kept for their room.
  std::vector<std::string_view> FRuns;
};
