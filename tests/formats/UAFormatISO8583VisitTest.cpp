// Reading a parsed message bit by bit (ForEachBit and the values GetBit hands out), what a
// reused message keeps of the one before, and Pack of messages changed after parsing.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/UAFormatISO8583.h"

namespace {

using namespace std::string_literals;
using Visited = std::vector<std::pair<int, std::string>>;

Visited Visit(const TAFormatISO8583& Message) {
  Visited out;
  Message.ForEachBit([&out](int Bit, std::string_view Value) { out.emplace_back(Bit, Value); });
  return out;
}

// Every bit ForEachBit visits, with GetBit's value, and every other bit 1..128 absent; BitCount
// counts the bits visited, and ValuesSizeBound is room enough for their values (writers make
// that room before they walk, so a bound too small would write past it).
void ExpectVisitMatchesAccessors(const TAFormatISO8583& Message) {
  std::vector<bool> visited(129, false);
  int count = 0;
  size_t sizes = 0;
  Message.ForEachBit([&](int Bit, std::string_view Value) {
    visited[static_cast<size_t>(Bit)] = true;
    ++count;
    sizes += Value.size();
    EXPECT_TRUE(Message.HasBit(Bit)) << Bit;
    EXPECT_EQ(Value, Message.GetBit(Bit)) << Bit;
  });
  for (int n = 2; n <= 128; ++n) {
    if (!visited[static_cast<size_t>(n)]) {
      EXPECT_FALSE(Message.HasBit(n)) << n;
    }
  }
  EXPECT_EQ(Message.BitCount(), count);
  EXPECT_LE(sizes, Message.ValuesSizeBound());
}

// Bits 2, 3, 4, 7, 11 and 12: bitmap digits 0111, 0010, 0011.
const std::string kPrimaryOnly =
    "0200"
    "7230000000000000"
    "164111111111111111"
    "000000"
    "000000001000"
    "1217103015"
    "123456"
    "103015";

// Bits 1, 3, 11 in the first half (1010, 0000, 0010), 70 and 128 in the second (digit 2 is
// 0100, digit 16 is 0001).
const std::string kWithSecondary =
    "0400"
    "A020000000000000"
    "0400000000000001"
    "000000"
    "000001"
    "301"
    "0123456789ABCDEF";

TEST(ISO8583Visit, PresentBitsInAscendingOrderWithTheirValues) {
  struct Case {
    const char* Name;
    std::string Text;
    bool Binary;
    Visited Expected;
    uint8_t Dialect = 1;
  };
  const Case cases[] = {
      {"primary bitmap only",
       kPrimaryOnly,
       false,
       {{2, "4111111111111111"},
        {3, "000000"},
        {4, "000000001000"},
        {7, "1217103015"},
        {11, "123456"},
        {12, "103015"}}},
      {"secondary bitmap: bit 1 is not visited",
       kWithSecondary,
       false,
       {{3, "000000"}, {11, "000001"}, {70, "301"}, {128, "0123456789ABCDEF"}}},
      {"lower-case bitmap digits",
       "0400"
       "a020000000000000"
       "0400000000000001"
       "000000"
       "000001"
       "301"
       "0123456789ABCDEF",
       false,
       {{3, "000000"}, {11, "000001"}, {70, "301"}, {128, "0123456789ABCDEF"}}},
      {"raw bitmap, bits 2, 3, 4",
       "0200"
       "\x70\0\0\0\0\0\0\0"s
       "04ABCD"
       "000000"
       "000000001000",
       true,
       {{2, "ABCD"}, {3, "000000"}, {4, "000000001000"}}},
      {"raw bitmap with a second half, bits 1, 2 and 70",
       "0200"
       "\xC0\0\0\0\0\0\0\0"
       "\x04\0\0\0\0\0\0\0"s
       "04ABCD"
       "301",
       true,
       {{2, "ABCD"}, {70, "301"}}},
      {"no bit at all", "0800" + std::string(16, '0'), false, {}},
      {"empty values: a prefix of zeros, and a bit of no data under dialect 4 (bit 5)",
       "0200"
       "4800000000000000"
       "00",
       false,
       {{2, ""}, {5, ""}},
       4},
  };
  for (const Case& c : cases) {
    TAFormatISO8583 message(c.Dialect);
    message.FBinaryBitmap = c.Binary;
    message.Unpack(c.Text);
    EXPECT_EQ(Visit(message), c.Expected) << c.Name;
    ExpectVisitMatchesAccessors(message);
  }
}

TEST(ISO8583Visit, TheBitmapTextComesBackInUpperCaseOrAsTheRawBytes) {
  TAFormatISO8583 hex(1);
  hex.Unpack(
      "0400"
      "a020000000000000"
      "0400000000000001"
      "000000"
      "000001"
      "301"
      "0123456789ABCDEF");
  EXPECT_EQ(hex.GetBitmapText(), "A0200000000000000400000000000001");
  EXPECT_EQ(hex.Pack(), kWithSecondary);

  TAFormatISO8583 raw(1);
  raw.FBinaryBitmap = true;
  const std::string rawText =
      "0200"
      "\xC0\0\0\0\0\0\0\0"
      "\x04\0\0\0\0\0\0\0"s
      "04ABCD"
      "301";
  raw.Unpack(rawText);
  EXPECT_EQ(raw.GetBitmapText(), "\xC0\0\0\0\0\0\0\0\x04\0\0\0\0\0\0\0"s);
  EXPECT_EQ(raw.Pack(), rawText);
}

// ---- a reused message

TEST(ISO8583Visit, NothingOfTheEarlierMessageSurvivesTheNextOne) {
  TAFormatISO8583 message(1);
  message.Unpack(kWithSecondary);
  message.Unpack(kPrimaryOnly);
  EXPECT_FALSE(message.HasBit(1));
  EXPECT_FALSE(message.HasBit(70));
  EXPECT_EQ(message.GetBit(70), "");
  EXPECT_FALSE(message.HasBit(128));
  EXPECT_EQ(Visit(message), (Visited{{2, "4111111111111111"},
                                     {3, "000000"},
                                     {4, "000000001000"},
                                     {7, "1217103015"},
                                     {11, "123456"},
                                     {12, "103015"}}));
  EXPECT_EQ(message.Pack(), kPrimaryOnly);
}

// Values set one after another, over parsed ones and over each other, and the copy of such a
// message: the count and the bound follow every change.
TEST(ISO8583Visit, CountAndRoomFollowSetBitAndClone) {
  TAFormatISO8583 message(1);
  message.Unpack(kPrimaryOnly);
  EXPECT_EQ(message.BitCount(), 6);
  message.SetBit(3, "999999");
  message.SetBit(3, "888888");
  message.SetBit(48, std::string(300, 'x'));
  message.SetBit(1, "");  // the bitmap's own flag is no value to visit
  message.SetBit(100, "12345");
  EXPECT_EQ(message.BitCount(), 8);
  ExpectVisitMatchesAccessors(message);
  const std::unique_ptr<TAFormatISO8583> copy = message.Clone();
  EXPECT_EQ(copy->BitCount(), 8);
  ExpectVisitMatchesAccessors(*copy);

  TAFormatISO8583 fresh(1);
  EXPECT_EQ(fresh.BitCount(), 0);
  fresh.SetBit(2, "4111111111111111");
  EXPECT_EQ(fresh.BitCount(), 1);
  ExpectVisitMatchesAccessors(fresh);
}

TEST(ISO8583Visit, AFailedUnpackShowsNoValueOfTheEarlierMessage) {
  TAFormatISO8583 message(1);
  message.Unpack(kWithSecondary);
  // Bits 1, 3 and 70 again, but the text ends inside bit 3.
  try {
    message.Unpack(
        "0210"
        "A000000000000000"
        "0400000000000000"
        "12");
    FAIL() << "no error";
  } catch (const EAFormatISO8583& e) {
    EXPECT_STREQ(e.what(), "Data not Enough for Bit 3");
  }
  EXPECT_EQ(message.MessageType(), "0210");
  EXPECT_TRUE(message.HasBit(3));
  EXPECT_TRUE(message.HasBit(70));
  EXPECT_EQ(message.GetBit(3), "");
  EXPECT_EQ(message.GetBit(70), "");  // not "301" of the message before
  EXPECT_FALSE(message.HasBit(11));
  EXPECT_EQ(message.GetBit(11), "");
  EXPECT_EQ(Visit(message), (Visited{{3, ""}, {70, ""}}));
  ExpectVisitMatchesAccessors(message);
}

// Bits 2, 3 and 4, the text ending two characters into bit 4 (12 characters).
const std::string kShortOfBit4 =
    "0200"
    "7000000000000000"
    "04ABCD"
    "000000"
    "1X";

TEST(ISO8583Visit, AFailedUnpackKeepsTheValuesBeforeTheFault) {
  TAFormatISO8583 message(1);
  message.Unpack(kWithSecondary);
  EXPECT_THROW(message.Unpack(kShortOfBit4), EAFormatISO8583);
  EXPECT_EQ(Visit(message), (Visited{{2, "ABCD"}, {3, "000000"}, {4, ""}}));
  ExpectVisitMatchesAccessors(message);
  // Bit 4 is present with the empty value: Pack writes it as it is held, without characters.
  EXPECT_EQ(message.Pack(),
            "0200"
            "7000000000000000"
            "04ABCD"
            "000000");
}

// The bits ForEachBitOfAtLeast visits, in order.
std::vector<int> BitsOfAtLeast(const TAFormatISO8583& Message, size_t MinSize) {
  std::vector<int> bits;
  Message.ForEachBitOfAtLeast(MinSize, [&](int Bit, std::string_view Value) {
    EXPECT_EQ(Value, Message.GetBit(Bit)) << Bit;
    bits.push_back(Bit);
  });
  return bits;
}

// Dialect 1, bits 2 (LL, 16 digits), 3 (6), 4 (12), 42 (15), 48 (LLL, 20) and 52 (16): bitmap
// digits 0111, then 0100 (41-44) and 0001 (45-48), 0001 (49-52).
const std::string kLongAndShort =
    "0200"
    "7000000000411000"
    "164111111111111111"
    "000000"
    "000000001000"
    "MERCHANT1234567"
    "020ABCDEFGHIJ1234567890"
    "0123456789ABCDEF";

TEST(ISO8583Visit, OnlyValuesOfAtLeastTheSizeAskedAreVisited) {
  TAFormatISO8583 message(1);
  message.Unpack(kLongAndShort);
  EXPECT_EQ(BitsOfAtLeast(message, 0), (std::vector<int>{2, 3, 4, 42, 48, 52}));
  EXPECT_EQ(BitsOfAtLeast(message, 12), (std::vector<int>{2, 4, 42, 48, 52}));
  EXPECT_EQ(BitsOfAtLeast(message, 13), (std::vector<int>{2, 42, 48, 52}));
  EXPECT_EQ(BitsOfAtLeast(message, 16), (std::vector<int>{2, 48, 52}));
  EXPECT_EQ(BitsOfAtLeast(message, 17), (std::vector<int>{48}));
  EXPECT_EQ(BitsOfAtLeast(message, 21), (std::vector<int>{}));

  // A field that may be long but is not, here: bit 2 of 4 digits.
  message.Unpack(
      "0200"
      "4000000000000000"
      "041234");
  EXPECT_EQ(BitsOfAtLeast(message, 13), (std::vector<int>{}));
  EXPECT_EQ(BitsOfAtLeast(message, 4), (std::vector<int>{2}));
}

// Once a value no longer is what was parsed, its field's length says nothing of it: a long
// value set into a short field is visited, in a copy too, until the next Unpack.
TEST(ISO8583Visit, AValueSetAfterParsingIsVisitedByItsOwnSize) {
  TAFormatISO8583 message(1);
  message.Unpack(kLongAndShort);
  message.SetBit(3, "12345678901234567890");
  EXPECT_EQ(BitsOfAtLeast(message, 17), (std::vector<int>{3, 48}));
  EXPECT_EQ(BitsOfAtLeast(*message.Clone(), 17), (std::vector<int>{3, 48}));
  message.Unpack(kLongAndShort);
  EXPECT_EQ(BitsOfAtLeast(message, 17), (std::vector<int>{48}));
}

// The fields that may be long are those of the dialect the message was parsed under, asked in
// turn: bit 12 holds 6 characters under dialect 1 and 12 under dialect 2.
TEST(ISO8583Visit, TheFieldsThatMayBeLongAreTheParsingDialects) {
  const std::string bit12 =
      "0200"
      "0010000000000000";
  TAFormatISO8583 one(1);
  one.Unpack(bit12 + "103015");
  TAFormatISO8583 two(2);
  two.Unpack(bit12 + "171217103015");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(BitsOfAtLeast(one, 12), (std::vector<int>{}));
    EXPECT_EQ(BitsOfAtLeast(two, 12), (std::vector<int>{12}));
    EXPECT_EQ(BitsOfAtLeast(one, 6), (std::vector<int>{12}));
  }
}

