// Feeds arbitrary bytes to the ISO 8583 parser and checks what must hold for every message it
// accepts. The first byte picks the setting: its low three bits the dialect (0 to 7, so the
// values that fall back to the first table are reached too), bit 3 the raw-byte bitmap. The
// rest is the wire text.
//
// Properties: nothing but EAFormatISO8583 escapes the parser; a half-parsed message still
// packs and describes; a parsed message packs into a text that parses back to the same text;
// the copy reproduces it; masking keeps every length; the description never throws.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardMask.h"

namespace {

void Check(bool Condition, const char* What) {
  if (!Condition) {
    std::fprintf(stderr, "property violated: %s\n", What);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const auto dialect = static_cast<uint8_t>(Data[0] & 0x07);
  const bool binary = (Data[0] & 0x08) != 0;
  const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);

  auto message = TAFormatISO8583::Create(dialect);
  message->FBinaryBitmap = binary;
  try {
    message->Unpack(text);
  } catch (const EAFormatISO8583&) {
    // What was parsed before the fault stays readable.
    (void)message->Pack();
    (void)message->Describe();
    return 0;
  }

  const std::string packed = message->Pack();
  auto again = TAFormatISO8583::Create(dialect);
  again->FBinaryBitmap = binary;
  again->Unpack(packed);  // an exception here is a finding: it aborts the run
  Check(again->Pack() == packed, "Pack of the re-parsed message differs");
  for (int n = 1; n <= 128; ++n) {
    Check(again->HasBit(n) == message->HasBit(n), "presence differs after re-parse");
    Check(again->GetBit(n) == message->GetBit(n), "value differs after re-parse");
  }

  auto copy = TAFormatISO8583::Create(static_cast<uint8_t>(dialect ^ 0x03));
  copy->Assign(message.get());
  Check(copy->Pack() == packed, "the copy packs differently");
  Check(copy->GetKey() == message->GetKey(), "the copy has another key");

  const auto masked = MaskCardData(*message);
  Check(masked->Pack().size() == packed.size(), "masking changed a length");
  Check(MaskDigitRuns(text).size() == text.size(), "digit masking changed the length");

  (void)message->Describe();
  (void)masked->Describe();
  return 0;
}
