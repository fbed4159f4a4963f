// The pairing key is one string: the request's type, its source, its destination and the key
// bits, each behind its length (and each bit behind a presence byte), so that no value can
// run into the next whatever bytes it holds. A response builds the same string from its own
// fields with the addresses swapped. Keys are built into one reused buffer and found by their
// hash; the open requests sit in slots that are used again (strings and all) once answered,
// so a trace whose requests get answers allocates nothing per message once it has warmed up,
// and a full key is compared only on requests whose hashes meet, which nearly always means
// the one being answered.
//
// Counting by type, route and name goes to maps ordered for the reports; a short list of
// those already seen, looked through first, spares a map lookup (and, for routes, hiding card
// numbers that cannot be there) per message.
//
// Originals are a ring of the last kOriginalWindow requests with the values of the bits any
// layout of bit 90 names, kept in place: a slot's strings are reused by the request that
// takes it over. The index for one combination of bits is made the first time a
// reversal asks for it (from what the ring holds then) and kept up as requests come and go,
// so a trace without reversals pays for none, and the layouts stay where the description
// keeps them.

#include "report/UTraceStats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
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

// Writes Part behind its length at Out; returns where it ends.
char* PutPart(char* Out, std::string_view Part) {
  const auto size = static_cast<uint32_t>(Part.size());
  std::memcpy(Out, &size, sizeof size);
  if (size != 0) std::memcpy(Out + sizeof size, Part.data(), size);
  return Out + sizeof size + size;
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

// Written in one go into Key's room, which a buffer kept for the purpose already has.
void PairingKey(std::string& Key, std::string_view Type, std::string_view From, std::string_view To,
                const TAFormatISO8583& Message) {
  std::array<std::string_view, kKeyBits.size()> values;
  std::array<bool, kKeyBits.size()> present{};
  size_t size = 3 * sizeof(uint32_t) + Type.size() + From.size() + To.size();
  for (size_t i = 0; i < kKeyBits.size(); ++i) {
    present[i] = Message.HasBit(kKeyBits[i]);
    if (present[i]) values[i] = Message.GetBit(kKeyBits[i]);
    size += 1 + sizeof(uint32_t) + values[i].size();
  }
  Key.resize(size);
  char* out = PutPart(PutPart(PutPart(Key.data(), Type), From), To);
  for (size_t i = 0; i < kKeyBits.size(); ++i) {
    *out++ = present[i] ? '1' : '0';
    out = PutPart(out, values[i]);
  }
}

uint64_t HashOf(std::string_view Text) {
  return std::hash<std::string_view>{}(Text);
}

// Whether Text shows as it is whatever card numbers are hidden: card numbers and the runs
// MaskDigitRuns hides are 13 digits or more.
bool Plain(std::string_view Text) {
  size_t run = 0;
  for (const char c : Text)
    if (!IsDigit(c))
      run = 0;
    else if (++run == 13)
      return false;
  return true;
}

// How many types, routes and names are looked through before the maps.
constexpr size_t kRecentLimit = 32;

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
std::string_view Comparable(std::string_view Value) {
  while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= 32) Value.remove_prefix(1);
  while (!Value.empty() && static_cast<unsigned char>(Value.back()) <= 32) Value.remove_suffix(1);
  if (!Value.empty() && std::ranges::all_of(Value, IsDigit)) {
    const size_t nonZero = Value.find_first_not_of('0');
    Value =
        nonZero == std::string_view::npos ? Value.substr(Value.size() - 1) : Value.substr(nonZero);
  }
  return Value;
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
  uint64_t Sequence = 0;
  TDateTime Timestamp{};
  bool ClockTime = false;
  bool InUse = false;
  // The next slot whose pairing key hashes alike, or kNoSlot.
  uint32_t Next = kNoSlot;
  std::string Key;
  // The card numbers the capture found in the request, to hide in its list entry.
  std::vector<std::string> RecentCards;
};

struct TTraceStats::TOriginal {
  uint64_t Sequence = 0;
  TDateTime Timestamp{};
  std::string Type;
  // The values of kOriginalBits as compared (Comparable), one after the other: value n ends
  // at Ends[n].
  std::string Values;
  std::array<uint32_t, kOriginalBits.size()> Ends{};

