// The memory of recent card numbers on its own: which numbers it still holds as records go by,
// and what it finds in a record, in which order.

#include "capture/URecentCards.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

using TNumbers = std::vector<std::string>;

// A parsed record with Card in bit 2 (none when empty) and Shown in bit 48.
TRecordEvent Record(const std::string& Card, const std::string& Shown = {}) {
  std::vector<TestBit> bits;
  if (!Card.empty()) bits.push_back({2, Card});
  bits.push_back({11, "000001"});
  if (!Shown.empty()) bits.push_back({48, Shown});
  TRecordEvent record;
  record.Data = WireText("0200", bits);
  record.Message = TAFormatISO8583::CreateFromData(record.Data, 1);
  return record;
}

// A 16-digit number of its own for every I below 1,000,000.
std::string Card(int I) {
  const std::string digits = std::to_string(I);
  return "4000000000" + std::string(6 - digits.size(), '0') + digits;
}

TEST(RecentCards, NumbersAreFoundForAThousandRecordsAndThenForgotten) {
  TRecentCards cards;
  // Record I remembers Card(I) and shows the numbers of records I - 999 (the oldest still
  // held) and I - 1000 (just forgotten). Many numbers come and go, so the index is changed
  // everywhere and its slots move as numbers leave.
  for (int i = 0; i < 5000; ++i) {
    SCOPED_TRACE(i);
    const std::string shown =
        "A" + Card(i - 999 < 0 ? 999999 : i - 999) + " B" + Card(i - 1000 < 0 ? 999998 : i - 1000);
    const TNumbers found = cards.Remember(Record(Card(i), shown));
    if (i >= 999) {
      ASSERT_EQ(found, TNumbers{Card(i - 999)});
    } else {
      ASSERT_EQ(found, TNumbers{});
    }
  }
}

