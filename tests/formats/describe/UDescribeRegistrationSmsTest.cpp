/*
 * Checks the decoding of registrations (codes 511 and 512) and SMS messages (code 521) in bit 48,
 * first by calling the decoders and then through the full listing, where bit 63 picks the decoder.
 * Both registration layouts hold a list whose length comes from a one-digit count, and in 512 the
 * fields after the list move with it. The last tests cover the kit helpers for such lists and for
 * hiding characters. Throughout, a short value still gets all its fixed items, and a PIN shows one
 * star for each character present.
 */
#include "formats/describe/UDescribeRegistrationSms.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "formats/describe/UAFormatISO8583utils.h"
#include "formats/describe/UDescribeKit.h"
#include "tests/support/TestMessages.h"

namespace {

using Decoder = std::string (*)(const TAFormatISO8583&);

// Sets bit 48 alone, which is enough because the decoders are called directly. The message is a
// temporary that lives until the call ends; the text is returned by value and outlives it.
std::string Decode(Decoder Describe, const std::string& Type, const std::string& Value) {
  return Describe(*MakeMessage(Type, {{48, Value}}));
}

// Pos is 1-based like the positions in the layout comments and must lie within 1..Value.size(), as
// the index is not checked. Value is taken by copy, so the shared constants stay as they are.
std::string WithCount(std::string Value, size_t Pos, char Count) {
  Value[Pos - 1] = Count;
  return Value;
}

// Code 511: registration code, status, PAN, MSISDN, account and customer type, PIN (42..47),
// the number of children (48) and two children of 13 characters (49..61, 62..74).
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
// Ends with a line break, so the ChildNum item that follows is written without one of its own. The
// children then start with a break and end without, which leaves the whole decoding without a
// trailing break.
const std::string kCardItems =
    "\r\n"
    "    RegCode : [REG1]\r\n"
    "    RegStat : [01]\r\n"
    "        PAN : [601234567890123456]\r\n"
    "     MSISDN : [0812345678901]\r\n"
    "    AccType : [10]\r\n"
    "   CustType : [02]\r\n"
    "        PIN : [******]\r\n";

// The count decides how many children are written, not the length of the value. With a count of 3
// and two children present, a third entry with empty brackets appears. A count that is not a digit
// is shown as it stands and gives no entries.
TEST(DescribePrivateData511, ChildListFollowsTheCount) {
  struct Row {
    const char* Name;
    std::string Value;
    std::string Expected;
  };
  // The second child begins at 62, so a value cut to 62 characters leaves it just its first
  // character, 0.
  const std::array<Row, 7> kRows = {{
      {"two children", kCard,
       kCardItems + "   ChildNum : [2]"
                    "\r\n  childs[1] : [0812000000001]\r\n  childs[2] : [0812000000002]"},
      {"count past the end of the value", WithCount(kCard, 48, '3'),
       kCardItems + "   ChildNum : [3]"
                    "\r\n  childs[1] : [0812000000001]\r\n  childs[2] : [0812000000002]"
                    "\r\n  childs[3] : []"},
      {"second child cut to one character", WithCount(kCard, 48, '3').substr(0, 62),
       kCardItems + "   ChildNum : [3]"
                    "\r\n  childs[1] : [0812000000001]\r\n  childs[2] : [0]\r\n  childs[3] : []"},
      {"no children", WithCount(kCard, 48, '0'), kCardItems + "   ChildNum : [0]"},
      {"letter as count", WithCount(kCard, 48, 'A'), kCardItems + "   ChildNum : [A]"},
      {"blank as count", WithCount(kCard, 48, ' '), kCardItems + "   ChildNum : [ ]"},
      {"minus as count", WithCount(kCard, 48, '-'), kCardItems + "   ChildNum : [-]"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Decode(DescribePrivateData511, "0600", r.Value), r.Expected);
  }
}

TEST(DescribePrivateData511, ShortValueKeepsEveryFixedItemAndHidesThePin) {
  // Ends inside the PIN: only its present characters are masked, the count is empty.
  EXPECT_EQ(Decode(DescribePrivateData511, "0610", kCard.substr(0, 44)),
            "\r\n"
            "    RegCode : [REG1]\r\n"
            "    RegStat : [01]\r\n"
            "        PAN : [601234567890123456]\r\n"
            "     MSISDN : [0812345678901]\r\n"
            "    AccType : [10]\r\n"
            "   CustType : [02]\r\n"
            "        PIN : [***]\r\n"
            "   ChildNum : []");
  // Two characters fill half of the first item; the items after it are written with empty
  // brackets, so the shape of the decoding does not depend on the length of the value.
  EXPECT_EQ(Decode(DescribePrivateData511, "0600", "RE"),
            "\r\n"
            "    RegCode : [RE]\r\n"
            "    RegStat : []\r\n"
            "        PAN : []\r\n"
            "     MSISDN : []\r\n"
            "    AccType : []\r\n"
            "   CustType : []\r\n"
            "        PIN : []\r\n"
            "   ChildNum : []");
}

// Code 512: registration code, status, MSISDN (7..19), the number of accounts (20), accounts of
// 22 characters from 21, then default, service and PIN where the list ends.
const std::string kAccount1 = "1234567890123456789012";
// Letters here and digits in the first account make swapped or shifted entries visible.
const std::string kAccount2 = "ABCDEFGHIJKLMNOPQRSTUV";
// Positions add up to 4 + 2 + 13 + 1 = 20 before the list and 20 + 2 * 22 = 64 at its end. The two
// account constants must stay defined above this one, since constants of one file are initialized
// in the order they appear.
const std::string kAccounts =
    "REG2"
    "00"
    "0812345678901"
    "2" +
    kAccount1 + kAccount2 +
    "1"
    "SV"
    "654321";  // default 65, service 66..67, PIN 68..73
// Shared by the rows up to the count; it ends with a line break, so the rows go straight on with
// AccountsNum.
const std::string kAccountsHead =
    "\r\n"
    "    RegCode : [REG2]\r\n"
    "    RegStat : [00]\r\n"
    "     MSISDN : [0812345678901]\r\n";

// The default field starts at 21 + 22 * count: 65 for two accounts, 21 for none or for a count
// that is not a digit. This is what keeps the PIN masked wherever it lands; a fixed position would
// star the wrong characters.
TEST(DescribePrivateData512, FieldsAfterTheListMoveWithIt) {
  struct Row {
    const char* Name;
    std::string Value;
    std::string Expected;
  };
  // In the last row the value has 45 characters and a count of 3, which puts the default field at
  // 87. The third account and the three fields after the list are then empty. In the third row the
  // text after the PIN is left out.
  const std::array<Row, 5> kRows = {{
      {"two accounts", kAccounts,
       kAccountsHead + "AccountsNum : [2]\r\n"
                       " account[1] : [1234567890123456789012]\r\n"
                       " account[2] : [ABCDEFGHIJKLMNOPQRSTUV]\r\n"
                       "    Default : [1]\r\n"
                       "    Service : [SV]\r\n"
                       "        PIN : [******]"},
      {"PIN cut short", kAccounts.substr(0, 70),
       kAccountsHead + "AccountsNum : [2]\r\n"
                       " account[1] : [1234567890123456789012]\r\n"
                       " account[2] : [ABCDEFGHIJKLMNOPQRSTUV]\r\n"
                       "    Default : [1]\r\n"
                       "    Service : [SV]\r\n"
                       "        PIN : [***]"},
      // No accounts: default at 21, service at 22..23, PIN at 24..29.
      {"no accounts",
       "REG2"
       "00"
       "0812345678901"
       "0"
       "Y"
       "SV"
       "654321"
       "EXTRA",
       kAccountsHead + "AccountsNum : [0]\r\n"
                       "    Default : [Y]\r\n"
                       "    Service : [SV]\r\n"
                       "        PIN : [******]"},
      {"letter as count",
       "REG2"
       "00"
       "0812345678901"
       "X"
       "Y"
       "SV"
       "6543",
       kAccountsHead + "AccountsNum : [X]\r\n"
                       "    Default : [Y]\r\n"
                       "    Service : [SV]\r\n"
                       "        PIN : [****]"},
      {"list past the end of the value",
       "REG2"
       "00"
       "0812345678901"
       "3" +
           kAccount1 + "ABC",
       kAccountsHead + "AccountsNum : [3]\r\n"
                       " account[1] : [1234567890123456789012]\r\n"
                       " account[2] : [ABC]\r\n"
                       " account[3] : []\r\n"
                       "    Default : []\r\n"
                       "    Service : []\r\n"
                       "        PIN : []"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Decode(DescribePrivateData512, "0610", r.Value), r.Expected);
  }
}

// Both decoders return the empty text unless the type is 0600 or 0610; even 0620 is refused. Only
// empty or not is compared here, as the exact text is checked above.
TEST(DescribeRegistration, OnlyAdministrativeMessagesAreRegistrations) {
  struct Row {
    const char* Type;
    bool Decoded;
  };
  constexpr std::array<Row, 6> kRows = {{
      {"0600", true},
      {"0610", true},
      {"0200", false},
      {"0800", false},
      {"0620", false},
      {"0000", false},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Type);
    EXPECT_EQ(!Decode(DescribePrivateData511, r.Type, kCard).empty(), r.Decoded);
    EXPECT_EQ(!Decode(DescribePrivateData512, r.Type, kAccounts).empty(), r.Decoded);
  }
}

// Code 521: direction, bank code, 14-character MSISDN, code, 20 reserved characters, and the
// text of the message from 41, at most 160 characters.
const std::string kSmsHead =
    "I"
    "014"
    "08123456789012"
    "01"
    "RESERVED-AREA-000000";

// The head takes 40 characters, so the SMS text begins at 41 and ends at 200 at the latest. Unlike
// the registrations, this layout applies under each message type tried here.
TEST(DescribePrivateData521, SmsTextIsCutAt160) {
  std::string longText;
  // Cycling through the alphabet makes a text that starts a few characters too early or too late
  // differ from the expected one. The 210 characters and the head of 40 give the 250 of the row
  // below.
  for (char c = 'a'; longText.size() < 210; c = c == 'z' ? 'a' : c + 1) longText += c;
  const std::string headItems =
      "\r\n   Direction: [I]\r\n"
      "    BankCode: [014]\r\n"
      "      MSISDN: [08123456789012]\r\n"
      "     IODCode: [01]\r\n"
      "    reserved: [RESERVED-AREA-000000]\r\n";
  struct Row {
    const char* Name;
    const char* Type;
    std::string Value;
    std::string Expected;
  };
  const std::array<Row, 5> kRows = {{
      {"50 characters", "0200", kSmsHead + "SALDO 10RB", headItems + "         SMS: [SALDO 10RB]"},
      {"250 characters", "0210", kSmsHead + longText,
       headItems + "         SMS: [" + longText.substr(0, 160) + "]"},
      {"any message type", "0800", kSmsHead + "OK", headItems + "         SMS: [OK]"},
      {"no text", "0000", kSmsHead, headItems + "         SMS: []"},
      {"cut inside the MSISDN", "0600", "O0140812",
       "\r\n   Direction: [O]\r\n    BankCode: [014]\r\n      MSISDN: [0812]\r\n"
       "     IODCode: []\r\n    reserved: []\r\n         SMS: []"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Decode(DescribePrivateData521, r.Type, r.Value), r.Expected);
  }
}

// Here bit 63 selects the decoder and the decoding is placed directly after the line of bit 48. A
// decoding begins with a line break and ends without one, so the listing adds the break before the
// next bit itself.
TEST(DescribeRegistrationSms, ListingDecodesBit48AfterItsLine) {
  struct Row {
    const char* Type;
    const char* Code;
    std::string Value;
    std::string Decoding;
  };
  const std::array<Row, 3> kRows = {{
      {"0600", "511", kCard,
       kCardItems + "   ChildNum : [2]"
                    "\r\n  childs[1] : [0812000000001]\r\n  childs[2] : [0812000000002]"},
      {"0610", "512", kAccounts,
       kAccountsHead + "AccountsNum : [2]\r\n"
                       " account[1] : [1234567890123456789012]\r\n"
                       " account[2] : [ABCDEFGHIJKLMNOPQRSTUV]\r\n"
                       "    Default : [1]\r\n"
                       "    Service : [SV]\r\n"
                       "        PIN : [******]"},
      {"0200", "521", kSmsHead + "HALO",
       "\r\n   Direction: [I]\r\n    BankCode: [014]\r\n      MSISDN: [08123456789012]\r\n"
       "     IODCode: [01]\r\n    reserved: [RESERVED-AREA-000000]\r\n         SMS: [HALO]"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Code);
    const auto message = MakeMessage(r.Type, {{48, r.Value}, {63, r.Code}});
    // Bits 48 and 63 give the bitmap 0000000000010002: bit 48 is the last bit of the twelfth hex
    // digit, bit 63 the second to last of the sixteenth. The line of bit 48 prints the value as
    // given; stars appear only in the decoded PIN item.
    EXPECT_EQ(DescribeBits(*message),
              "ISO Header  : []\r\n"
              "MessageType : " +
                  std::string(r.Type) +
                  "\r\n"
                  "Bitmap      : 0000000000010002\r\n"
                  "Bits[048] = [" +
                  r.Value + "]" + r.Decoding +
                  "\r\n"
                  "Bits[063] = [" +
                  r.Code +
                  "]\r\n"
                  "ISO Tailer  : []");
  }
}

// The kit helpers these layouts are built on.
TEST(DescribeKitGroups, PutGroupReturnsWhereTheFieldsAfterItBegin) {
  // The count sits in position 1 and entries of 2 characters start at position 2, so the group
  // ends at 2 + 2 * count. For 2AABBC that is 6, the place of the C. The two strings go before the
  // entry number and after the entry's text.
  static constexpr describe::Group kPairs{1, 1, 2, 2, "<", ">"};
  struct Row {
    const char* Name;
    std::string Value;
    std::string Text;
    int Next;
  };
  const std::array<Row, 5> kRows = {{
      {"two entries", "2AABBC", "<1] : [AA><2] : [BB>", 6},
      {"entries past the end", "3AAB", "<1] : [AA><2] : [B><3] : [>", 8},
      {"zero", "0AA", "", 2},
      {"not a digit", "xAA", "", 2},
      {"empty value", "", "", 2},
  }};
  // GroupEnd finds the end without writing anything. It must agree with PutGroup, also for empty
  // or non-digit counts, so that code which only locates a field and code which prints it use the
  // same position.
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    describe::Writer w(r.Value);
    EXPECT_EQ(describe::PutGroup(w, kPairs), r.Next);
    EXPECT_EQ(w.Take(), r.Text);
    EXPECT_EQ(describe::GroupEnd(r.Value, kPairs), r.Next);
  }
}

// The three entries start at 2, 1'000'000'002 and 2'000'000'002, and the plain sum for the end,
// 3'000'000'002, does not fit a 32-bit int. Signed overflow is undefined in C++, so the result has
// to be limited before it can wrap.
TEST(DescribeKitGroups, PositionsFarPastTheEndDoNotOverflow) {
  // Entries a billion characters apart: the third lies past INT_MAX.
  static constexpr describe::Group kHuge{1, 1, 2, 1'000'000'000, "<", ">"};
  describe::Writer w("3AB");
  const int next = describe::PutGroup(w, kHuge);
  EXPECT_EQ(w.Take(), "<1] : [AB><2] : [><3] : [>");
  // The limited position must still lie past the 3 characters of the value, or a field after the
  // group would read text that belongs to an entry.
  EXPECT_GT(next, 3);
  // Room is left for the offsets of the fields written after the group.
  EXPECT_LE(next, INT_MAX - 1'000'000);
  EXPECT_EQ(describe::GroupEnd("3AB", kHuge), next);
  // Uses the limited position as a shift: adding the field's own position 3 must not overflow
  // either, and the field comes out empty.
  describe::Writer after("3AB");
  describe::PutMasked(after, describe::Field{"pin[", 3, 6}, next);
  EXPECT_EQ(after.Take(), "pin[]");
}

// The field starts at Pos + Shift, so position 1 with a shift of 2 hides the same six characters
// as position 3 with none. There are as many stars as characters present, up to the width of 6.
TEST(DescribeKitGroups, PutMaskedHidesEveryCharacterItHas) {
  struct Row {
    const char* Value;
    int Pos;
    int Shift;
    const char* Expected;
  };
  constexpr std::array<Row, 5> kRows = {{
      {"AB123456CD", 3, 0, "PIN : [******]"},
      {"AB1234", 3, 0, "PIN : [****]"},
      {"AB", 3, 0, "PIN : []"},
      {"AB123456CD", 1, 2, "PIN : [******]"},
      {"", 1, 0, "PIN : []"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Value);
    describe::Writer w(r.Value);
    describe::PutMasked(w, describe::Field{"PIN : [", r.Pos, 6}, r.Shift);
    EXPECT_EQ(w.Take(), r.Expected);
  }
}

// Hide overwrites characters in place and never changes the length. Ends are kept only if the
// characters actually present number at least MinKeepLength and something would remain hidden
// between them; otherwise the whole sub-field becomes stars.
TEST(DescribeKitGroups, HideKeepsTheLengthAndTheEndsAskedFor) {
  struct Row {
    const char* Name;
    const char* Value;
    int Pos, Width, KeepFirst, KeepLast, MinKeepLength;
    const char* Expected;
  };
  // With 13 characters, 6 and 4 kept leave 3 stars; with 12 present, below the minimum of 13, all
  // are hidden. Keeping 2 and 2 of 4 would hide nothing, so all four are starred. A width of 4
  // from position -1 covers -1..2, of which only 1 and 2 exist.
  constexpr std::array<Row, 8> kRows = {{
      {"whole sub-field", "AB123456CD", 3, 6, 0, 0, 0, "AB******CD"},
      {"sub-field cut by the end", "AB1234", 3, 6, 0, 0, 0, "AB****"},
      {"past the end", "AB", 3, 6, 0, 0, 0, "AB"},
      {"empty value", "", 1, 6, 0, 0, 0, ""},
      {"ends kept", "x1234567890123y", 2, 13, 6, 4, 13, "x123456***0123y"},
      {"too short to keep the ends", "x123456789012", 2, 13, 6, 4, 13, "x************"},
      {"ends that cover it all", "1234", 1, 4, 2, 2, 0, "****"},
      {"position before 1", "123456", -1, 4, 0, 0, 0, "**3456"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    // Hide changes its argument, so each row works on a fresh copy.
    std::string value = r.Value;
    describe::Hide(value, r.Pos, r.Width, r.KeepFirst, r.KeepLast, r.MinKeepLength);
    EXPECT_EQ(value, r.Expected);
  }
}

}  // namespace