  std::string_view Value(size_t N) const {
    const uint32_t from = N == 0 ? 0 : Ends[N - 1];
    return std::string_view(Values).substr(from, Ends[N] - from);
  }
};

// By a hash of the values of its bits, the latest original; a lookup compares the values
// themselves, so two keys that meet in a hash cannot match. Only the latest is kept: the ring
// drops the oldest first, so when the latest of a key goes the older ones have gone before.
//
// An index is brought up to date only when a reversal asks it something: the originals that
// came since are added then, in order, a batch at a time (the table is too big for the
// cache, and the slots of a batch are asked for together), and those that have already left
// the ring are not added at all, so a layout that reversals seldom use costs little. An entry
// is not dropped when its original leaves the ring either: a lookup ignores it, and once the
// index holds a quarter more than the ring, one pass in order drops all such entries.
struct TTraceStats::TOriginalIndex {
  std::vector<int> Slots;  // of kOriginalBits, in the order bit 90 names them
  THashIndex Latest;
  uint64_t Next = 0;  // the sequence of the first original not added yet

  static uint64_t Mix(uint64_t Hash, std::string_view Value) {
    Hash = (Hash ^ HashOf(Value)) * 0x9E3779B97F4A7C15ull;
    return Hash ^ (Hash >> 31);
  }
  static constexpr uint64_t kHashStart = 14695981039346656037ull;
  static uint64_t Hash(const std::vector<std::string>& Values) {
    uint64_t hash = kHashStart;
    for (const std::string& value : Values) hash = Mix(hash, value);
    return hash;
  }
  uint64_t Hash(const TOriginal& Original) const {
    uint64_t hash = kHashStart;
    for (int slot : Slots) hash = Mix(hash, Original.Value(static_cast<size_t>(slot)));
    return hash;
  }
  bool Matches(const TOriginal& Original, const std::vector<std::string>& Values) const {
    for (size_t i = 0; i < Slots.size(); ++i)
      if (Original.Value(static_cast<size_t>(Slots[i])) != Values[i]) return false;
    return true;
  }
  // Adds the originals of Ring (a ring of kOriginalWindow) from Next, or from Oldest when
  // that is later, up to End.
  void CatchUp(const TOriginalRing& Ring, uint64_t Oldest, uint64_t End) {
    constexpr uint64_t kBatch = 16;
    std::array<uint64_t, kBatch> hashes;
    for (uint64_t from = std::max(Next, Oldest); from < End; from += kBatch) {
      const uint64_t count = std::min(kBatch, End - from);
      for (uint64_t i = 0; i < count; ++i) {
        hashes[i] = Hash(Ring[static_cast<size_t>((from + i) % kOriginalWindow)]);
        Latest.Prefetch(hashes[i]);
      }
      for (uint64_t i = 0; i < count; ++i) Latest.Insert(hashes[i], from + i);
      if (Latest.Size() > kOriginalWindow + kOriginalWindow / 4) Latest.EraseValuesBelow(Oldest);
    }
    Next = End;
  }
};

// Where a type is counted, and its number in the series once it has one (-1 before).
struct TTraceStats::TTypeCounts {
  std::string Type;
  int64_t* Count;
  int Series;
};

struct TTraceStats::TRouteCount {
  std::string Source;
  std::string Destination;
  int64_t* Count;
};

