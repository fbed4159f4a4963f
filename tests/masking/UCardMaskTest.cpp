/*
 * Checks the hiding of card data in three forms: a masked copy of a whole message, digit runs in
 * free text, and secrets at fixed places inside registration data. MaskCardData works by bit
 * number, MaskDigitRuns by the length of a run, and HideRegistrationSecrets by the layout that bit
 * 63 names. All three keep the length of the text, so positions and length prefixes stay valid. A
 * number keeps its first six and last four characters only from 13 characters on; shorter PANs are
 * starred completely, while shorter digit runs in free text are left alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "masking/UCardMask.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UAFormatISO8583utils.h"
#include "tests/support/TestMessages.h"

namespace {

using namespace std::string_literals;

// The middle of a PAN becomes length - 10 stars: 6 for 16 characters, 3 for 13. Blanks, hyphens
// and a NUL count like digits, so the last row ends in 111 and the NUL. An empty PAN stays present
// as an empty field.
TEST(CardDataMask, AccountNumberKeepsFirstSixAndLastFour) {
  const struct {
    std::string pan, masked;
  } cases[] = {
      {"4111111111111111", "411111******1111"},
      {"4111111111111", "411111***1111"},  // 13: the shortest that shows anything
      {"411111111111", "************"},    // 12
      {"4111111111111111111", "411111*********1111"},
      {"", ""},
      {"41111 1111-1111\0"s, "41111 ******111\0"s},  // characters, not digits
  };
  for (const auto& c : cases) {
    const auto message = MakeMessage("0200", {{2, c.pan}, {3, "000000"}});
    const auto masked = MaskCardData(*message);
    EXPECT_EQ(masked->GetBit(2), c.masked) << c.pan;
    EXPECT_TRUE(masked->HasBit(2));
    EXPECT_EQ(masked->GetBit(3), "000000");
  }
}

// Fields that are secret as a whole lose all their characters. Bit 48 keeps its card number here
// because there is no bit 63 to mark it as a registration; the digit-run rule is not applied to
// it.
TEST(CardDataMask, TrackPinAndChipDataBecomeStarsOfTheSameLength) {
  const auto message = MakeMessage("0200", {{2, "4111111111111111"},
                                            {4, "000000015000"},
                                            {35, "4111111111111111=2512101"},
                                            {36, "TRACK3DATA"},
                                            {45, "B4111111111111111^DOE/J^2512"},
                                            {48, "4111111111111111 stays"},
                                            {52, "0123456789ABCDEF"},
                                            {55, "9F2608AABBCCDDEEFF0011"},
                                            {90, std::string(42, '1')}});
  const auto masked = MaskCardData(*message);
  for (int bit : {35, 36, 45, 52, 55}) {
    EXPECT_EQ(masked->GetBit(bit), std::string(message->GetBit(bit).size(), '*')) << bit;
  }
  for (int bit : {4, 48, 90}) EXPECT_EQ(masked->GetBit(bit), message->GetBit(bit)) << bit;
  // Presence and packed size must match too, so that a masked copy has the same structure as the
  // message it stands for.
  for (int n = 1; n <= 128; ++n) EXPECT_EQ(masked->HasBit(n), message->HasBit(n)) << n;
  EXPECT_EQ(masked->Pack().size(), message->Pack().size());
  EXPECT_EQ(message->GetBit(2), "4111111111111111");  // the original is untouched
}

TEST(CardDataMask, CopyKeepsEverythingElse) {
  auto message = TAFormatISO8583::Create(3);
  // Must be set before Unpack, because the bitmap in the text below is eight raw bytes and not hex
  // digits.
  message->FBinaryBitmap = true;
  // The bitmap byte 0x40 announces bit 2 alone, and 16 is the length prefix of the PAN. The bitmap
  // has a literal of its own because an octal escape takes up to three digits: a 16 directly after
  // the last \0 would be read as part of it. The s suffix keeps the NULs.
  message->Unpack(
      "ISO016000010"
      "0200"
      "\x40\0\0\0\0\0\0\0"s
      "164111111111111111"
      "tail");
  message->FSourceIP = "10.0.0.1";
  message->FSourcePort = 4000;
  message->FDestIP = "10.0.0.2";
  message->FDestPort = 5000;
  message->SetKey("K");
  message->UserData().FText = "record";

  const auto masked = MaskCardData(*message);
  EXPECT_EQ(masked->FDialect, 3);
  EXPECT_TRUE(masked->FBinaryBitmap);
  EXPECT_EQ(masked->Header(), "ISO016000010");
  EXPECT_EQ(masked->MessageType(), "0200");
  EXPECT_EQ(masked->Tailer(), "tail");
  EXPECT_EQ(masked->FSourceIP, "10.0.0.1");
  EXPECT_EQ(masked->FSourcePort, 4000);
  EXPECT_EQ(masked->FDestIP, "10.0.0.2");
  EXPECT_EQ(masked->FDestPort, 5000);
  // The qualified name asks the base class for its key, past anything the derived class declares
  // under that name.
  EXPECT_EQ(masked->TAFormat::GetKey(), "K");
  EXPECT_EQ(masked->UserData().FText, "record");
  // The length prefix is still 16 and only the middle of the PAN has changed, so the copy packs to
  // a text of the same form.
  EXPECT_EQ(masked->Pack(),
            "ISO016000010"
            "0200"
            "\x40\0\0\0\0\0\0\0"s
            "16411111******1111"
            "tail");
}

// Text taken in by the base class alone has no bits to go by, so the copy is masked by digit runs.
TEST(CardDataMask, RawTextOfTheBaseIsMaskedToo) {
  auto message = TAFormatISO8583::Create(1);
  message->TAFormat::Unpack("PAN 4111111111111111");
  EXPECT_EQ(MaskCardData(*message)->RawData(), "PAN 411111******1111");
}

// A run ends at the first character that is not a digit, so 8 digits, a letter and 8 digits are
// left alone. Digits directly before a card number join its run: the 23 digits starting with 0200
// are treated as one, with 13 stars. After the = sign the 10 digits are too few to be hidden.
TEST(CardDataMask, DigitRunsOfThirteenOrMore) {
  const struct {
    std::string text, masked;
  } cases[] = {
      {"", ""},
      {"no digits", "no digits"},
      {"123456789012", "123456789012"},
      {"1234567890123", "123456***0123"},
      {"4111111111111111", "411111******1111"},
      {"x4111111111111111=2512101000", "x411111******1111=2512101000"},
      {"02001234567890123456789", "020012*************6789"},
      {"4111111111111111 5500000000000004", "411111******1111 550000******0004"},
      {"41111111a11111111", "41111111a11111111"},
      {"\0"
       "4111111111111111\0"s,
       "\0"
       "411111******1111\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskDigitRuns(c.text), c.masked) << c.text;
}

// Blanks the capture put in to pad short body lines do not end a run; the data's own do.
TEST(CardDataMask, DigitRunsAcrossInsertedBlanks) {
  // A span is a 0-based offset and a length. Digits on both sides of it count as one run while the
  // blanks stay where they are: 7 and 9 digits around {7, 3} make 16, with one star before the
  // blanks and five after. Any blank outside the spans ends the run, so the same text without
  // spans is not masked. Spans that reach past the end of the text are accepted.
  const struct {
    const char* Name;
    std::string Text;
    std::vector<TTextSpan> Inserted;
    std::string Masked;
  } cases[] = {
      {"a number split by padding", "4111111   111111111", {{7, 3}}, "411111*   *****1111"},
      {"the same text without padding known", "4111111   111111111", {}, "4111111   111111111"},
      {"a blank of the data's own before the padding",
       "4111111    111111111",
       {{8, 3}},
       "4111111    111111111"},
      {"a blank of the data's own after the padding",
       "4111111    111111111",
       {{7, 3}},
       "4111111    111111111"},
      {"split twice", "4111  111  1111111111", {{4, 2}, {9, 2}}, "4111  11*  ******1111"},
      {"padding at both ends", "  4111111111111111  ", {{0, 2}, {18, 2}}, "  411111******1111  "},
      {"padding next to padding", "41111    11111111111", {{5, 2}, {7, 2}}, "41111    1******1111"},
      {"runs too short even joined", "411111  111111", {{6, 2}}, "411111  111111"},
      {"padding past the end of the text", "4111111111111111", {{16, 30}}, "411111******1111"},
      {"padding running over the end", "4111111111111111   ", {{16, 30}}, "411111******1111   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MaskDigitRuns(c.Text, c.Inserted), c.Masked);
  }
}

// Registrations (bit-63 codes 511 and 512) as the description lays them out.
const std::string kCard =
    "REG1"
    "01"
    "601234567890123456"
    "0812345678901"
    "10"
    "02"
    "123456"
    "2"
    "0812000000001"
    "0812000000002";
// The first account is 22 digits long, enough for the digit-run rule, and yet it is expected
// unchanged below: registrations are masked by position only.
const std::string kAccount1 = "1234567890123456789012";
const std::string kAccount2 = "ABCDEFGHIJKLMNOPQRSTUV";
const std::string kAccounts =
    "REG2"
    "00"
    "0812345678901"
    "2" +
    kAccount1 + kAccount2 +
    "1"
    "SV"
    "654321";  // default 65, service 66..67, PIN 68..73

// Card data travels inside the private data of a registration; every output that hides card
// data must hide it there too.
TEST(HideRegistrationSecrets, HidesPanAndPinInPlace) {
  const std::string kHiddenCard =
      "REG1"
      "01"
      "601234********3456"
      "0812345678901"
      "10"
      "02"
      "******"
      "2"
      "0812000000001"
      "0812000000002";
  // With two accounts the PIN is at 68..73; its place has to be worked out from the count, as in
  // the listing.
  const std::string kHiddenAccounts =
      "REG2"
      "00"
      "0812345678901"
      "2" +
      kAccount1 + kAccount2 +
      "1"
      "SV"
      "******";
  struct Row {
    const char* Name;
    const char* Type;
    const char* Code;
    std::string Value;
    std::string Expected;
  };
  // Only the code in bit 63 matters, not the message type, although the description decodes
  // registrations for 0600 and 0610 alone. Cut to 18 characters, the value holds 12 of the PAN and
  // all are starred; one more makes 13 and shows the ends. Code 5110 must not be taken for 511,
  // while blanks around 511 are ignored.
  const std::array<Row, 11> kRows = {{
      {"card", "0600", "511", kCard, kHiddenCard},
      {"card under any message type", "0200", "511", kCard, kHiddenCard},
      {"code with blanks", "0610", " 511 ", kCard, kHiddenCard},
      {"PAN cut below 13 characters", "0600", "511", kCard.substr(0, 18),
       "REG101"
       "************"},
      {"PAN of 13 characters", "0600", "511", kCard.substr(0, 19),
       "REG101"
       "601234"
       "***"
       "8901"},
      {"PIN cut short", "0600", "511", kCard.substr(0, 44), kHiddenCard.substr(0, 44)},
      {"accounts", "0610", "512", kAccounts, kHiddenAccounts},
      {"PIN after no accounts", "0610", "512",
       "REG2"
       "00"
       "0812345678901"
       "0"
       "Y"
       "SV"
       "654321",
       "REG2"
       "00"
       "0812345678901"
       "0"
       "Y"
       "SV"
       "******"},
      {"PIN past the end", "0610", "512", kAccounts.substr(0, 67), kAccounts.substr(0, 67)},
      {"SMS unchanged", "0200", "521", kCard, kCard},
      {"other code unchanged", "0600", "5110", kCard, kCard},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(HideRegistrationSecrets(*MakeMessage(r.Type, {{48, r.Value}, {63, r.Code}})),
              r.Expected);
  }
  // Without bit 63 the private data comes back unchanged, and without bit 48 the result is empty.
  EXPECT_EQ(HideRegistrationSecrets(*MakeMessage("0600", {{48, kCard}})), kCard);
  EXPECT_EQ(HideRegistrationSecrets(*MakeMessage("0600", {{63, "511"}})), "");
}

TEST(HideRegistrationSecrets, MaskedCopyDescribesWithoutThem) {
  const auto message = MakeMessage("0600", {{48, kCard}, {63, "511"}});
  const std::string listing = DescribeBits(*MaskCardData(*message));
  EXPECT_EQ(listing.find("601234567890123456"), std::string::npos) << listing;
  // The PIN 123456 also occurs inside the phone number 0812345678901, so a search for it alone
  // would always succeed. Adding the customer type 02 before it and the count 2 after it makes the
  // text unique to the PIN's place in the raw value.
  EXPECT_EQ(listing.find("021234562"), std::string::npos) << listing;  // types, PIN, count
  EXPECT_NE(listing.find("        PAN : [601234********3456]\r\n"), std::string::npos);
  EXPECT_NE(listing.find("        PIN : [******]\r\n"), std::string::npos);
  // Describe is a second way to print a message and has to be free of both secrets as well.
  const std::string described = MaskCardData(*message)->Describe();
  EXPECT_EQ(described.find("601234567890123456"), std::string::npos) << described;
  EXPECT_EQ(described.find("021234562"), std::string::npos) << described;
}

}  // namespace