TEST(ISO8583Visit, AFailedUnpackVisitsOnlyTheValuesItHolds) {
  TAFormatISO8583 message(1);
  EXPECT_THROW(message.Unpack(kShortOfBit4), EAFormatISO8583);
  EXPECT_EQ(BitsOfAtLeast(message, 1), (std::vector<int>{2, 3}));
  EXPECT_EQ(BitsOfAtLeast(message, 5), (std::vector<int>{3}));
}

// ---- Pack of a message changed after parsing

TEST(ISO8583Visit, PackWritesWhatTheMessageHoldsAfterItChanged) {
  // Bit 54: behind a 3-digit prefix under dialect 1, 20 characters without one under dialect 3.
  const std::string bit54 =
      "0200"
      "0000000000000400"
      "005ABCDE";
  struct Case {
    const char* Name;
    std::string Text;
    void (*Change)(TAFormatISO8583&);
    std::string Expected;
  };
  const Case cases[] = {
      {"nothing changed", kPrimaryOnly, [](TAFormatISO8583&) {}, kPrimaryOnly},
      {"one value replaced", kPrimaryOnly, [](TAFormatISO8583& m) { m.SetBit(3, "999999"); },
       "0200"
       "7230000000000000"
       "164111111111111111"
       "999999"
       "000000001000"
       "1217103015"
       "123456"
       "103015"},
      {"a value added", kPrimaryOnly, [](TAFormatISO8583& m) { m.SetBit(48, "XY"); },
       "0200"
       "7230000000010000"
       "164111111111111111"
       "000000"
       "000000001000"
       "1217103015"
       "123456"
       "103015"
       "002XY"},
      {"bits 11 and 12 dropped by a new bitmap", kPrimaryOnly,
       [](TAFormatISO8583& m) { m.ParseBitmap("7200000000000000"); },
       "0200"
       "7200000000000000"
       "164111111111111111"
       "000000"
       "000000001000"
       "1217103015"},
      {"written under dialect 3", bit54, [](TAFormatISO8583& m) { m.FDialect = 3; },
       "0200"
       "0000000000000400"
       "ABCDE"},
      {"dialect 3 and back to 1", bit54,
       [](TAFormatISO8583& m) {
         m.FDialect = 3;
         m.FDialect = 1;
       },
       bit54},
      {"raw bitmap chosen after parsing", kPrimaryOnly,
       [](TAFormatISO8583& m) { m.FBinaryBitmap = true; },
       "0200"
       "\x72\x30\0\0\0\0\0\0"s
       "164111111111111111"
       "000000"
       "000000001000"
       "1217103015"
       "123456"
       "103015"},
  };
  for (const Case& c : cases) {
    TAFormatISO8583 message(1);
    message.Unpack(c.Text);
    c.Change(message);
    EXPECT_EQ(message.Pack(), c.Expected) << c.Name;
    EXPECT_EQ(message.Clone()->Pack(), c.Expected) << c.Name << " (clone)";
  }
}

