// Feeds arbitrary bytes to the ISO 8583 parser (setting and text as FuzzKit.h reads them).
//
// Properties: the parser throws nothing but EAFormatISO8583 with one of its texts; a
// half-parsed message still packs, gives its key and describes; the long values a walk of the
// long ones visits are those of a walk of all; parsing the same text again into the same
// object gives the same outcome, so that nothing of the earlier message leaks into the next.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "fuzz/FuzzKit.h"

namespace {

// The parse's outcome: the error text, or nothing when it parsed.
std::optional<std::string> Parse(TAFormatISO8583& Message, const std::string& Text) {
  try {
    Message.Unpack(Text);
  } catch (const EAFormatISO8583& e) {
    Check(IsParseErrorText(e.what()), "the parser threw a text of no error it has");
    return std::string(e.what());
  } catch (...) {
    ThrewUnexpectedly("Unpack");
  }
  return std::nullopt;
}

// The bits of Message whose value is at least MinSize bytes, found by walking every bit and by
// the walk that passes over the fields that cannot be so long: they must agree.
void CheckLongValues(const TAFormatISO8583& Message, size_t MinSize) {
  using TVisited = std::vector<std::pair<int, std::string_view>>;
  TVisited all;
  Message.ForEachBit([&](int Bit, std::string_view Value) {
    if (Value.size() >= MinSize) all.emplace_back(Bit, Value);
  });
  TVisited longOnes;
  Message.ForEachBitOfAtLeast(
      MinSize, [&](int Bit, std::string_view Value) { longOnes.emplace_back(Bit, Value); });
  Check(all == longOnes, "the walk of long values visits other values than the walk of all");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMessageInput input;
  if (!ReadMessageInput(Data, Size, input)) return 0;
  const std::string text(input.Text);

  auto message = TAFormatISO8583::Create(input.Dialect);
  message->FBinaryBitmap = input.BinaryBitmap;
  const std::optional<std::string> first = Parse(*message, text);
  for (const size_t minSize : {1, 3, 13, 16, 40}) CheckLongValues(*message, minSize);

  std::string packed;
  MustNotThrow("a parsed or half-parsed message", [&] {
    packed = message->Pack();
    (void)message->GetKey();
    (void)message->Describe();
  });

  const std::optional<std::string> second = Parse(*message, text);
  Check(first == second, "parsing the same text again ends differently");
  Check(message->Pack() == packed, "parsing the same text again packs differently");
  return 0;
}