struct TTraceStats::TNamedTimes {
  std::string Name;
  TResponseTimes* Times;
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

TTraceStats::TTypeCounts& TTraceStats::TypeCounts(const std::string& Type) {
  for (TTypeCounts& counts : FTypes)
    if (counts.Type == Type) return counts;
  int64_t* count = &FByType[Type];
  const auto number = FSeriesTypeNumbers.find(Type);
  TTypeCounts counts{Type, count, number == FSeriesTypeNumbers.end() ? -1 : number->second};
  // Past the limit the entry is made again for each message, from the maps.
  if (FTypes.size() >= kRecentLimit) FTypes.pop_back();
  FTypes.push_back(std::move(counts));
  return FTypes.back();
}

int64_t& TTraceStats::RouteCount(const TRecordEvent& Record) {
  for (TRouteCount& route : FRoutes)
    if (route.Source == Record.Source && route.Destination == Record.Destination)
      return *route.Count;
  int64_t& count = FByRoute[{Shown(Record.Source, Record.RecentCards),
                             Shown(Record.Destination, Record.RecentCards)}];
  if (FRoutes.size() < kRecentLimit &&
      (FOptions.ShowCardData || (Plain(Record.Source) && Plain(Record.Destination))))
    FRoutes.push_back({Record.Source, Record.Destination, &count});
  return count;
}

TResponseTimes& TTraceStats::TimesOf(std::map<std::string, TResponseTimes>& Times,
                                     std::vector<TNamedTimes>& Recent, const std::string& Name,
                                     const std::vector<std::string>* RecentCards) {
  for (TNamedTimes& named : Recent)
    if (named.Name == Name) return *named.Times;
  TResponseTimes& times = Times[RecentCards ? Shown(Name, *RecentCards) : Name];
  if (Recent.size() < kRecentLimit && (!RecentCards || FOptions.ShowCardData || Plain(Name)))
    Recent.push_back({Name, &times});
  return times;
}

void TTraceStats::Count(const TRecordEvent& Record) {
  ++FMessages;
  if (Record.ClockTime) {
    ++FClockTimes;
  } else {
    if (!FFirst || Record.Timestamp.Ms < FFirst->Ms) FFirst = Record.Timestamp;
    if (!FLast || Record.Timestamp.Ms > FLast->Ms) FLast = Record.Timestamp;
  }
  ++RouteCount(Record);
  if (Record.Rejected()) {
    ++FRejected;
    return;
  }
  const TAFormatISO8583& message = *Record.Message;
  TTypeCounts& counts = TypeCounts(message.MessageType());
  ++*counts.Count;
  if (!Record.ClockTime) {
    if (counts.Series < 0) {
      const auto [at, added] =
          FSeriesTypeNumbers.try_emplace(counts.Type, static_cast<int>(FSeriesTypes.size()));
      if (added) FSeriesTypes.push_back(counts.Type);
      counts.Series = at->second;
    }
    FSeries.Add(Record.Timestamp, counts.Series);
  }
  Pair(Record, message);
}

uint32_t TTraceStats::FindOpen(uint64_t Hash, uint32_t& Before) {
  Before = kNoSlot;
  const uint64_t* chain = FOpenChains.Find(Hash);
  if (!chain) return kNoSlot;
  for (auto at = static_cast<uint32_t>(*chain >> 32); at != kNoSlot; at = FOpen[at].Next) {
    if (FOpen[at].Key == FKey) return at;
    Before = at;
  }
  return kNoSlot;
}

void TTraceStats::Pair(const TRecordEvent& Record, const TAFormatISO8583& Message) {
  const TTypeClass type = Classify(Message.MessageType());
  uint32_t before = kNoSlot;
  if (type.Kind == TKind::Request) {
    PairingKey(FKey, type.RequestType, Record.Source, Record.Destination, Message);
    const uint64_t hash = HashOf(FKey);
    if (type.Repeat && FindOpen(hash, before) != kNoSlot) {
      ++FRepeats;
      return;
    }
    uint32_t slot;
    if (FFreeOpen.empty()) {
      slot = static_cast<uint32_t>(FOpen.size());
      FOpen.emplace_back();
    } else {
      slot = FFreeOpen.back();
      FFreeOpen.pop_back();
    }
    TOpen& open = FOpen[slot];
    open.Sequence = FSequence++;
    open.Timestamp = Record.Timestamp;
    open.ClockTime = Record.ClockTime;
    open.InUse = true;
    open.Next = kNoSlot;
    open.Key = FKey;
    open.RecentCards = Record.RecentCards;
    if (uint64_t* chain = FOpenChains.Find(hash)) {
      FOpen[static_cast<uint32_t>(*chain)].Next = slot;
      *chain = (*chain & ~uint64_t{UINT32_MAX}) | slot;
    } else {
      FOpenChains.Insert(hash, uint64_t{slot} << 32 | slot);
    }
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
  PairingKey(FKey, type.RequestType, Record.Destination, Record.Source, Message);
  const uint64_t hash = HashOf(FKey);
  const uint32_t slot = FindOpen(hash, before);
  if (slot == kNoSlot) {
    ++FUnmatchedResponses;
    if (Keeps(FUnmatchedList.size())) FUnmatchedList.push_back(Listed(Record, &Message));
    return;
  }
  TOpen& request = FOpen[slot];
  uint64_t& chain = *FOpenChains.Find(hash);
  uint32_t first = static_cast<uint32_t>(chain >> 32);
  uint32_t last = static_cast<uint32_t>(chain);
  if (before == kNoSlot)
    first = request.Next;
  else
    FOpen[before].Next = request.Next;
  if (last == slot) last = before;
  if (first == kNoSlot)
    FOpenChains.Erase(hash);
  else
    chain = uint64_t{first} << 32 | last;
  request.InUse = false;
  FFreeOpen.push_back(slot);
  --FOpenCount;
  ++FAnswered;
  const int64_t elapsed = Record.Timestamp.Ms - request.Timestamp.Ms;
  if (request.ClockTime || Record.ClockTime || elapsed < 0) {
    ++FUntimed;
    return;
  }
  // The request went to where the response came from.
  TimesOf(FTimesByDestination, FDestinations, Record.Source, &Record.RecentCards).Add(elapsed);
  TimesOf(FTimesByType, FRequestTypes, type.RequestType, nullptr).Add(elapsed);
}

void TTraceStats::Reversal(const TRecordEvent& Record, const TAFormatISO8583& Message) {
  ++FReversals;
  // Past the list's limit only the count of matches is wanted.
  const bool kept = Keeps(FReversalList.size());
  TReversal reversal;
  if (kept) reversal.Message = Listed(Record, &Message);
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
      values.emplace_back(Comparable(element.Value));
    }
    if (kept) reversal.Names = Shown(std::move(names), Record.RecentCards);
    if (known && !slots.empty()) {
      const uint64_t oldest =
          FOriginalCount > kOriginalWindow ? FOriginalCount - kOriginalWindow : 0;
      auto index = std::ranges::find(FIndexes, slots, &TOriginalIndex::Slots);
      if (index == FIndexes.end()) {
        FIndexes.push_back({slots, {}});
        index = std::prev(FIndexes.end());
      }
      index->CatchUp(FOriginals, oldest, FOriginalCount);
      const uint64_t* found = index->Latest.Find(TOriginalIndex::Hash(values));
      if (found && *found >= oldest) {
        const TOriginal& original = FOriginals[static_cast<size_t>(*found % kOriginalWindow)];
        if (index->Matches(original, values)) {
          reversal.OriginalTime = original.Timestamp;
          reversal.OriginalType = original.Type;
          ++FReversalsMatched;
        }
      }
    }
  }
  if (kept) FReversalList.push_back(std::move(reversal));
}