TEST(RecentCards, WhatIsFoundAndInWhichOrder) {
  TRecentCards cards;
  cards.Remember(Record("4111111111111111"));
  cards.Remember(Record("5500000000000004"));
  cards.Remember(Record("1234567890123"));        // 13 digits
  cards.Remember(Record("9876543210987654321"));  // 19 digits
  cards.Remember(Record("4111111111111111"));     // held twice
  cards.Remember(Record("12345"));                // too short: no card number
  // Two that begin alike, three that end alike.
  cards.Remember(Record("6432109876543"));
  cards.Remember(Record("6432109876543210"));
  cards.Remember(Record("3700000012345678"));
  cards.Remember(Record("4900000012345678"));
  cards.Remember(Record("9990012345678"));

  struct TCase {
    const char* Name;
    std::string Shown;
    TNumbers Found;
  } cases[] = {
      {"nothing", "no digits here", {}},
      {"a number alone", "4111111111111111", {"4111111111111111"}},
      {"each number once", "4111111111111111 4111111111111111", {"4111111111111111"}},
      {"inside a longer run", "00411111111111111100", {"4111111111111111"}},
      {"in the order found",
       "5500000000000004/4111111111111111",
       {"5500000000000004", "4111111111111111"}},
      {"within one run, shorter numbers first",
       "55000000000000041234567890123",
       {"1234567890123", "5500000000000004"}},
      {"a number twice, overlapping", "98765432109876543210987654321", {"9876543210987654321"}},
      {"a run one digit short", "411111111111111", {}},
      {"a number too short to remember", "12345", {}},
      {"numbers beginning alike, the shorter first",
       "06432109876543210",
       {"6432109876543", "6432109876543210"}},
      {"the shorter numbers first, then by place",
       "64321098765432101234567890123",
       {"6432109876543", "1234567890123", "6432109876543210"}},
      {"only the first 13 digits of a longer number", "6432109876543299", {"6432109876543"}},
      {"numbers ending alike, each in its own run",
       "3700000012345678 4900000012345678 9990012345678",
       {"3700000012345678", "4900000012345678", "9990012345678"}},
      {"numbers ending alike in one run",
       "49000000123456783700000012345678",
       {"4900000012345678", "3700000012345678"}},
      {"a number's last digits after other first ones", "3111111111111111", {}},
      {"a shorter number's ending only", "0009990012345678", {"9990012345678"}},
      {"a number ending the run and the text", "x00005500000000000004", {"5500000000000004"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(cards.Remember(Record("", c.Shown)), c.Found);
  }
}

TEST(RecentCards, ANumberIsFoundAtEveryPlaceOfARun) {
  for (const std::string number : {"5500000000000004", "1234567890123", "9876543210987654321"}) {
    TRecentCards cards;
    cards.Remember(Record(number));
    for (size_t before = 0; before <= 9; ++before) {
      for (size_t after = 0; after <= 3; ++after) {
        SCOPED_TRACE(number + ": " + std::to_string(before) + " digits before, " +
                     std::to_string(after) + " after");
        const std::string run = std::string(before, '7') + number + std::string(after, '7');
        EXPECT_EQ(cards.Remember(Record("", "A" + run + "B")), TNumbers{number});
        EXPECT_EQ(cards.Remember(Record("", run)), TNumbers{number});
      }
    }
  }
}

// Numbers whose last 8 digits are all alike: one stretch of the index holds them all, and
// numbers leave from amid it.
TEST(RecentCards, NumbersEndingAlikeAreToldApart) {
  const auto card = [](int I) {
    const std::string digits = std::to_string(I);
    return "5" + std::string(7 - digits.size(), '0') + digits + "00001111";
  };
  TRecentCards cards;
  for (int i = 0; i < 2500; ++i) {
    SCOPED_TRACE(i);
    const std::string shown = card(i < 999 ? 9999999 : i - 999) + "/" +
                              card(i < 1000 ? 9999998 : i - 1000) + "/" + card(i + 1);
    const TNumbers found = cards.Remember(Record(card(i), shown));
    if (i >= 999) {
      ASSERT_EQ(found, TNumbers{card(i - 999)});
    } else {
      ASSERT_EQ(found, TNumbers{});
    }
  }
}

TEST(RecentCards, ANumberHeldTwiceStaysUntilBothLeave) {
  TRecentCards cards;
  cards.Remember(Record("4111111111111111"));
  for (int i = 1; i < 500; ++i) cards.Remember(Record(""));
  cards.Remember(Record("4111111111111111"));
  // The first has left after 1000 records; the second, 500 records later, is still held.
  for (int i = 501; i < 1000; ++i) cards.Remember(Record(""));
  EXPECT_EQ(cards.Remember(Record("", "x4111111111111111")), TNumbers{"4111111111111111"});
  for (int i = 1001; i < 1500; ++i) cards.Remember(Record(""));
  EXPECT_EQ(cards.Remember(Record("", "x4111111111111111")), TNumbers{});
}

TEST(RecentCards, WhereARecordShowsText) {
  TRecentCards cards;
  cards.Remember(Record("4111111111111111"));
  // Addresses count.
  TRecordEvent addressed = Record("");
  addressed.Source = "SW4111111111111111";
  EXPECT_EQ(cards.Remember(addressed), TNumbers{"4111111111111111"});
  // A record's own bit 2 is not looked through: its own rule hides it.
  EXPECT_EQ(cards.Remember(Record("4111111111111111")), TNumbers{});
  // A rejected record: its error and its text.
  TRecordEvent rejected;
  rejected.Data = "0200ZZZZ4111111111111111";
  rejected.Error = "bad";
  EXPECT_EQ(cards.Remember(rejected), TNumbers{"4111111111111111"});
}

// Surveyed ahead, four records at a time as the decode's jobs do, then applied in order: what
// is found is what Remember finds, record by record.
TEST(RecentCards, RecordsSurveyedAheadAreFoundAsWhenRememberedOneByOne) {
  TRecentCards cards;
  constexpr int kAhead = 4;
  for (int first = 0; first < 3000; first += kAhead) {
    std::vector<TRecordEvent> records;
    for (int i = first; i < first + kAhead; ++i)
      records.push_back(Record(Card(i), "A" + Card(i - 999 < 0 ? 999999 : i - 999) + " B" +
                                            Card(i - 1000 < 0 ? 999998 : i - 1000)));
    std::vector<TRecentCards::TSurvey> surveys(kAhead);
    for (int k = 0; k < kAhead; ++k) TRecentCards::Survey(records[k], surveys[k]);
    for (int k = 0; k < kAhead; ++k) {
      const int i = first + k;
      SCOPED_TRACE(i);
      ASSERT_EQ(cards.Apply(surveys[k]), i >= 999 ? TNumbers{Card(i - 999)} : TNumbers{});
    }
  }

  // Addresses, and a rejected record's error and text, are surveyed too.
  TRecordEvent addressed = Record("");
  addressed.Destination = "D" + Card(2999);
  TRecordEvent rejected;
  rejected.Data = "0200ZZZZ" + Card(2998);
  rejected.Error = "bad " + Card(2997);
  TRecentCards::TSurvey survey;
  TRecentCards::Survey(addressed, survey);
  EXPECT_EQ(cards.Apply(survey), TNumbers{Card(2999)});
  TRecentCards::Survey(rejected, survey);
  EXPECT_EQ(cards.Apply(survey), (TNumbers{Card(2997), Card(2998)}));
}

}  // namespace
