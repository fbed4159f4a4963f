// The pairing key is one string: the request's type, its source, its destination and the key
// bits, each behind its length (and each bit behind a presence byte), so that no value can
// run into the next whatever bytes it holds. A response builds the same string from its own
// fields with the addresses swapped. The open requests of one key sit in a short vector: a
// key almost always has one.
//
// Originals are a ring of the last kOriginalWindow requests with the values of the bits any
// layout of bit 90 names. The index for one combination of bits is made the first time a
// reversal asks for it (from what the ring holds then) and kept up as requests come and go,
// so a trace without reversals pays for none, and the layouts stay where the description
// keeps them.

#include "report/UTraceStats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeOriginalData.h"
#include "masking/UCardMask.h"
#include "masking/UCardNumberSet.h"

namespace {

// The bits that make a request's key, in the order they are shown.
constexpr std::array kKeyBits = {13, 12, 11, 41, 32};
// The bits of an original that bit 90 may name; 0 stands for the message type.
constexpr std::array kOriginalBits = {0, 7, 11, 12, 13, 32, 37, 41};
constexpr char kReversalClass[] = "04";

enum class TKind { Other, Request, Response };

struct TTypeClass {
  TKind Kind = TKind::Other;
  std::string RequestType;  // the request a response answers, or that a repeat stands for
  bool Repeat = false;
};

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

TTypeClass Classify(std::string_view Type) {
  if (Type.size() != 4 || !std::ranges::all_of(Type, IsDigit)) return {};
  const int function = Type[2] - '0';
  const int origin = Type[3] - '0';
  TTypeClass c;
  c.RequestType = std::string(Type);
  c.RequestType[3] = static_cast<char>('0' + (origin & ~1));
  if (function == 0 || function == 2) {
    c.Kind = TKind::Request;
    c.Repeat = (origin & 1) != 0;
  } else if (function == 1 || function == 3) {
    c.Kind = TKind::Response;
    c.RequestType[2] = static_cast<char>('0' + function - 1);
  }
  return c;
}

void AppendPart(std::string& Key, std::string_view Part) {
  const auto size = static_cast<uint32_t>(Part.size());
  char length[sizeof size];
  std::memcpy(length, &size, sizeof size);
  Key.append(length, sizeof size).append(Part);
}

// Reads the part at Pos and moves Pos past it.
std::string_view ReadPart(std::string_view Key, size_t& Pos) {
  uint32_t size = 0;
  std::memcpy(&size, Key.data() + Pos, sizeof size);
  Pos += sizeof size;
  const std::string_view part = Key.substr(Pos, size);
  Pos += size;
  return part;
}

std::string PairingKey(std::string_view Type, std::string_view From, std::string_view To,
                       const TAFormatISO8583& Message) {
  std::string key;
  key.reserve(96);
  AppendPart(key, Type);
  AppendPart(key, From);
  AppendPart(key, To);
  for (int bit : kKeyBits) {
    const bool present = Message.HasBit(bit);
    key += present ? '1' : '0';
    AppendPart(key, present ? std::string_view(Message.GetBit(bit)) : std::string_view());
  }
  return key;
}

// "13=0615 12=080000 11=000001": the key bits a message carries.
std::string KeyText(const TAFormatISO8583& Message) {
  std::string text;
  for (int bit : kKeyBits) {
    if (!Message.HasBit(bit)) continue;
    if (!text.empty()) text += ' ';
    text.append(std::to_string(bit)).append("=").append(Message.GetBit(bit));
  }
  return text;
}

// A value of bit 90 or of an original as compared: without blanks around it, and when it is
// all digits without leading zeros (bit 90 fills bits 32 and 41 out to a fixed width).
std::string Comparable(std::string_view Value) {
  while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= 32) Value.remove_prefix(1);
  while (!Value.empty() && static_cast<unsigned char>(Value.back()) <= 32) Value.remove_suffix(1);
  if (!Value.empty() && std::ranges::all_of(Value, IsDigit)) {
    const size_t nonZero = Value.find_first_not_of('0');
    Value =
        nonZero == std::string_view::npos ? Value.substr(Value.size() - 1) : Value.substr(nonZero);
  }
  return std::string(Value);
}

