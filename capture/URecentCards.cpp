// The memory is looked up by hashing rather than searched number by number: it runs for every
// record, against up to kRecords numbers.

#include "capture/URecentCards.h"

#include <string_view>
#include <utility>

#include "formats/UAFormatISO8583.h"

namespace {

// The shortest card number TCardNumberSet takes.
constexpr size_t kShortestCardNumber = 13;

// Whether Text holds a run of digits long enough to be or hold a card number: most texts do
// not, and this is cheaper than looking for each length the memory holds.
bool HasCardLengthRun(std::string_view Text) {
  size_t run = 0;
  for (const char c : Text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run == kShortestCardNumber) return true;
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
