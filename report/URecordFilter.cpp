// Every test is a plain comparison on what the record already holds, so passing a record
// costs no allocation. Message types are kept as patterns of four characters rather than
// expanded, so "0xxx" is one entry, not a thousand.

#include "report/URecordFilter.h"

#include <algorithm>
#include <array>
#include <variant>

#include "formats/UAFormatISO8583.h"

namespace {

// The complaints; "{}" stands for the value, "{option}" for the option's name.
constexpr std::string_view kBadMessageType =
    "invalid message type '{}' for --mti (4 digits, x for any: 0200, 02xx)";
constexpr std::string_view kBadBit = "invalid bit '{}' for {option} (2 to 128)";
constexpr std::string_view kBadTime =
    "invalid time '{}' for {option} (YYYY-MM-DD[Thh:mm[:ss[.mmm]]], local time)";

constexpr int kFirstBit = 2;
constexpr int kLastBit = 128;
constexpr size_t kTypeLength = 4;
constexpr char kAnyDigit = 'x';

std::string Complaint(std::string_view Text, std::string_view Value, std::string_view Option) {
  std::string text(Text);
  if (const size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, Value);
  constexpr std::string_view kOption = "{option}";
  if (const size_t at = text.find(kOption); at != std::string::npos)
    text.replace(at, kOption.size(), Option);
  return text;
}

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// Decimal digits only, Min to Max; nothing otherwise.
std::optional<int> ReadNumber(std::string_view Text, int Min, int Max) {
  // Four digits are the most a caller needs, and they keep value at 9999 or less, so it cannot
  // overflow. Leading zeros are accepted: "002" reads as 2.
  if (Text.empty() || Text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : Text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < Min || value > Max) return std::nullopt;
  return value;
}

int ReadBit(std::string_view Text, std::string_view Option) {
  const std::optional<int> bit = ReadNumber(Text, kFirstBit, kLastBit);
  if (!bit) throw EFilter(Complaint(kBadBit, Text, Option));
  return *bit;
}

// Pattern must be four characters long, which AddMessageTypes makes sure of; Type may have another
// length. A wildcard still asks for a digit, so "02xx" takes "0210" but not "02A0".
bool TypeMatches(std::string_view Pattern, std::string_view Type) {
  if (Type.size() != kTypeLength) return false;
  for (size_t i = 0; i < kTypeLength; ++i)
    if (Pattern[i] != kAnyDigit ? Pattern[i] != Type[i] : !IsDigit(Type[i])) return false;
  return true;
}

// An empty list means the option was not given, so it holds nothing back.
bool Listed(const std::vector<std::string>& List, std::string_view Value) {
  return List.empty() || std::ranges::find(List, Value) != List.end();
}

}  // namespace

