/*
 * Exercises the base message through its public calls: what a fresh one reports, whether bytes
 * survive Unpack and Pack, and what Assign carries into another object. Assign into an ISO 8583
 * message also parses the copied raw text there, so the copy can throw halfway, and the state left
 * behind is checked as well. Pairs that cannot be copied must raise a conversion error.
 */
#include "formats/UAFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/UAFormatISO8583.h"

namespace {

using namespace std::string_literals;

// The line break leads each line, so the text starts with CR LF and ends without one.
TEST(UAFormat, FreshFormatDescribesAsSixEmptyLines) {
  const auto format = TAFormat::Create();
  EXPECT_EQ(format->Describe(),
            "\r\nMessage         : []"
            "\r\nRawData         : []"
            "\r\nSourceIP        : "
            "\r\nSourcePort      : 0"
            "\r\nDestIP          : "
            "\r\nDestPort        : 0");
  EXPECT_EQ(format->GetKey(), "");
  EXPECT_EQ(format->Pack(), "");
}

// Message shows the packed text as hexadecimal pairs, while RawData leaves "A" readable and
// escapes the rest. The percent sign itself becomes %25, so it can't be read as the start of an
// escape.
TEST(UAFormat, DescribeDumpsThePackedTextAndEscapesTheRawText) {
  TAFormat format;
  format.Unpack("A\r%");
  format.FSourceIP = "10.0.0.1";
  format.FSourcePort = 5001;
  format.FDestIP = "host b";
  format.FDestPort = -1;
  EXPECT_EQ(format.Describe(),
            "\r\nMessage         : [41 0D 25]"
            "\r\nRawData         : [A%0D%25]"
            "\r\nSourceIP        : 10.0.0.1"
            "\r\nSourcePort      : 5001"
            "\r\nDestIP          : host b"
            "\r\nDestPort        : -1");
}

TEST(UAFormat, UnpackThenPackKeepsEveryByte) {
  // The s suffix keeps all seven bytes, two of them NUL; a plain literal would end at the first
  // NUL.
  const std::string text = "a\0b\xFF\r\n\0"s;
  TAFormat format;
  format.Unpack(text);
  EXPECT_EQ(format.Pack(), text);
  EXPECT_EQ(format.RawData(), text);
}

TEST(UAFormat, CopyIntoAnotherFormatCopiesEveryField) {
  TAFormat source;
  source.Unpack("raw\0text"s);
  source.SetKey("KEY1");
  source.FSourceIP = "1.2.3.4";
  source.FSourcePort = 10;
  source.FDestIP = "5.6.7.8";
  source.FDestPort = 20;

  TAFormat target;
  target.SetKey("old");
  target.Assign(&source);
  EXPECT_EQ(target.RawData(), "raw\0text"s);
  EXPECT_EQ(target.GetKey(), "KEY1");
  EXPECT_EQ(target.FSourceIP, "1.2.3.4");
  EXPECT_EQ(target.FSourcePort, 10);
  EXPECT_EQ(target.FDestIP, "5.6.7.8");
  EXPECT_EQ(target.FDestPort, 20);
  EXPECT_EQ(target.Describe(),
            "\r\nMessage         : [72 61 77 00 74 65 78 74]"
            "\r\nRawData         : [raw%00text]"
            "\r\nSourceIP        : 1.2.3.4"
            "\r\nSourcePort      : 10"
            "\r\nDestIP          : 5.6.7.8"
            "\r\nDestPort        : 20");
}

TEST(UAFormat, CopyErrorsNameTheClassesAsTheSystemSpellsThem) {
  TAFormat format;
  TAUserData record;
  const struct {
    TPersistent& target;
    const TPersistent* source;
    const char* text;
  } cases[] = {
      {record, &format, "Cannot assign a TAFormat to a TAUserData"},
      {format, nullptr, "Cannot assign a nil to a TAFormat"},
      {format, &record, "Cannot assign a TAUserData to a TAFormat"},
  };
  for (const auto& c : cases) {
    try {
      c.target.Assign(c.source);
      // Unlike FAIL, this does not leave the test, so the remaining pairs are still tried.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(UAFormat, CopyIntoAnIsoMessageRunsItsParser) {
  TAFormat source;
  source.Unpack("08000000000000000000tail");
  source.SetKey("K");
  source.FSourceIP = "src";

  TAFormatISO8583 target(1);
  target.Assign(&source);
  EXPECT_EQ(target.MessageType(), "0800");
  EXPECT_EQ(target.Tailer(), "tail");
  EXPECT_EQ(target.RawData(), "08000000000000000000tail");
  // The ISO class builds its own GetKey from bits, so the copied key is read through the base
  // class.
  EXPECT_EQ(target.TAFormat::GetKey(), "K");
  EXPECT_EQ(target.FSourceIP, "src");
}

TEST(UAFormat, FailedParseInACopyKeepsWhatWasCopiedBeforeIt) {
  TAFormat source;
  // Two characters follow the type where 16 bitmap digits are needed, so parsing stops at the
  // bitmap.
  source.Unpack("0200ZZ");
  source.SetKey("K");
  source.FDestIP = "dst";
  source.FDestPort = 7;

  TAFormatISO8583 target(1);
  try {
    target.Assign(&source);
    FAIL() << "no error";
  } catch (const EAFormatISO8583& e) {
    EXPECT_STREQ(e.what(), "Primary Bitmap Length is Invalid");
  }
  EXPECT_EQ(target.FDestIP, "dst");
  EXPECT_EQ(target.FDestPort, 7);
  EXPECT_EQ(target.RawData(), "0200ZZ");
  EXPECT_EQ(target.TAFormat::GetKey(), "K");
}

}  // namespace