// ---- the values GetBit hands out

TEST(ISO8583Visit, AValueJoinsAndBecomesTextLikeAnOwnedOne) {
  TAFormatISO8583 message(1);
  message.Unpack(kPrimaryOnly);
  const std::string owned = message.GetBit(3);
  EXPECT_EQ(owned, "000000");
  EXPECT_EQ("[" + message.GetBit(11) + "]", "[123456]");
  EXPECT_EQ(std::string("bit 11: ") + message.GetBit(11), "bit 11: 123456");
  EXPECT_EQ(message.GetBit(12) + std::string("!"), "103015!");
  EXPECT_EQ(message.GetBit(12) + message.GetBit(11), "103015123456");
  EXPECT_EQ(message.GetKey(), "103015123456");  // bit 13 is absent
  EXPECT_EQ(message.GetBit(99) + "", "");
}

TEST(ISO8583Visit, SetBitTakesAValueOfTheSameMessage) {
  TAFormatISO8583 message(1);
  message.Unpack(kPrimaryOnly);
  message.SetBit(5, message.GetBit(2));
  // Enough added text to move the message's own copy more than once.
  for (int i = 0; i < 20; ++i) message.SetBit(48, std::string(200 + i, 'x'));
  message.SetBit(6, message.GetBit(48).substr(0, 3));
  EXPECT_EQ(message.GetBit(2), "4111111111111111");
  EXPECT_EQ(message.GetBit(5), "4111111111111111");
  EXPECT_EQ(message.GetBit(6), "xxx");
  EXPECT_EQ(message.GetBit(48), std::string(219, 'x'));
  EXPECT_EQ(message.GetBit(12), "103015");
}

