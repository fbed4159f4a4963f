#pragma once
// The card numbers of recent records: the bit 2 of the last kRecords records, and which of them
// turn up elsewhere in a record. Standard library only.
//
// What it answers depends on the order of the records, so one instance sees every record, in
// order, on one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ULogEvent.h"
#include "masking/UCardNumberSet.h"

class TRecentCards {
 public:
  // How many records back the card numbers of bit 2 are remembered, the newest included.
  static constexpr size_t kRecords = 1000;

  // Remembers the bit 2 of Record (a parsed record whose bit 2 is a card number; nothing for
  // any other) and gives the remembered numbers that occur where Record shows text no
  // per-field rule hides for them: its addresses, the values of bits 3 to 128, or, when
  // rejected, its error and Data. In the order first found.
  std::vector<std::string> Remember(const TRecordEvent& Record);

 private:
  // Bit 2 of the last kRecords records (empty where a record had no card number) in a ring
  // whose oldest is at FOldest once it is full, and the same numbers as a set to look them
  // up by.
  std::vector<std::string> FRecent;
  size_t FOldest = 0;
  TCardNumberSet FMemory;
  // The texts of the record at hand that are looked through; kept to keep its room.
  std::vector<std::string_view> FShown;
};
