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

 private:
  // One remembered number in the index: part of its hash, and its place in FRecent plus 1
  // (0: the slot is free).
  struct TSlot {
    uint32_t Tag = 0;
    uint32_t Entry = 0;
  };

  void Add(size_t Entry);
  void Remove(size_t Entry);
  // Adds to Found the remembered numbers in Run, a run of digits, that Found lacks.
  void FindIn(std::string_view Run, std::vector<std::string>& Found) const;

  // Bit 2 of the last kRecords records (empty where a record had no card number) in a ring
  // whose oldest is at FOldest once it is full.
  std::vector<std::string> FRecent;
  std::vector<uint64_t> FHashes;  // of each number of FRecent
  size_t FOldest = 0;
  // The numbers of FRecent by their hash, open addressing with linear probing; a quarter full
  // at most, so a look for a number not held mostly ends at its first slot.
  std::vector<TSlot> FIndex;
  // How many numbers of each length are held, and the lengths held, ascending.
  std::vector<uint32_t> FLengthCount;
  std::vector<size_t> FLengths;
  // The hash's base to the power of each length held so far, to drop a digit leaving a window.
  std::vector<uint64_t> FPowers;
  // The texts of the record at hand that are looked through; kept to keep its room.
  std::vector<std::string_view> FShown;
};