// ---- bitmap digits

TEST(ISO8583Visit, EveryHexadecimalDigitSetsItsFourFlags) {
  struct Case {
    const char* Bitmap;
    std::vector<int> Flags;
  };
  const Case cases[] = {
      {"0000000000000001", {64}},
      {"0F00000000000000", {5, 6, 7, 8}},
      {"00a0000000000000", {9, 11}},
      {"000000000000000f", {61, 62, 63, 64}},
      {"0000000900000000", {29, 32}},
      {"00000000C0000000", {33, 34}},
      {"0000000000E00000", {41, 42, 43}},
      {"0000000000000B00", {53, 55, 56}},
      {"000000000000D000", {49, 50, 52}},
      {"0123456700000000", {8, 11, 15, 16, 18, 22, 24, 26, 27, 30, 31, 32}},
      {"00000000089AbCdE", {37, 41, 44, 45, 47, 49, 51, 52, 53, 54, 57, 58, 60, 61, 62, 63}},
  };
  for (const Case& c : cases) {
    TAFormatISO8583 message(1);
    message.ParseBitmap(c.Bitmap);
    std::vector<int> flags;
    for (int n = 1; n <= 128; ++n) {
      if (message.HasBit(n)) flags.push_back(n);
    }
    EXPECT_EQ(flags, c.Flags) << c.Bitmap;
    EXPECT_EQ(message.BitCount(), static_cast<int>(c.Flags.size())) << c.Bitmap;
  }
}