void TRecordFilter::AddMessageTypes(std::string_view List) {
  size_t from = 0;
  while (true) {
    const size_t comma = List.find(',', from);
    // Without another comma the length is npos and the item runs to the end. After a trailing
    // comma, from equals the size, which substr allows; the item is then empty and the length test
    // refuses it.
    std::string item(List.substr(from, comma == std::string_view::npos ? comma : comma - from));
    for (char& c : item)
      if (c == 'X') c = kAnyDigit;
    if (item.size() != kTypeLength ||
        !std::ranges::all_of(item, [](char c) { return IsDigit(c) || c == kAnyDigit; }))
      throw EFilter(Complaint(kBadMessageType, item, "--mti"));
    FMessageTypes.push_back(std::move(item));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
}

void TRecordFilter::AddSource(std::string_view Name) {
  FSources.emplace_back(Name);
}

void TRecordFilter::AddDestination(std::string_view Name) {
  FDestinations.emplace_back(Name);
}

void TRecordFilter::AddBit(std::string_view Spec) {
  // The first "=" splits, so the value may hold more of them: "48=A=B" asks bit 48 for "A=B".
  // "48=" asks for a bit that is present with an empty value, unlike "48", which leaves Value
  // unset and takes whatever the bit holds.
  const size_t equals = Spec.find('=');
  if (equals == std::string_view::npos) {
    FBits.push_back({ReadBit(Spec, "--bit"), true, std::nullopt});
    return;
  }
  FBits.push_back(
      {ReadBit(Spec.substr(0, equals), "--bit"), true, std::string(Spec.substr(equals + 1))});
}

void TRecordFilter::AddNoBit(std::string_view Number) {
  FBits.push_back({ReadBit(Number, "--no-bit"), false, std::nullopt});
}

void TRecordFilter::SetSince(std::string_view Time) {
  // An unreadable text throws before the assignment, so a time set earlier stays.
  FSince = ParseFilterTime(Time, "--since").First;
}

void TRecordFilter::SetUntil(std::string_view Time) {
  FUntil = ParseFilterTime(Time, "--until").Last;
}

bool TRecordFilter::Passes(const TRecordEvent& Record) const {
  // Most runs ask for nothing, and every record comes here.
  if (Empty()) return true;
  if (FErrorsOnly && !Record.Rejected()) return false;
  if (!Listed(FSources, Record.Source) || !Listed(FDestinations, Record.Destination)) return false;
  if (FSince && Record.Timestamp.Ms < FSince->Ms) return false;
  if (FUntil && Record.Timestamp.Ms > FUntil->Ms) return false;
  // This must stay ahead of the dereference below, as a rejected record has no message to test.
  if (Record.Rejected()) return FMessageTypes.empty() && FBits.empty();

  const TAFormatISO8583& message = *Record.Message;
  if (!FMessageTypes.empty() &&
      std::ranges::none_of(FMessageTypes, [&message](const std::string& Pattern) {
        return TypeMatches(Pattern, message.MessageType());
      }))
    return false;
  // Presence is settled first, so GetBit runs only on a bit that is there: a test with a Value
  // always has Present set. Two tests that contradict each other, such as bit 52 present and bit
  // 52 absent, let no message through.
  return std::ranges::all_of(FBits, [&message](const TBitTest& Test) {
    if (message.HasBit(Test.Bit) != Test.Present) return false;
    return !Test.Value || message.GetBit(Test.Bit) == *Test.Value;
  });
}

void TFilteredSink::Write(const TLogEvent& Event) {
  const auto* record = std::get_if<TRecordEvent>(&Event);
  // For an event of another kind get_if gives null, and the filter is not asked.
  if (record && !FFilter.Passes(*record)) return;
  FNext.Write(Event);
}

TFilterTime ParseFilterTime(std::string_view Text, std::string_view Option) {
  // The fields in order: where each begins, its width, the separator before it, its range.
  struct TPart {
    size_t Pos;
    size_t Width;
    char Before;
    int Min;
    int Max;
  };
  // Pos and Width count characters of the text, and Before is the one at Pos - 1. The order must
  // stay that of first and last below, which share the index.
  constexpr std::array<TPart, 7> kParts{{
      {0, 4, '\0', 1, 9999},  // year
      {5, 2, '-', 1, 12},     // month
      {8, 2, '-', 1, 31},     // day
      {11, 2, 'T', 0, 23},    // hour
      {14, 2, ':', 0, 59},    // minute
      {17, 2, ':', 0, 59},    // second
      {20, 3, '.', 0, 999},   // millisecond
  }};
  // The lengths the text may have: a date, then each optional part added.
  constexpr std::array<size_t, 4> kLengths{10, 16, 19, 23};
  const auto bad = [&] { return EFilter(Complaint(kBadTime, Text, Option)); };
  // Settling the length first lets the loop read separators and full-width fields without further
  // bounds checks: at length 16 it stops before the second, whose position 17 is past the text.
  if (std::ranges::find(kLengths, Text.size()) == kLengths.end()) throw bad();

  // What a field keeps when the text stops short of it: its lowest value in first, its highest in
  // last. "2010-06-15" thus runs from 00:00:00.000 to 23:59:59.999. Year, month and day are part
  // of every allowed length, so their values here are always overwritten.
  std::array<int, 7> first{0, 1, 1, 0, 0, 0, 0};
  std::array<int, 7> last{0, 1, 1, 23, 59, 59, 999};
  for (size_t i = 0; i < kParts.size(); ++i) {
    const TPart& part = kParts[i];
    if (part.Pos >= Text.size()) break;
    if (part.Before != '\0' && Text[part.Pos - 1] != part.Before) throw bad();
    const std::optional<int> value =
        ReadNumber(Text.substr(part.Pos, part.Width), part.Min, part.Max);
    if (!value) throw bad();
    first[i] = last[i] = *value;
  }
  // The ranges above look at each field alone, so 2010-02-30 gets this far; it is the encoding
  // that refuses a day its month does not have.
  const std::optional<TDateTime> from =
      TryEncodeDateTime(first[0], first[1], first[2], first[3], first[4], first[5], first[6]);
  const std::optional<TDateTime> to =
      TryEncodeDateTime(last[0], last[1], last[2], last[3], last[4], last[5], last[6]);
  if (!from || !to) throw bad();
  return {*from, *to};
}
