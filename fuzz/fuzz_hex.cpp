// Feeds arbitrary text to the hexadecimal reader of describe --hex, then describes what it
// read as describe does, with card data shown and hidden. Setting and text as FuzzKit.h reads
// them.
//
// Properties: nothing throws but the parser's own errors; a good text gives at most one byte
// per two characters; a bad character lies inside the text; a text of hexadecimal digits
// alone, in pairs, reads as those pairs; the description never throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "fuzz/FuzzKit.h"
#include "masking/UCardMask.h"
#include "tools/tarvexctl/UHexInput.h"

namespace {

int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The bytes of a text of digit pairs alone; false for any other text.
bool PlainPairs(std::string_view Text, std::string& Bytes) {
  if (Text.size() % 2 != 0) return false;
  for (size_t i = 0; i < Text.size(); i += 2) {
    const int high = DigitValue(Text[i]);
    const int low = DigitValue(Text[i + 1]);
    if (high < 0 || low < 0) return false;
    Bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMessageInput input;
  if (!ReadMessageInput(Data, Size, input)) return 0;

  THexInput hex;
  MustNotThrow("ReadHexInput", [&] { hex = ReadHexInput(input.Text); });
  Check(hex.BadCharacter <= input.Text.size(), "a bad character past the end of the text");
  Check(!(hex.BadCharacter != 0 && hex.OddDigits), "both a bad character and odd digits");
  std::string plain;
  if (PlainPairs(input.Text, plain)) {
    Check(hex.Ok(), "digit pairs alone not read");
    Check(hex.Bytes == plain, "digit pairs alone read as other bytes");
  }
  if (!hex.Ok()) return 0;
  Check(hex.Bytes.size() * 2 <= input.Text.size(), "more bytes than pairs of characters");

  auto message = TAFormatISO8583::Create(input.Dialect);
  message->FBinaryBitmap = input.BinaryBitmap;
  try {
    message->Unpack(hex.Bytes);
  } catch (const EAFormatISO8583& e) {
    Check(IsParseErrorText(e.what()), "the parser threw a text of no error it has");
  } catch (...) {
    ThrewUnexpectedly("Unpack");
  }
  MustNotThrow("the description", [&] {
    (void)message->Describe();
    (void)MaskCardData(*message)->Describe();
  });
  return 0;
}