// BitCount counts the flags of both halves, all of them when every one is set, but never the
// flag of the second half itself.
TEST(ISO8583Visit, BitCountCountsEveryFlagButTheSecondHalfs) {
  const struct {
    const char* Bitmap;
    int Count;
  } cases[] = {
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 127},
      {"FFFFFFFFFFFFFFFF0000000000000000", 63},
      {"80000000000000000000000000000001", 1},
      {"80000000000000008000000000000000", 1},
      {"7FFFFFFFFFFFFFFF", 63},
  };
  for (const auto& c : cases) {
    TAFormatISO8583 message(1);
    message.ParseBitmap(c.Bitmap);
    EXPECT_EQ(message.BitCount(), c.Count) << c.Bitmap;
  }
}

TEST(ISO8583Visit, ABadBitmapByteStopsTheBitmapWhereItStands) {
  // Each byte next to a digit range, and bytes no text digit ever has.
  const std::string bad[] = {"/", ":", "@", "G", "`", "g", " ", "\0"s, "\x80", "\xB1", "\xFF"};
  for (const std::string& b : bad) {
    for (size_t position : {0u, 7u, 8u, 15u}) {
      // Each "1" sets the last flag of its digit: 4, 8, 12, ...
      std::string bitmap(16, '1');
      bitmap.replace(position, 1, b);
      TAFormatISO8583 message(1);
      try {
        message.ParseBitmap(bitmap);
        FAIL() << "no error for byte " << int(static_cast<unsigned char>(b[0])) << " at "
               << position;
      } catch (const EAFormatISO8583& e) {
        EXPECT_STREQ(e.what(), "Invalid Bitmap Data");
      }
      for (int n = 1; n <= 64; ++n) {
        const bool written = n % 4 == 0 && static_cast<size_t>(n / 4) <= position;
        EXPECT_EQ(message.HasBit(n), written)
            << "flag " << n << ", byte " << int(static_cast<unsigned char>(b[0])) << " at "
            << position;
      }
    }
  }
  // In the second half: the first half is all written, the second up to the bad digit.
  TAFormatISO8583 message(1);
  EXPECT_THROW(message.ParseBitmap("8000000000000000"
                                   "F00000000000Z000"),
               EAFormatISO8583);
  EXPECT_TRUE(message.HasBit(1));
  for (int n = 65; n <= 68; ++n) EXPECT_TRUE(message.HasBit(n)) << n;
  for (int n = 69; n <= 128; ++n) EXPECT_FALSE(message.HasBit(n)) << n;
}

}  // namespace