int OriginalSlot(int Bit) {
  const auto at = std::ranges::find(kOriginalBits, Bit);
  return at == kOriginalBits.end() ? -1 : static_cast<int>(at - kOriginalBits.begin());
}

std::string BitName(int Bit) {
  return Bit == 0 ? std::string("type") : std::to_string(Bit);
}

}  // namespace

struct TTraceStats::TOpen {
  uint64_t Sequence;
  TDateTime Timestamp;
  bool ClockTime;
  // The card numbers the capture found in the request, to hide in its list entry.
  std::vector<std::string> RecentCards;
};

struct TTraceStats::TOriginal {
  uint64_t Sequence = 0;
  TDateTime Timestamp{};
  std::string Type;
  std::array<std::string, kOriginalBits.size()> Values;  // Comparable, by kOriginalBits
};

// By a hash of the values of its bits, the latest original; a lookup compares the values
// themselves, so two keys that meet in a hash cannot match. Only the latest is kept: the ring
// drops the oldest first, so when the latest of a key goes the older ones have gone before.
struct TTraceStats::TOriginalIndex {
  std::vector<int> Slots;  // of kOriginalBits, in the order bit 90 names them
  std::unordered_map<uint64_t, uint64_t> Latest;

  // FNV-1a over the values, each ended by its length.
  static uint64_t Mix(uint64_t Hash, std::string_view Value) {
    for (const char c : Value) Hash = (Hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return (Hash ^ Value.size()) * 1099511628211ull;
  }
  static constexpr uint64_t kHashStart = 14695981039346656037ull;
  static uint64_t Hash(const std::vector<std::string>& Values) {
    uint64_t hash = kHashStart;
    for (const std::string& value : Values) hash = Mix(hash, value);
    return hash;
  }
  uint64_t Hash(const TOriginal& Original) const {
    uint64_t hash = kHashStart;
    for (int slot : Slots) hash = Mix(hash, Original.Values[static_cast<size_t>(slot)]);
    return hash;
  }
  bool Matches(const TOriginal& Original, const std::vector<std::string>& Values) const {
    for (size_t i = 0; i < Slots.size(); ++i)
      if (Original.Values[static_cast<size_t>(Slots[i])] != Values[i]) return false;
    return true;
  }
  void Add(const TOriginal& Original) { Latest[Hash(Original)] = Original.Sequence; }
  void Remove(const TOriginal& Original) {
    const auto at = Latest.find(Hash(Original));
    if (at != Latest.end() && at->second == Original.Sequence) Latest.erase(at);
  }
};

TTraceStats::TTraceStats(TStatsOptions Options)
    : FOptions(Options), FSeries(Options.SeriesBuckets) {}

TTraceStats::~TTraceStats() = default;

int64_t TTraceStats::Approved() const {
  const auto at = FByResponseCode.find("00");
  return at == FByResponseCode.end() ? 0 : at->second;
}

int64_t TTraceStats::WithResponseCode() const {
  int64_t total = 0;
  for (const auto& [code, count] : FByResponseCode) total += count;
  return total;
}

void TTraceStats::Write(const TLogEvent& Event) {
  if (const auto* record = std::get_if<TRecordEvent>(&Event)) Count(*record);
}

std::string TTraceStats::Shown(std::string Text,
                               const std::vector<std::string>& RecentCards) const {
  if (FOptions.ShowCardData) return Text;
  if (!RecentCards.empty()) {
    TCardNumberSet cards;
    for (const std::string& card : RecentCards) cards.Add(card);
    cards.Hide(Text);
  }
  return MaskDigitRuns(Text);
}

TListedMessage TTraceStats::Listed(const TRecordEvent& Record,
                                   const TAFormatISO8583* Message) const {
  TListedMessage listed;
  listed.Timestamp = Record.Timestamp;
  listed.ClockTime = Record.ClockTime;
  listed.Source = Shown(Record.Source, Record.RecentCards);
  listed.Destination = Shown(Record.Destination, Record.RecentCards);
  if (Message) {
    listed.Type = Message->MessageType();
    listed.Key = Shown(KeyText(*Message), Record.RecentCards);
  }
  return listed;
}

void TTraceStats::Count(const TRecordEvent& Record) {
  ++FMessages;
  if (Record.ClockTime) {
    ++FClockTimes;
  } else {
    if (!FFirst || Record.Timestamp.Ms < FFirst->Ms) FFirst = Record.Timestamp;
    if (!FLast || Record.Timestamp.Ms > FLast->Ms) FLast = Record.Timestamp;
  }
  ++FByRoute[{Shown(Record.Source, Record.RecentCards),
              Shown(Record.Destination, Record.RecentCards)}];
  if (Record.Rejected()) {
    ++FRejected;
    return;
  }
  const TAFormatISO8583& message = *Record.Message;
  const std::string& type = message.MessageType();
  ++FByType[type];
  if (!Record.ClockTime) {
    auto [at, added] = FSeriesTypeNumbers.try_emplace(type, static_cast<int>(FSeriesTypes.size()));
    if (added) FSeriesTypes.push_back(type);
    FSeries.Add(Record.Timestamp, at->second);
  }
  Pair(Record, message);
}

void TTraceStats::Pair(const TRecordEvent& Record, const TAFormatISO8583& Message) {
  const TTypeClass type = Classify(Message.MessageType());
  if (type.Kind == TKind::Request) {
    std::vector<TOpen>& open =
        FOpen[PairingKey(type.RequestType, Record.Source, Record.Destination, Message)];
    if (type.Repeat && !open.empty()) {
      ++FRepeats;
      return;
    }
    open.push_back({FSequence++, Record.Timestamp, Record.ClockTime, Record.RecentCards});
    ++FOpenCount;
    ++FRequests;
    if (type.RequestType.starts_with(kReversalClass))
      Reversal(Record, Message);
    else
      RememberOriginal(Record, Message, Message.MessageType());
    return;
  }
  if (type.Kind != TKind::Response) return;

  ++FResponses;
  if (Message.HasBit(39)) ++FByResponseCode[std::string(Message.GetBit(39))];
  const auto at =
      FOpen.find(PairingKey(type.RequestType, Record.Destination, Record.Source, Message));
  if (at == FOpen.end() || at->second.empty()) {
    ++FUnmatchedResponses;
    if (Keeps(FUnmatchedList.size())) FUnmatchedList.push_back(Listed(Record, &Message));
    return;
  }
  const TOpen request = std::move(at->second.front());
  at->second.erase(at->second.begin());
  if (at->second.empty()) FOpen.erase(at);
  --FOpenCount;
  ++FAnswered;
  const int64_t elapsed = Record.Timestamp.Ms - request.Timestamp.Ms;
  if (request.ClockTime || Record.ClockTime || elapsed < 0) {
    ++FUntimed;
    return;
  }
  // The request went to where the response came from.
  FTimesByDestination[Shown(Record.Source, Record.RecentCards)].Add(elapsed);
  FTimesByType[type.RequestType].Add(elapsed);
}

void TTraceStats::Reversal(const TRecordEvent& Record, const TAFormatISO8583& Message) {
  ++FReversals;
  TReversal reversal;
  reversal.Message = Listed(Record, &Message);
  if (Message.HasBit(90)) {
    std::vector<int> slots;
    std::string names;
    std::vector<std::string> values;
    bool known = true;
    for (const OriginalElement& element : OriginalDataElements(Message)) {
      const int slot = OriginalSlot(element.Bit);
      if (slot < 0) known = false;
      slots.push_back(slot);
      if (!names.empty()) names += ' ';
      names.append(BitName(element.Bit)).append("=").append(element.Value);
      values.push_back(Comparable(element.Value));
    }
    reversal.Names = Shown(std::move(names), Record.RecentCards);
    if (known && !slots.empty()) {
      auto index = std::ranges::find(FIndexes, slots, &TOriginalIndex::Slots);
      if (index == FIndexes.end()) {
        FIndexes.push_back({slots, {}});
        index = std::prev(FIndexes.end());
        const uint64_t oldest =
            FOriginalCount > kOriginalWindow ? FOriginalCount - kOriginalWindow : 0;
        for (uint64_t s = oldest; s < FOriginalCount; ++s)
          index->Add(FOriginals[static_cast<size_t>(s % kOriginalWindow)]);
      }
      const auto found = index->Latest.find(TOriginalIndex::Hash(values));
      if (found != index->Latest.end()) {
        const TOriginal& original =
            FOriginals[static_cast<size_t>(found->second % kOriginalWindow)];
        if (index->Matches(original, values)) {
          reversal.OriginalTime = original.Timestamp;
          reversal.OriginalType = original.Type;
          ++FReversalsMatched;
        }
      }
    }
  }
  if (Keeps(FReversalList.size())) FReversalList.push_back(std::move(reversal));
}

void TTraceStats::RememberOriginal(const TRecordEvent& Record, const TAFormatISO8583& Message,
                                   const std::string& Type) {
  TOriginal original;
  original.Sequence = FOriginalCount;
  original.Timestamp = Record.Timestamp;
  original.Type = Type;
  for (size_t i = 0; i < kOriginalBits.size(); ++i)
    original.Values[i] =
        Comparable(kOriginalBits[i] == 0 ? std::string_view(Type)
                                         : std::string_view(Message.GetBit(kOriginalBits[i])));
  const auto slot = static_cast<size_t>(FOriginalCount % kOriginalWindow);
  if (FOriginals.size() < kOriginalWindow) {
    FOriginals.push_back(std::move(original));
  } else {
    for (TOriginalIndex& index : FIndexes) index.Remove(FOriginals[slot]);
    FOriginals[slot] = std::move(original);
  }
  for (TOriginalIndex& index : FIndexes) index.Add(FOriginals[slot]);
  ++FOriginalCount;
}

std::vector<TListedMessage> TTraceStats::UnansweredList() const {
  std::vector<std::pair<const std::string*, const TOpen*>> open;
  for (const auto& [key, requests] : FOpen)
    for (const TOpen& request : requests) open.emplace_back(&key, &request);
  std::ranges::sort(open, {}, [](const auto& O) { return O.second->Sequence; });
  if (FOptions.ListLimit != 0 && open.size() > FOptions.ListLimit) open.resize(FOptions.ListLimit);
  std::vector<TListedMessage> list;
  for (const auto& [key, request] : open) {
    TListedMessage listed;
    listed.Timestamp = request->Timestamp;
    listed.ClockTime = request->ClockTime;
    size_t pos = 0;
    listed.Type = ReadPart(*key, pos);
    listed.Source = Shown(std::string(ReadPart(*key, pos)), request->RecentCards);
    listed.Destination = Shown(std::string(ReadPart(*key, pos)), request->RecentCards);
    std::string text;
    for (int bit : kKeyBits) {
      const bool present = (*key)[pos++] == '1';
      const std::string_view value = ReadPart(*key, pos);
      if (!present) continue;
      if (!text.empty()) text += ' ';
      text.append(std::to_string(bit)).append("=").append(value);
    }
    listed.Key = Shown(std::move(text), request->RecentCards);
    list.push_back(std::move(listed));
  }
  return list;
}
