// The memory is looked up by hashing rather than searched number by number: it runs for every
// record, against up to kRecords numbers.

#include "capture/URecentCards.h"

#include <string_view>
#include <utility>

#include "formats/UAFormatISO8583.h"

namespace {

// The shortest card number TCardNumberSet takes.
constexpr size_t kShortestCardNumber = 13;

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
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

std::vector<std::string> TRecentCards::Remember(const TRecordEvent& Record) {
  std::string_view card;
  if (Record.Message && Record.Message->HasBit(2)) card = Record.Message->GetBit(2);
  if (!TCardNumberSet::IsCardNumber(card)) card = {};
  // The slot of the oldest number is taken for the newest, keeping its room.
  std::string* slot;
  if (FRecent.size() < kRecords) {
    slot = &FRecent.emplace_back();
  } else {
    slot = &FRecent[FOldest];
    FMemory.Remove(*slot);
    FOldest = (FOldest + 1) % kRecords;
  }
  slot->assign(card);
  FMemory.Add(*slot);
  if (FMemory.Empty()) return {};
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
  if (FShown.empty()) return {};
  return FMemory.FindIn(FShown);
}
