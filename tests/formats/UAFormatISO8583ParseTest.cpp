/*
 * Exercises the inbound side of TAFormatISO8583: Unpack splits a text into optional header, type,
 * bitmap, values and tailer, and the tests read the parts back through the accessors. The bitmap
 * decides which bits are present, and the dialect's length table decides how many characters each
 * one takes, so one wrong width shifts everything behind it. Many inputs are therefore built so
 * that a shift changes a later value or the tailer. Error texts are compared in full, and messages
 * are reused to show what a new parse clears and what it leaves alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <set>
#include <string>

#include "formats/UAFormatISO8583.h"
#include "tests/support/FieldLengths.h"
#include "tests/support/TestMessages.h"

namespace {

using namespace std::string_literals;

// Type, bitmap with bits 1, 7, 11 and 70, then 10 + 6 + 3 characters: 55 in all.
const std::string kBody =
    "0200"
    "82200000000000000400000000000000"
    "1217103015"
    "123456"
    "001";

// Gives the text of the parse error. The fallback string equals none of the expected errors, so an
// input that is wrongly accepted shows up as a mismatch; exceptions of other types pass through to
// the test.
std::string ErrorOf(const std::string& text, uint8_t dialect = 1, bool binary = false) {
  auto message = TAFormatISO8583::Create(dialect);
  // Must precede Unpack, which needs it to know whether the bitmap is 16 digits or 8 bytes.
  message->FBinaryBitmap = binary;
  try {
    message->Unpack(text);
  } catch (const EAFormatISO8583& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- the empty message and the accessors

TEST(ISO8583Model, CreateGivesAnEmptyMessage) {
  const auto message = TAFormatISO8583::Create(1);
  EXPECT_EQ(message->MessageType(), "0000");
  EXPECT_EQ(message->Header(), "");
  EXPECT_EQ(message->Tailer(), "");
  EXPECT_EQ(message->FDialect, 1);
  EXPECT_FALSE(message->FBinaryBitmap);
  // An absent bit within range is no error: its flag is false and its value empty.
  for (int n = 1; n <= 128; ++n) {
    EXPECT_FALSE(message->HasBit(n)) << n;
    EXPECT_EQ(message->GetBit(n), "") << n;
  }
}

TEST(ISO8583Model, IndexOutsideOneTo128IsRefused) {
  const auto message = MakeMessage("0200", {{3, "000000"}});
  // Both neighbours of the valid range are tried, and the extremes of int32_t as well, where
  // arithmetic on the index could overflow.
  for (int32_t index : {0, 129, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    try {
      message->GetBit(index);
      // ADD_FAILURE rather than FAIL, which would leave the test and skip HasBit and the remaining
      // indexes.
      ADD_FAILURE() << "GetBit accepted the index";
    } catch (const EAFormatISO8583& e) {
      EXPECT_STREQ(e.what(), "Bit Index diluar range");
    }
    try {
      message->HasBit(index);
      ADD_FAILURE() << "HasBit accepted the index";
    } catch (const EAFormatISO8583& e) {
      EXPECT_STREQ(e.what(), "Flag Index diluar range");
    }
  }
}

TEST(ISO8583Model, SetMessageTypeAlwaysKeepsFourCharacters) {
  // Short values are filled with 0 on the left and long ones cut on the right: 210 becomes 0210,
  // 080012 becomes 0800. NUL counts as a character, so two of them get two zeros in front.
  const struct {
    std::string value, expected;
  } cases[] = {
      {"", "0000"},     {"8", "0008"},      {"210", "0210"},
      {"0800", "0800"}, {"080012", "0800"}, {"\0\0"s, "00\0\0"s},
  };
  TAFormatISO8583 message(1);
  for (const auto& c : cases) {
    message.SetMessageType(c.value);
    EXPECT_EQ(message.MessageType(), c.expected);
  }
}

// ---- layout of a message on the wire

TEST(ISO8583Parse, HexadecimalBitmapWithSecondaryHalf) {
  // Byte 82 is 1000 0010, bits 1 and 7; the next, 20, gives bit 11; 04 opens the secondary half
  // and gives 64 + 6 = 70.
  const auto message = TAFormatISO8583::CreateFromData(kBody, 1);
  EXPECT_EQ(message->MessageType(), "0200");
  for (int n = 1; n <= 128; ++n) {
    EXPECT_EQ(message->HasBit(n), n == 1 || n == 7 || n == 11 || n == 70) << n;
  }
  // Bit 1 only announces the secondary bitmap; its table entry is 0, so it takes no characters
  // from the text.
  EXPECT_EQ(message->GetBit(1), "");
  EXPECT_EQ(message->GetBit(7), kBody.substr(36, 10));  // position 37
  EXPECT_EQ(message->GetBit(11), "123456");
  EXPECT_EQ(message->GetBit(70), "001");
  EXPECT_EQ(message->Tailer(), "");
  EXPECT_EQ(message->Header(), "");
  EXPECT_EQ(message->RawData(), "");  // the raw text belongs to the base class's Unpack
}

TEST(ISO8583Parse, HeaderIsTwelveCharactersBehindUpperCaseIso) {
  const auto message = TAFormatISO8583::CreateFromData("ISO012345678" + kBody, 1);
  EXPECT_EQ(message->Header(), "ISO012345678");
  EXPECT_EQ(message->MessageType(), "0200");
  EXPECT_EQ(message->GetBit(7), "1217103015");
  EXPECT_EQ(message->GetBit(70), "001");

  TAFormatISO8583 lower(1);
  // Without a recognised header the type is read from the first four characters. The next sixteen,
  // 1234567802008220, happen to be valid digits, so parsing fails only later, among the values;
  // the test leaves open which error that is.
  EXPECT_ANY_THROW(lower.Unpack("iso012345678" + kBody));
  EXPECT_EQ(lower.Header(), "");
  EXPECT_EQ(lower.MessageType(), "iso0");
}

TEST(ISO8583Parse, BitmapDigitsMayBeLowerCase) {
  // The digit a is 1010 and adds bit 3 to the bits of kBody. Bit 3 takes ABCDEF, so bit 7 starts
  // at GHIJ and borrows six characters from the digits behind it.
  const auto message = TAFormatISO8583::CreateFromData(
      "0200"
      "a2200000000000000400000000000000"
      "ABCDEFGHIJ"
      "1217103015"
      "123456"
      "001",
      1);
  EXPECT_TRUE(message->HasBit(1));
  EXPECT_TRUE(message->HasBit(3));
  EXPECT_EQ(message->GetBit(3), "ABCDEF");
  EXPECT_EQ(message->GetBit(7), "GHIJ121710");
  EXPECT_EQ(message->GetBitmapText(), "A2200000000000000400000000000000");
}

TEST(ISO8583Parse, RawByteBitmapPutsTheFirstFieldAtPosition13) {
  TAFormatISO8583 message(1);
  message.FBinaryBitmap = true;
  // Four characters of type and 8 bytes of bitmap put the first value at position 13. The s suffix
  // covers all the joined literals, and the bitmap is kept apart from the digits because \0
  // followed by digits would be read as a longer octal escape.
  message.Unpack(
      "0800"
      "\x02\x20\0\0\0\0\0\0"s
      "1217103015"
      "123456");
  EXPECT_TRUE(message.HasBit(7));
  EXPECT_TRUE(message.HasBit(11));
  EXPECT_FALSE(message.HasBit(1));
  EXPECT_EQ(message.GetBit(7), "1217103015");
  EXPECT_EQ(message.GetBit(11), "123456");

  // Byte 0x80 sets bit 1, so 8 more bytes belong to the bitmap and the value of bit 70 starts at
  // position 21.
  message.Unpack(
      "0800"
      "\x80\0\0\0\0\0\0\0"
      "\x04\0\0\0\0\0\0\0"s
      "301");
  EXPECT_TRUE(message.HasBit(70));
  EXPECT_EQ(message.GetBit(70), "301");
}

TEST(ISO8583Parse, EmptyBitmapGivesNoBits) {
  // Twenty characters, 4 of type and 16 of bitmap, are the shortest text that parses with a
  // hexadecimal bitmap.
  const auto message = TAFormatISO8583::CreateFromData("08000000000000000000", 1);
  for (int n = 1; n <= 128; ++n) EXPECT_FALSE(message->HasBit(n)) << n;
  EXPECT_EQ(message->Tailer(), "");
}

TEST(ISO8583Parse, VariableLengthValuesAndTheTailer) {
  // The digit 6 is 0110, bits 2 and 3; the 1 in twelfth place is bit 48. Whatever follows the last
  // value becomes the tailer, NUL and line end included.
  const auto message = TAFormatISO8583::CreateFromData(
      "0200"
      "6000000000010000"
      "16"
      "4111111111111111"
      "000000"
      "000"
      "rest\0\r\n"s,
      1);
  EXPECT_EQ(message->GetBit(2), "4111111111111111");
  EXPECT_EQ(message->GetBit(3), "000000");
  EXPECT_TRUE(message->HasBit(48));
  EXPECT_EQ(message->GetBit(48), "");  // a prefix of zeros is an empty value
  EXPECT_EQ(message->Tailer(), "rest\0\r\n"s);
}

TEST(ISO8583Parse, ValuesMayHoldAnyByte) {
  // Six bytes, among them NUL, 0xFF and a line end. Lengths count bytes, and no byte may end a
  // value early.
  const std::string value = "a\0b\xFF\r\n"s;
  const auto message = MakeMessage("0200", {{2, value}, {48, value + value}});
  EXPECT_EQ(message->GetBit(2), value);
  EXPECT_EQ(message->GetBit(48), value + value);
}

// ---- dialects

TEST(ISO8583Parse, DialectTablesDifferWhereTheyShould) {
  // The first table as the format defines it; DialectTablesTest.cpp pins every entry.
  const std::array<int32_t, 128> first = SpecifiedFieldLengths(1);
  // Numbers without a table of their own must get the first table, not an error.
  for (uint8_t other : {0, 5, 9, 255}) EXPECT_EQ(GetFieldSpec(other), first) << int(other);
  for (uint8_t d : {1, 2, 3, 4}) EXPECT_EQ(GetFieldSpec(d)[0], 0) << int(d);

  // Spot checks against the 1987 and 1993 field lengths.
  const struct {
    // Entries are coded: a positive number is a fixed width, -2 and -3 stand for a length prefix
    // of two or three digits, and 0 means no data. Bit 12, for example, is 6 characters in dialect
    // 1 and 12 in dialect 2.
    int bit, d1, d2;
  } rows[] = {{2, -2, -2},  {4, 12, 12},   {12, 6, 12},  {15, 4, 6},   {22, 3, 12},  {31, 8, -2},
              {35, -2, -2}, {36, -3, -3},  {39, 2, 3},   {43, 40, -2}, {48, -3, -3}, {52, 16, 16},
              {53, 16, -2}, {57, -3, 3},   {64, 16, 16}, {65, 1, 16},  {90, 42, 10}, {96, 16, -3},
              {97, 16, 17}, {105, -3, 16}, {128, 16, 16}};
  for (const auto& r : rows) {
    EXPECT_EQ(GetFieldSpec(1)[r.bit - 1], r.d1) << "bit " << r.bit;
    EXPECT_EQ(GetFieldSpec(2)[r.bit - 1], r.d2) << "bit " << r.bit;
  }

  // Dialect 3 is the first table but for bits 43 and 54; dialect 4 keeps 21 bits.
  const std::set<int> dialect4Bits = {2,  3,  4,  7,  11, 12, 13, 15, 18, 32, 37,
                                      38, 39, 41, 42, 48, 49, 60, 63, 70, 90};
  // Bits are numbered from 1 and table entries from 0, hence bit - 1 throughout.
  for (int bit = 1; bit <= 128; ++bit) {
    SCOPED_TRACE(bit);
    if (bit == 43)
      EXPECT_EQ(GetFieldSpec(3)[bit - 1], -2);
    else if (bit == 54)
      EXPECT_EQ(GetFieldSpec(3)[bit - 1], 20);
    else
      EXPECT_EQ(GetFieldSpec(3)[bit - 1], first[bit - 1]);

    if (bit == 41)
      EXPECT_EQ(GetFieldSpec(4)[bit - 1], 16);
    else if (dialect4Bits.count(bit))
      EXPECT_EQ(GetFieldSpec(4)[bit - 1], first[bit - 1]);
    else
      EXPECT_EQ(GetFieldSpec(4)[bit - 1], 0);
  }
}

TEST(ISO8583Parse, OtherDialectNumbersReadLikeTheFirst) {
  // Bits 1, 2, 43, 54 and 90: bit 43 is 40 characters and bit 54 has a 3-digit prefix only in
  // the first table.
  const std::string text =
      "0200"
      "C000000000200400"
      "0000004000000000"
      "16"
      "4111111111111111"
      "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"
      "006"
      "012ABC"
      "999999999999999999999999999999999999999999";
  // Under the third table this text could not be read, since bit 43 would look for a two-digit
  // prefix and find NN.
  for (uint8_t dialect : {1, 0, 9, 255}) {
    SCOPED_TRACE(int(dialect));
    const auto message = TAFormatISO8583::CreateFromData(text, dialect);
    for (int n = 1; n <= 128; ++n) {
      EXPECT_EQ(message->HasBit(n), n == 1 || n == 2 || n == 43 || n == 54 || n == 90) << n;
    }
    EXPECT_EQ(message->GetBit(2), "4111111111111111");
    EXPECT_EQ(message->GetBit(43), std::string(40, 'N'));
    EXPECT_EQ(message->GetBit(54), "012ABC");
    EXPECT_EQ(message->GetBit(90), std::string(42, '9'));
    EXPECT_EQ(message->Tailer(), "");
  }
}

TEST(ISO8583Parse, DialectThreeReadsBits43And54Differently) {
  // Bit 43 has a two-digit prefix here, and bit 54 is 20 characters without one. The empty tailer
  // shows that both widths used up the text exactly.
  const auto message = TAFormatISO8583::CreateFromData(
      "0200"
      "0000000000200400"
      "05"
      "SHORT"
      "ABCDEFGHIJKLMNOPQRST",
      3);
  EXPECT_EQ(message->GetBit(43), "SHORT");
  EXPECT_EQ(message->GetBit(54), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(message->Tailer(), "");
}

TEST(ISO8583Parse, BitWithoutDataInTheDialectTakesNoCharacters) {
  // Dialect 4 has no bit 5: its flag is kept, its value is empty, bit 7 starts where bit 5 would.
  const auto message = TAFormatISO8583::CreateFromData(
      "0200"
      "0A00000000000000"
      "1217103015",
      4);
  // HasBit reports the bitmap, not the presence of data, so a set flag with an empty value is a
  // valid state.
  EXPECT_TRUE(message->HasBit(5));
  EXPECT_EQ(message->GetBit(5), "");
  EXPECT_EQ(message->GetBit(7), "1217103015");
}

// ---- errors, to the letter

TEST(ISO8583Parse, ErrorsNameTheFaultAndTheBit) {
  // One row for each way a text can be refused. The last two members have defaults, so rows name
  // them only for another dialect or a raw-byte bitmap.
  const struct {
    const char* name;
    std::string text;
    // Compared as a whole. Errors about a bad length put the bit number straight behind the text
    // without a blank, so bit 2 gives Valid2 and bit 48 gives Valid48.
    std::string error;
    uint8_t dialect = 1;
    bool binary = false;
  } cases[] = {
      // bitmap
      {"empty text", "", "Primary Bitmap Length is Invalid"},
      {"19 characters",
       "0200"
       "000000000000000",
       "Primary Bitmap Length is Invalid"},
      {"35 characters with bit 1",
       "0200"
       "8000000000000000"
       "000000000000000",
       "Secondary Bitmap Length is Invalid"},
      {"letter G",
       "0200"
       "00G0000000000000",
       "Invalid Bitmap Data"},
      {"blank",
       "0200"
       "0000000000000 00",
       "Invalid Bitmap Data"},
      {"bad secondary digit",
       "0200"
       "8000000000000000"
       "000000000000000x",
       "Invalid Bitmap Data"},
      {"raw, 7 bytes",
       "0200"
       "\0\0\0\0\0\0\0"s,
       "Primary Bitmap Length is Invalid", 1, true},
      {"raw, 15 bytes",
       "0200"
       "\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s,
       "Secondary Bitmap Length is Invalid", 1, true},
      // length prefixes: decimal digits only
      {"letter in prefix",
       "0200"
       "4000000000000000"
       "1A",
       "Length Info Not Valid2"},
      {"blank in prefix",
       "0200"
       "4000000000000000"
       " 5abcde",
       "Length Info Not Valid2"},
      {"trailing blank",
       "0200"
       "4000000000000000"
       "5 abcde",
       "Length Info Not Valid2"},
      {"plus sign",
       "0200"
       "4000000000000000"
       "+5abcde",
       "Length Info Not Valid2"},
      {"negative length",
       "0200"
       "4000000000000000"
       "-1abcde",
       "Length Info Not Valid2"},
      {"hexadecimal $",
       "0200"
       "4000000000000000"
       "$5abcde",
       "Length Info Not Valid2"},
      {"hexadecimal x",
       "0200"
       "4000000000000000"
       "x5abcde",
       "Length Info Not Valid2"},
      {"3-digit prefix",
       "0200"
       "0000000000010000"
       "0-1abc",
       "Length Info Not Valid48"},
      // running out of text
      {"ends inside prefix",
       "0200"
       "4000000000000000"
       "1",
       "Data not Enough for Length of Bit 2"},
      {"ends before prefix",
       "0200"
       "4000000000000000",
       "Data not Enough for Length of Bit 2"},
      {"ends inside value",
       "0200"
       "4000000000000000"
       "05abc",
       "Data not Enough for Bit 2"},
      {"short fixed value",
       "0200"
       "2000000000000000"
       "12345",
       "Data not Enough for Bit 3"},
      {"3-digit prefix cut",
       "0200"
       "0000000000010000"
       "01",
       "Data not Enough for Length of Bit 48"},
      {"last bit of 128",
       "0200"
       "8000000000000000"
       "0000000000000001"
       "123",
       "Data not Enough for Bit 128"},
      {"dialect 2 bit 12",
       "0200"
       "0010000000000000"
       "123456",
       "Data not Enough for Bit 12", 2},
  };
  // The prefix rows rule out a plain number conversion: many such routines accept a leading blank
  // or a sign, and here both must be refused.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.text, c.dialect, c.binary), c.error) << c.name;
  }
}

TEST(ISO8583Parse, ErrorLeavesWhatWasParsedBeforeIt) {
  TAFormatISO8583 message(1);
  // The digit 7 marks bits 2, 3 and 4. The first two values are complete, while bit 4 needs 12
  // characters and finds two.
  EXPECT_THROW(message.Unpack("ISO000000001"
                              "0210"
                              "7000000000000000"
                              "04ABCD"
                              "000000"
                              "1X"),
               EAFormatISO8583);
  EXPECT_EQ(message.Header(), "ISO000000001");
  EXPECT_EQ(message.MessageType(), "0210");
  EXPECT_EQ(message.GetBit(2), "ABCD");
  EXPECT_EQ(message.GetBit(3), "000000");
  // Flags are set from the whole bitmap before any value is read, so the failing bit counts as
  // present but has an empty value.
  EXPECT_TRUE(message.HasBit(4));
  EXPECT_EQ(message.GetBit(4), "");

  // A bad digit stops the bitmap where it stands.
  EXPECT_THROW(message.Unpack("0200"
                              "F0G0000000000000"),
               EAFormatISO8583);
  // F sets bits 1 to 4, 0 leaves 5 to 8 clear, and G stops the parse at bits 9 to 12. The flags of
  // the previous message are gone by then.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(message.HasBit(n), n <= 4) << n;
}

TEST(ISO8583Parse, CreateFromDataPassesTheErrorOn) {
  try {
    // The exception leaves before a message is returned, so unlike with Unpack the caller has no
    // partly parsed object to look at.
    TAFormatISO8583::CreateFromData(
        "0200"
        "4000000000000000"
        "1A",
        1);
    FAIL() << "no error";
  } catch (const EAFormatISO8583& e) {
    EXPECT_STREQ(e.what(), "Length Info Not Valid2");
  }
}

// ---- parsing into a message that already held one

TEST(ISO8583Parse, UnpackLeavesNothingOfTheEarlierMessage) {
  TAFormatISO8583 message(1);
  message.FBinaryBitmap = false;
  // Addresses, user record and dialect are not part of the wire text, so a second Unpack must
  // leave them as they are.
  message.FSourceIP = "kept";
  message.UserData().FText = "kept";
  message.Unpack("ISO000000001" + kBody + "old tail");
  ASSERT_TRUE(message.HasBit(70));

  // This text has no header, secondary bitmap or tailer, all of which the first one had. Byte 02
  // is bit 7 and 20 is bit 11.
  message.Unpack(
      "0800"
      "0220000000000000"
      "1217103015"
      "654321");
  EXPECT_EQ(message.Header(), "");
  EXPECT_EQ(message.Tailer(), "");
  EXPECT_FALSE(message.HasBit(1));
  EXPECT_FALSE(message.HasBit(70));
  EXPECT_EQ(message.GetBit(70), "");
  EXPECT_EQ(message.GetBit(11), "654321");
  EXPECT_EQ(message.Pack(),
            "0800"
            "0220000000000000"
            "1217103015"
            "654321");
  EXPECT_EQ(message.FSourceIP, "kept");
  EXPECT_EQ(message.UserData().FText, "kept");
  EXPECT_EQ(message.FDialect, 1);
}

TEST(ISO8583Parse, UnpackOfItsOwnTailerParsesThatText) {
  auto message = TAFormatISO8583::CreateFromData("08000000000000000000" + kBody, 1);
  // The argument comes from the object being overwritten. If it shared storage with the stored
  // tailer, clearing that first would leave an empty text to parse.
  message->Unpack(message->Tailer());
  EXPECT_EQ(message->GetBit(7), "1217103015");
  EXPECT_EQ(message->Tailer(), "");
}

// ---- the bitmap as text

TEST(ISO8583Bitmap, TextFollowsThePresenceFlags) {
  // Hexadecimal output is upper case whatever the input was, while raw bytes come back unchanged.
  // The length follows bit 1: a first digit of 0 gives 16 digits, 8 or F gives 32; byte 0x7F
  // leaves bit 1 clear and gives 8 bytes.
  const struct {
    std::string flags;  // what ParseBitmap is given
    bool binary;
    std::string text;
  } cases[] = {
      {"0000000000000000", false, std::string(16, '0')},
      {"8000000000000000" + std::string(16, '0'), false, "8" + std::string(31, '0')},
      {"F000000000000000" + std::string(16, '0'), false, "F" + std::string(31, '0')},
      {"0123456789abcdef", false, "0123456789ABCDEF"},
      {"8123456789abcdef"
       "fedcba9876543210",
       false, "8123456789ABCDEFFEDCBA9876543210"},
      {std::string(8, '\0'), true, std::string(8, '\0')},
      {"\x80"s + std::string(15, '\0'), true, "\x80"s + std::string(15, '\0')},
      {"\x7F\x01\xFF\0\0\0\0\x10"s, true, "\x7F\x01\xFF\0\0\0\0\x10"s},
  };
  for (const auto& c : cases) {
    TAFormatISO8583 message(1);
    message.FBinaryBitmap = c.binary;
    // ParseBitmap is given the bitmap alone, without type or values, so the flags can be tested
    // apart from the length tables.
    message.ParseBitmap(c.flags);
    EXPECT_EQ(message.GetBitmapText(), c.text);
  }
}

TEST(ISO8583Bitmap, MostSignificantBitIsTheLowestBitNumber) {
  TAFormatISO8583 message(1);
  // The digit 4 is 0100, whose second flag from the left is bit 2; the final 1 is the last flag of
  // the half, bit 64.
  message.ParseBitmap("4000000000000001");
  EXPECT_TRUE(message.HasBit(2));
  EXPECT_TRUE(message.HasBit(64));
  EXPECT_FALSE(message.HasBit(1));

  // The same flags as bytes on the same object: the form is looked up at each parse, so it can
  // change between two calls.
  message.FBinaryBitmap = true;
  message.ParseBitmap("\x40\0\0\0\0\0\0\x01"s);
  EXPECT_TRUE(message.HasBit(2));
  EXPECT_TRUE(message.HasBit(64));
  EXPECT_FALSE(message.HasBit(3));
}

}  // namespace
