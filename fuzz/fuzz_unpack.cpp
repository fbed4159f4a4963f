// Feeds arbitrary bytes to the ISO 8583 parser (setting and text as FuzzKit.h reads them).
//
// Properties: the parser throws nothing but EAFormatISO8583 with one of its texts; a
// half-parsed message still packs, gives its key and describes; parsing the same text again
// into the same object gives the same outcome, so that nothing of the earlier message leaks
// into the next.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMessageInput input;
  if (!ReadMessageInput(Data, Size, input)) return 0;
  const std::string text(input.Text);

  auto message = TAFormatISO8583::Create(input.Dialect);
  message->FBinaryBitmap = input.BinaryBitmap;
  const std::optional<std::string> first = Parse(*message, text);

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
