// The set of card numbers to hide wherever they turn up: which values it takes, where it finds
// them, what it hides, and how its counts keep a number held.

#include "masking/UCardNumberSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CardNumberSet, TakesOnlyThirteenOrMoreDigits) {
  const struct {
    std::string Value;
    bool Taken;
  } cases[] = {
      {"", false},
      {"411111111111", false},  // 12
      {"4111111111111", true},  // 13
      {"4111111111111111", true},
      {"4111111111111111111", true},
      {"41111111111111111111111111", true},  // longer than any card: still digits
      {"4111 1111 1111 1111", false},
      {"4111111111111111=", false},
      {"411111******1111", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TCardNumberSet::IsCardNumber(c.Value), c.Taken) << c.Value;
    TCardNumberSet set;
    set.Add(c.Value);
    EXPECT_EQ(set.Empty(), !c.Taken) << c.Value;
  }
}

TEST(CardNumberSet, HidesEveryOccurrenceKeepingFirstSixAndLastFour) {
  TCardNumberSet set;
  set.Add("4111111111111111");
  set.Add("5500000000000004");
  set.Add("1234567890123");
  const struct {
    const char* Name;
    std::string Text;
    std::string Hidden;
  } cases[] = {
      {"empty", "", ""},
      {"a run of its own", "048 4111111111111111 x", "048 411111******1111 x"},
      {"at both ends of the text", "4111111111111111", "411111******1111"},
      {"inside a longer run", "0004111111111111111999", "000411111******1111999"},
      {"two numbers", "4111111111111111/5500000000000004", "411111******1111/550000******0004"},
      {"the same number twice", "4111111111111111 4111111111111111",
       "411111******1111 411111******1111"},
      {"occurrences that overlap", "12345678901234567890123", "123456***0123456***0123"},
      {"a number not held", "4222222222222222", "4222222222222222"},
      {"a held number cut short", "411111111111111", "411111111111111"},
      {"broken by a blank", "41111111 11111111", "41111111 11111111"},
      {"between letters and line breaks", "A4111111111111111\r\n", "A411111******1111\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text = c.Text;
    set.Hide(text);
    EXPECT_EQ(text, c.Hidden);
  }
}

// Zeros must weigh in the hash: a number of zeros is found at every place it fits.
TEST(CardNumberSet, LeadingZerosCount) {
  TCardNumberSet set;
  set.Add("0000000000000");
  std::string text = "00000000000000 000000000000";
  set.Hide(text);
  EXPECT_EQ(text, "000000****0000 000000000000");

  TCardNumberSet other;
  other.Add("0412345678901234");
  std::string shifted = "4123456789012340";
  other.Hide(shifted);
  EXPECT_EQ(shifted, "4123456789012340");
}

TEST(CardNumberSet, CountsKeepANumberHeldUntilRemovedAsOften) {
  TCardNumberSet set;
  set.Add("4111111111111111");
  set.Add("4111111111111111");
  set.Remove("4111111111111111");
  std::string text = "4111111111111111";
  set.Hide(text);
  EXPECT_EQ(text, "411111******1111");

  set.Remove("5500000000000004");  // not held: nothing happens
  set.Remove("4111");              // not a card number: nothing happens
  EXPECT_FALSE(set.Empty());
  set.Remove("4111111111111111");
  EXPECT_TRUE(set.Empty());
  text = "4111111111111111";
  set.Hide(text);
  EXPECT_EQ(text, "4111111111111111");

  set.Add("5500000000000004");
  set.Clear();
  EXPECT_TRUE(set.Empty());
}

TEST(CardNumberSet, FindsEachNumberOnceInTheOrderFirstSeen) {
  TCardNumberSet set;
  set.Add("4111111111111111");
  set.Add("5500000000000004");
  set.Add("1234567890123");
  EXPECT_EQ(set.FindIn({"x 5500000000000004 y 4111111111111111", "4111111111111111", "none"}),
            (std::vector<std::string>{"5500000000000004", "4111111111111111"}));
  EXPECT_EQ(set.FindIn({"99123456789012399"}), (std::vector<std::string>{"1234567890123"}));
  EXPECT_EQ(set.FindIn({"", "411111******1111"}), std::vector<std::string>{});
  EXPECT_EQ(TCardNumberSet().FindIn({"4111111111111111"}), std::vector<std::string>{});
}

// A thousand numbers of one length: the one in the text is found among them, and only it.
TEST(CardNumberSet, FindsOneAmongAThousand) {
  TCardNumberSet set;
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i);
    set.Add("4000000000000" + std::string(3 - n.size(), '0') + n);
  }
  std::string text = "bit 48: 4000000000000777 and 4000000000001000";
  set.Hide(text);
  EXPECT_EQ(text, "bit 48: 400000******0777 and 4000000000001000");
}

// Removing numbers must not lose the ones that stay, whichever share a place in the lookup.
TEST(CardNumberSet, RemovingManyKeepsTheRest) {
  TCardNumberSet set;
  const auto number = [](int I) {
    const std::string n = std::to_string(I);
    return "5000000000000" + std::string(3 - n.size(), '0') + n;
  };
  for (int i = 0; i < 1000; ++i) set.Add(number(i));
  for (int i = 0; i < 1000; ++i)
    if (i != 123 && i != 999) set.Remove(number(i));
  std::string text = "5000000000000000 5000000000000123 5000000000000998 5000000000000999";
  set.Hide(text);
  EXPECT_EQ(text, "5000000000000000 500000******0123 5000000000000998 500000******0999");
}

}  // namespace