void TTraceStats::RememberOriginal(const TRecordEvent& Record, const TAFormatISO8583& Message,
                                   const std::string& Type) {
  const auto slot = static_cast<size_t>(FOriginalCount % kOriginalWindow);
  if (FOriginals.size() < kOriginalWindow) {
    // Its room taken once: grown by doubling, the ring would move every original it holds
    // into fresh memory again and again while it fills.
    if (FOriginals.empty()) FOriginals.reserve(kOriginalWindow);
    FOriginals.emplace_back();
  }
  TOriginal& original = FOriginals[slot];
  original.Sequence = FOriginalCount;
  original.Timestamp = Record.Timestamp;
  original.Type = Type;
  original.Values.clear();
  for (size_t i = 0; i < kOriginalBits.size(); ++i) {
    original.Values.append(Comparable(kOriginalBits[i] == 0
                                          ? std::string_view(Type)
                                          : std::string_view(Message.GetBit(kOriginalBits[i]))));
    original.Ends[i] = static_cast<uint32_t>(original.Values.size());
  }
  ++FOriginalCount;
}

std::vector<TListedMessage> TTraceStats::UnansweredList() const {
  std::vector<const TOpen*> open;
  for (const TOpen& request : FOpen)
    if (request.InUse) open.push_back(&request);
  std::ranges::sort(open, {}, &TOpen::Sequence);
  if (FOptions.ListLimit != 0 && open.size() > FOptions.ListLimit) open.resize(FOptions.ListLimit);
  std::vector<TListedMessage> list;
  for (const TOpen* request : open) {
    const std::string* key = &request->Key;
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
