// Parses arbitrary bytes (setting and text as FuzzKit.h reads them), then uses the message the
// way every other holder of one does: Describe, Pack, GetKey, a copy into a fresh message,
// MaskCardData.
//
// Properties: for a text that parses, parsing Pack() again gives the same message type,
// header, flags, values and tailer, and so does the copy; MaskCardData changes no length, in
// a message that parsed or one that did not; Describe never throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/UAFormatISO8583.h"
#include "fuzz/FuzzKit.h"
#include "masking/UCardMask.h"

namespace {

// Same message type, header, presence flags, values and tailer.
void CheckSameContent(const TAFormatISO8583& Expected, const TAFormatISO8583& Actual,
                      const char* What) {
  Check(Actual.MessageType() == Expected.MessageType(), What);
  Check(Actual.Header() == Expected.Header(), What);
  Check(Actual.Tailer() == Expected.Tailer(), What);
  for (int bit = 1; bit <= 128; ++bit) {
    Check(Actual.HasBit(bit) == Expected.HasBit(bit), What);
    Check(Actual.GetBit(bit) == Expected.GetBit(bit), What);
  }
}

// Every length of Message kept by its masked copy, and every flag.
void CheckMaskKeepsLengths(const TAFormatISO8583& Message) {
  std::unique_ptr<TAFormatISO8583> masked;
  MustNotThrow("MaskCardData", [&] { masked = MaskCardData(Message); });
  Check(masked->MessageType().size() == Message.MessageType().size(),
        "masking changed the length of the message type");
  Check(masked->Header().size() == Message.Header().size(),
        "masking changed the length of the header");
  Check(masked->Tailer().size() == Message.Tailer().size(),
        "masking changed the length of the tailer");
  for (int bit = 1; bit <= 128; ++bit) {
    Check(masked->HasBit(bit) == Message.HasBit(bit), "masking changed a presence flag");
    Check(masked->GetBit(bit).size() == Message.GetBit(bit).size(),
          "masking changed the length of a value");
  }
  MustNotThrow("the masked message", [&] {
    Check(masked->Pack().size() == Message.Pack().size(), "masking changed the packed length");
    (void)masked->Describe();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMessageInput input;
  if (!ReadMessageInput(Data, Size, input)) return 0;
  const std::string text(input.Text);
  Check(MaskDigitRuns(text).size() == text.size(), "digit masking changed the length");

  auto message = TAFormatISO8583::Create(input.Dialect);
  message->FBinaryBitmap = input.BinaryBitmap;
  bool parsed = true;
  try {
    message->Unpack(text);
  } catch (const EAFormatISO8583& e) {
    Check(IsParseErrorText(e.what()), "the parser threw a text of no error it has");
    parsed = false;
  } catch (...) {
    ThrewUnexpectedly("Unpack");
  }

  std::string packed;
  std::string key;
  MustNotThrow("the message", [&] {
    (void)message->Describe();
    packed = message->Pack();
    key = message->GetKey();
  });
  CheckMaskKeepsLengths(*message);
  if (!parsed) return 0;

  auto again = TAFormatISO8583::Create(input.Dialect);
  again->FBinaryBitmap = input.BinaryBitmap;
  MustNotThrow("parsing Pack()", [&] { again->Unpack(packed); });
  CheckSameContent(*message, *again, "the parsed Pack() differs from the message");
  Check(again->Pack() == packed, "the parsed Pack() packs differently");

  // The fresh message starts under another dialect and bitmap form: the copy brings both.
  auto copy = TAFormatISO8583::Create(static_cast<uint8_t>(input.Dialect + 1));
  copy->FBinaryBitmap = !input.BinaryBitmap;
  MustNotThrow("the copy", [&] { copy->Assign(message.get()); });
  Check(copy->FDialect == message->FDialect, "the copy has another dialect");
  Check(copy->FBinaryBitmap == message->FBinaryBitmap, "the copy has another bitmap form");
  CheckSameContent(*message, *copy, "the copy differs from the message");
  MustNotThrow("the copied message", [&] {
    Check(copy->Pack() == packed, "the copy packs differently");
    Check(copy->GetKey() == key, "the copy has another key");
    (void)copy->Describe();
  });
  return 0;
}
