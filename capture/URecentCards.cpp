// The memory is looked up by hashing rather than searched number by number: it runs for every
// record, against up to kRecords numbers.

#include "capture/URecentCards.h"

#include <string_view>
#include <utility>

#include "formats/UAFormatISO8583.h"

namespace {

// Room for the texts of a typical record that are looked through for remembered numbers.
constexpr size_t kShownTexts = 24;

}  // namespace

std::vector<std::string> TRecentCards::Remember(const TRecordEvent& Record) {
  std::string card;
  if (Record.Message && Record.Message->HasBit(2)) card = Record.Message->GetBit(2);
  if (!TCardNumberSet::IsCardNumber(card)) card.clear();
  FMemory.Add(card);
  FRecent.push_back(std::move(card));
  if (FRecent.size() > kRecords) {
    FMemory.Remove(FRecent.front());
    FRecent.pop_front();
  }
  if (FMemory.Empty()) return {};
  // Only what a record shows and may hold a card number is looked at. Of a parsed message
  // that is its values, not Data, and not bit 2, whose own rule hides it: the record's own
  // card number, found there every time, would only make every sink look for it again. The
  // message type is too short to hold one, and a bitmap that happens to spell one is none.
  std::vector<std::string_view> shown;
  shown.reserve(kShownTexts);
  shown.push_back(Record.Source);
  shown.push_back(Record.Destination);
  if (Record.Message) {
    for (int n = 3; n <= 128; ++n)
      if (Record.Message->HasBit(n)) shown.push_back(Record.Message->GetBit(n));
  } else {
    shown.push_back(Record.Error);
    shown.push_back(Record.Data);
  }
  return FMemory.FindIn(shown);
}
