/*
 * Exercises the outbound side of TAFormatISO8583: packing a message to text, deriving its key,
 * copying it and describing it. Messages come from MakeMessage or from text put through Unpack,
 * and the assertions compare Pack with wire text spelled out by hand or built by WireText. The
 * round trip fits one set of sample bits to the specified widths of a dialect, parses the
 * resulting text and expects the same bytes back. FBinaryBitmap has to be set before Unpack, while
 * changing FDialect on a parsed message affects how its stored values are next written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "tests/support/FieldLengths.h"
#include "tests/support/TestMessages.h"

namespace {

using namespace std::string_literals;

// ---- Pack

TEST(ISO8583Pack, EmptyMessageIsTypeAndZeroBitmap) {
  // With bit 1 clear only the primary bitmap is written: 64 flags take 16 hexadecimal digits, or 8
  // raw bytes when FBinaryBitmap is set.
  EXPECT_EQ(TAFormatISO8583::Create(1)->Pack(), "0000" + std::string(16, '0'));
  TAFormatISO8583 raw(1);
  raw.FBinaryBitmap = true;
  EXPECT_EQ(raw.Pack(), "0000" + std::string(8, '\0'));
}

TEST(ISO8583Pack, ShortHeaderIsFilledWithBlanks) {
  // Only a text shorter than 12 characters leaves a short header, and it fails to parse.
  TAFormatISO8583 message(1);
  // Unpack stores the header before it finds the bitmap missing, so the five characters survive
  // the exception. Pack then adds seven blanks to reach the 12 that a header occupies.
  EXPECT_THROW(message.Unpack("ISO12"), EAFormatISO8583);
  EXPECT_EQ(message.Header(), "ISO12");
  EXPECT_EQ(message.Pack(),
            "ISO12       "
            "0000" +
                std::string(16, '0'));
}

TEST(ISO8583Pack, LengthPrefixHasTheTablesWidthAndIsNeverCut) {
  const std::string five = "ABCDE";
  const std::string long123(123, 'L');
  // The hexadecimal digit 4 is 0100, the flag of bit 2. For bit 48 the twelfth digit covers bits
  // 45 to 48, so its value is 1. The same five characters get prefix 05 or 005 depending on the
  // bit's table entry.
  EXPECT_EQ(MakeMessage("0200", {{2, five}})->Pack(),
            "0200"
            "4000000000000000"
            "05" +
                five);
  EXPECT_EQ(MakeMessage("0200", {{48, five}})->Pack(),
            "0200"
            "0000000000010000"
            "005" +
                five);
  EXPECT_EQ(MakeMessage("0200", {{2, ""}})->Pack(),
            "0200"
            "4000000000000000"
            "00");

  // Bit 56 has a 3-digit prefix in dialect 1 and a 2-digit one in dialect 2.
  auto message = MakeMessage("0200", {{56, long123}});
  message->FDialect = 2;
  // The width is a minimum: 123 needs three digits and is written whole although dialect 2 asks
  // for two. A two-digit reader would take 12 as the length, so values above 99 characters do not
  // survive a trip through such a bit.
  EXPECT_EQ(message->Pack(),
            "0200"
            "0000000000000100"
            "123" +
                long123);
  auto shortOne = MakeMessage("0200", {{56, five}});
  shortOne->FDialect = 2;
  EXPECT_EQ(shortOne->Pack(),
            "0200"
            "0000000000000100"
            "05" +
                five);
}

TEST(ISO8583Pack, FixedLengthValueIsWrittenAsStored) {
  // Bit 57 is variable in dialect 1 and 3 characters fixed in dialect 2.
  auto message = MakeMessage("0200", {{57, "ABCDE"}});
  message->FDialect = 2;
  // Pack neither cuts five characters to the three of the table nor fills one character up to
  // three. Whoever sets a fixed-length value must bring it to its width first.
  EXPECT_EQ(message->Pack(),
            "0200"
            "0000000000000080"
            "ABCDE");
  message = MakeMessage("0200", {{57, "A"}});
  message->FDialect = 2;
  EXPECT_EQ(message->Pack(),
            "0200"
            "0000000000000080"
            "A");
}

TEST(ISO8583Pack, LowerCaseBitmapComesBackUpperCase) {
  const auto message = TAFormatISO8583::CreateFromData(
      "0200"
      "a000000000000000"
      "0000000000000000"
      "000000",
      1);
  // Pack rebuilds the bitmap from the presence flags instead of keeping the text it read, hence
  // the capital A. Bit 1 stays set, so the secondary half is written even though it is all zeros.
  EXPECT_EQ(message->Pack(),
            "0200"
            "A000000000000000"
            "0000000000000000"
            "000000");
}

// ---- round trip over realistic traffic under every dialect

// Fixed-length values are cut or filled with "0" to the dialect's width so that each message
// is a valid message of that dialect; bits without data in the dialect carry no value. The
// widths are the specified ones, as in WireText: a wrong row of the library fails the trip.
std::vector<TestBit> Fit(const std::vector<TestBit>& bits, uint8_t dialect) {
  const std::array<int32_t, 128> widths = SpecifiedFieldLengths(dialect);
  std::vector<TestBit> out;
  for (TestBit b : bits) {
    const int e = widths[b.Bit - 1];
    // Negative entries mark values with a length prefix and keep their text. In dialect 4, bit 41
    // is 16 wide, so TERM0001 becomes TERM000100000000; bit 22 has width 0 there, so its value
    // becomes empty while the bit stays in the list.
    if (e >= 0) b.Value.resize(static_cast<size_t>(e), '0');
    out.push_back(b);
  }
  return out;
}

// The hexadecimal bitmap of a wire text turned into raw bytes.
std::string WithRawBitmap(const std::string& text, size_t headerLength) {
  const size_t start = headerLength + 4;
  // The top bit of the first digit is the flag of bit 1, which announces the secondary bitmap. A
  // first digit of C (1100) means 32 digits and 16 bytes; 7 (0111) means 16 digits and 8 bytes.
  const size_t digits = (std::stoi(text.substr(start, 1), nullptr, 16) & 8) ? 32 : 16;
  std::string bytes;
  for (size_t i = 0; i < digits; i += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(start + i, 2), nullptr, 16));
  }
  return text.substr(0, start) + bytes + text.substr(start + digits);
}

// One message in dialect-neutral form; Fit adapts the bits before they are written. The strings
// may hold NUL bytes, so they must be built with an explicit length or the s suffix.
struct RoundTripCase {
  const char* name;
  std::string type;
  std::vector<TestBit> bits;  // ascending
  std::string header;
  std::string tailer;
  bool binary;
};

// No bit lies above 64, so this message has a primary bitmap only. Bit 43 is fixed in the first
// table but carries a length prefix in dialects 2 and 3.
const std::vector<TestBit> kPurchase = {
    {2, "4111111111111111"},
    {3, "000000"},
    {4, "000000015000"},
    {7, "1217103015"},
    {11, "123456"},
    {12, "103015"},
    {13, "1217"},
    {18, "6011"},
    {22, "051"},
    {32, "008"},
    {35, "4111111111111111=25121010000000000"},
    {37, "123456789012"},
    {41, "TERM0001"},
    {42, "MERCHANT0000001"},
    {43, "ACME STORE           JAKARTA        ID"},
    {48, "0101ADDITIONAL PRIVATE DATA"},
    {49, "360"},
    {52, "0123456789ABCDEF"},
    {63, "BPA"},
};

const std::vector<TestBit> kResponse = {
    {2, "4111111111111111"}, {3, "000000"},  {4, "000000015000"}, {7, "1217103016"},
    {11, "123456"},          {12, "103015"}, {13, "1217"},        {32, "008"},
    {37, "123456789012"},    {38, "A1B2C3"}, {39, "00"},          {41, "TERM0001"},
    {42, "MERCHANT0000001"}, {48, "0101OK"}, {49, "360"},         {63, "BPA"},
};

// Bit 90 forces a secondary bitmap. Its value opens with the type, bit 11 and bit 7 of kPurchase,
// and Fit cuts it to 10 characters for dialect 2.
const std::vector<TestBit> kReversal = {
    {2, "4111111111111111"},
    {3, "000000"},
    {4, "000000015000"},
    {7, "1217103100"},
    {11, "123457"},
    {12, "103015"},
    {13, "1217"},
    {32, "008"},
    {37, "123456789012"},
    {39, "68"},
    {41, "TERM0001"},
    {42, "MERCHANT0000001"},
    {49, "360"},
    {60, "REV"},
    {63, "BPA"},
    {90, "020012345612171030150000000000800000000000"},
};

const std::vector<TestBit> kNetwork = {
    {7, "1217103000"},
    {11, "000001"},
    {48, "SIGN ON"},
    {70, "001"},
};

// These rows copy the vectors above, which works because objects in one source file are
// initialised in order of definition; keep this table below them. The s suffix keeps the NUL at
// the end of the tailer.
const std::vector<RoundTripCase> kRoundTrips = {
    {"0200 purchase", "0200", kPurchase, "", "", false},
    {"0200 behind a header", "0200", kPurchase, "ISO016000010", "", false},
    {"0210 response with tailer", "0210", kResponse, "", "\x03trailer\0"s, false},
    {"0400 reversal", "0400", kReversal, "ISO026000050", "", false},
    {"0800 with secondary bitmap", "0800", kNetwork, "", "", false},
    {"0200 raw-byte bitmap", "0200", kPurchase, "", "", true},
    {"0400 raw-byte bitmap", "0400", kReversal, "ISO016000010", "END", true},
};

TEST(ISO8583RoundTrip, PackGivesBackTheWireTextUnderEveryDialect) {
  // Dialect 0 stands for the numbers without a table of their own, which fall back to the first.
  for (uint8_t dialect : {1, 2, 3, 4, 0}) {
    for (const RoundTripCase& c : kRoundTrips) {
      SCOPED_TRACE(std::string(c.name) + ", dialect " + std::to_string(dialect));
      const std::vector<TestBit> bits = Fit(c.bits, dialect);
      // WireText writes a hexadecimal bitmap, so raw-byte cases are converted afterwards.
      std::string text = WireText(c.type, bits, dialect, c.header, c.tailer);
      if (c.binary) text = WithRawBitmap(text, c.header.size());

      auto message = TAFormatISO8583::Create(dialect);
      message->FBinaryBitmap = c.binary;
      message->Unpack(text);
      EXPECT_EQ(message->Pack(), text);
      EXPECT_EQ(message->Header(), c.header);
      EXPECT_EQ(message->Tailer(), c.tailer);
      EXPECT_EQ(message->MessageType(), c.type);
      // Checking the values as well catches a parser and a writer that are wrong in the same way
      // and would still reproduce the text.
      for (const TestBit& b : bits) EXPECT_EQ(message->GetBit(b.Bit), b.Value) << "bit " << b.Bit;
    }
  }
}

// ---- key

TEST(ISO8583Key, DateTimeAndTraceNumberInThatOrder) {
  // The key joins bits 13, 12 and 11: 1217, 103015, 123456. An absent bit adds nothing, so a
  // message with none of the three has an empty key.
  EXPECT_EQ(MakeMessage("0200", {{11, "123456"}, {12, "103015"}, {13, "1217"}})->GetKey(),
            "1217103015123456");
  EXPECT_EQ(MakeMessage("0200", {{11, "123456"}})->GetKey(), "123456");
  EXPECT_EQ(MakeMessage("0200", {{3, "000000"}})->GetKey(), "");

  auto message = MakeMessage("0200", {{13, "1217"}});
  // The key is worked out from the bits at each call, so a value given to SetKey does not show.
  message->SetKey("ignored");
  EXPECT_EQ(message->GetKey(), "1217");
}

// ---- copy and user record

void FillRecord(TAUserData& record, int seed) {
  // Offsets differ from field to field, so a copy that swaps two numeric fields is noticed.
  record.FNumber1 = seed + 1;
  record.FValue1 = seed + 2;
  record.FValue2 = seed + 3;
  record.FValue3 = seed + 4;
  record.FValue4 = seed + 5;
  record.FValue5 = seed + 6;
  record.FValue6 = seed + 7;
  record.FText = "text" + std::to_string(seed);
  record.FNumber2 = seed + 8;
  record.FNumber3 = seed + 9;
  record.FFlag = static_cast<uint8_t>(seed + 10);
}

// ownValue2 is what the target held before the copy, since FValue2 is the one field that stays
// behind.
void ExpectCarried(const TAUserData& target, const TAUserData& source, int64_t ownValue2) {
  EXPECT_EQ(target.FNumber1, source.FNumber1);
  EXPECT_EQ(target.FValue1, source.FValue1);
  EXPECT_EQ(target.FValue2, ownValue2);
  EXPECT_EQ(target.FValue3, source.FValue3);
  EXPECT_EQ(target.FValue4, source.FValue4);
  EXPECT_EQ(target.FValue5, source.FValue5);
  EXPECT_EQ(target.FValue6, source.FValue6);
  EXPECT_EQ(target.FText, source.FText);
  EXPECT_EQ(target.FNumber2, source.FNumber2);
  EXPECT_EQ(target.FNumber3, source.FNumber3);
  EXPECT_EQ(target.FFlag, source.FFlag);
}

TEST(ISO8583Copy, UserRecordCarriesAllButValue2) {
  TAUserData source, target;
  FillRecord(source, 100);
  FillRecord(target, 500);
  target.Assign(&source);
  // The target was filled from seed 500, so its own FValue2 is 500 + 3.
  ExpectCarried(target, source, 503);

  TAFormatISO8583 message(1);
  try {
    message.Assign(&source);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TAUserData to a TAFormatISO8583");
  }
}

TEST(ISO8583Copy, TargetTakesDialectBitmapFormRecordAddressesKeyAndBits) {
  auto source = TAFormatISO8583::Create(3);
  source->FBinaryBitmap = true;
  // Byte 0x70 is 0111 0000, bits 2, 3 and 4; the closing 0x01 is bit 64. The bitmap stands in a
  // literal of its own so that its last escape cannot absorb the digits that follow.
  source->Unpack(
      "ISO016000010"
      "0200"
      "\x70\0\0\0\0\0\0\x01"s
      "04ABCD"
      "000000"
      "000000015000"
      "0123456789ABCDEF"
      "tail");
  source->FSourceIP = "10.1.1.1";
  source->FSourcePort = 1;
  source->FDestIP = "10.2.2.2";
  source->FDestPort = 2;
  FillRecord(source->UserData(), 0);

  auto target = TAFormatISO8583::Create(2);
  FillRecord(target->UserData(), 50);
  target->Assign(source.get());

  EXPECT_EQ(target->FDialect, 3);
  EXPECT_TRUE(target->FBinaryBitmap);
  ExpectCarried(target->UserData(), source->UserData(), 53);
  EXPECT_EQ(target->FSourceIP, "10.1.1.1");
  EXPECT_EQ(target->FSourcePort, 1);
  EXPECT_EQ(target->FDestIP, "10.2.2.2");
  EXPECT_EQ(target->FDestPort, 2);
  // The qualified call bypasses the override and reads the key held by the base class.
  EXPECT_EQ(target->TAFormat::GetKey(), "");  // the source has none of bits 13, 12 and 11
  EXPECT_EQ(target->Header(), "ISO016000010");
  EXPECT_EQ(target->Tailer(), "tail");
  for (int n = 1; n <= 128; ++n) {
    EXPECT_EQ(target->HasBit(n), n == 2 || n == 3 || n == 4 || n == 64) << n;
  }
  EXPECT_EQ(target->GetBit(2), "ABCD");
  EXPECT_EQ(target->GetBit(3), "000000");
  EXPECT_EQ(target->GetBit(4), "000000015000");
  EXPECT_EQ(target->GetBit(64), "0123456789ABCDEF");
  EXPECT_EQ(target->Pack(),
            "ISO016000010"
            "0200"
            "\x70\0\0\0\0\0\0\x01"s
            "04ABCD"
            "000000"
            "000000015000"
            "0123456789ABCDEF"
            "tail");
}

TEST(ISO8583Copy, TargetThatHeldAMessageEndsUpEqualToTheSource) {
  // The target starts with a header, a secondary bitmap and a tailer, none of which the source
  // has, so leftovers of any of them would show.
  auto target = TAFormatISO8583::CreateFromData(
      "ISO000000009" + WireText("0800", {{7, "1217103000"}, {70, "301"}}) + "old", 1);
  const auto source = MakeMessage("0200", {{3, "000000"}, {11, "000042"}});
  target->Assign(source.get());
  EXPECT_EQ(target->Pack(),
            "0200"
            "2020000000000000"
            "000000"
            "000042");
  EXPECT_FALSE(target->HasBit(70));
  EXPECT_EQ(target->Tailer(), "");
  EXPECT_EQ(target->Header(), "");
}

TEST(ISO8583Copy, IntoAPlainFormatLeavesThePackedText) {
  const auto source = MakeMessage("0200", {{11, "123456"}, {12, "103015"}, {13, "1217"}});
  TAFormat target;
  // A plain TAFormat has no bits to fill: it keeps the source's packed text as raw data and the
  // key the source derived.
  target.Assign(source.get());
  const std::string packed =
      "0200"
      "0038000000000000"
      "123456"
      "103015"
      "1217";
  EXPECT_EQ(target.RawData(), packed);
  EXPECT_EQ(target.Pack(), packed);
  EXPECT_EQ(target.GetKey(), "1217103015123456");
}

TEST(ISO8583Copy, ToItselfKeepsTheMessage) {
  auto message = MakeMessage("0400", {{2, "4111111111111111"}, {90, std::string(42, '7')}});
  const std::string packed =
      "0400"
      "C000000000000000"
      "0000004000000000"
      "16"
      "4111111111111111"
      "777777777777777777777777777777777777777777";
  ASSERT_EQ(message->Pack(), packed);
  // An Assign that cleared the target before packing the source would lose the message here.
  message->Assign(message.get());
  EXPECT_EQ(message->Pack(), packed);
}

TEST(ISO8583Copy, ParseErrorInTheTargetKeepsWhatStep1AndTheBaseCopied) {
  // Bit 57 holds 2 characters; dialect 2 reads it as 3 fixed characters.
  auto source = MakeMessage("0200", {{11, "000001"}, {57, "AB"}});
  source->FDialect = 2;
  source->FSourceIP = "src";
  FillRecord(source->UserData(), 7);

  TAFormatISO8583 target(1);
  try {
    target.Assign(source.get());
    FAIL() << "no error";
  } catch (const EAFormatISO8583& e) {
    EXPECT_STREQ(e.what(), "Data not Enough for Bit 57");
  }
  // Dialect, addresses, key and record are copied before the text is parsed, and bit 11 is read
  // before bit 57 fails. A failed Assign therefore leaves a partly changed target.
  EXPECT_EQ(target.FDialect, 2);
  EXPECT_EQ(target.FSourceIP, "src");
  EXPECT_EQ(target.TAFormat::GetKey(), "000001");
  EXPECT_EQ(target.UserData().FText, "text7");
  EXPECT_EQ(target.GetBit(11), "000001");
}

// ---- description

TEST(ISO8583Describe, BaseDescriptionThenTheBitListing) {
  // Bit 70 is the sixth flag of the secondary half, hence 04 in its first byte. Bit 1 is set too,
  // but the listing leaves it out.
  const auto message = MakeMessage("0800", {{70, "301"}});
  // The packed text 0800 8000000000000000 0400000000000000 301 as hexadecimal pairs.
  EXPECT_EQ(message->Describe(),
            "\r\nMessage         : ["
            "30 38 30 30 "
            "38 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 "
            "30 34 30 30 30 30 30 30 30 30 30 30 30 30 30 30 "
            "33 30 31]"
            "\r\nRawData         : []"
            "\r\nSourceIP        : "
            "\r\nSourcePort      : 0"
            "\r\nDestIP          : "
            "\r\nDestPort        : 0"
            "\r\nISO Header  : []"
            "\r\nMessageType : 0800"
            "\r\nBitmap      : 80000000000000000400000000000000"
            "\r\nBits[070] = [301]"
            "\r\nISO Tailer  : []");
}

}  // namespace
