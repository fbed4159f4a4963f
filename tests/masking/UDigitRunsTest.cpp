// Runs of digits and the window hash shared by the card masks and the card memory: which runs
// are found, where, and that a window's hash depends on its digits alone.

#include "masking/UDigitRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using TRuns = std::vector<std::pair<size_t, std::string>>;

TRuns RunsOf(std::string_view Text, size_t MinLength) {
  TRuns runs;
  ForEachDigitRun(Text, MinLength, [&](size_t Pos, std::string_view Run) {
    runs.emplace_back(Pos, std::string(Run));
  });
  return runs;
}

TEST(DigitRuns, FindsEveryLongEnoughRunWhole) {
  const struct {
    const char* Name;
    std::string Text;
    size_t MinLength;
    TRuns Runs;
  } cases[] = {
      {"empty", "", 1, {}},
      {"no digits", "abc", 1, {}},
      {"single digits", "1a2", 1, {{0, "1"}, {2, "2"}}},
      {"short runs left out", "12a345", 3, {{3, "345"}}},
      {"every run too short", "12a345", 4, {}},
      {"a run that is the whole text", "1234567890123", 13, {{0, "1234567890123"}}},
      {"one digit short", "x123456789012y", 13, {}},
      {"between letters", "x1234567890123y", 13, {{1, "1234567890123"}}},
      {"at the very end after a long text",
       "abcdefghijklmnopq1234567890123",
       13,
       {{17, "1234567890123"}}},
      {"a short run just before a long one",
       "12345678901x1234567890123456",
       13,
       {{12, "1234567890123456"}}},
      {"two runs one byte apart",
       "1234567890123-98765432109876",
       13,
       {{0, "1234567890123"}, {14, "98765432109876"}}},
      {"the bytes beside '0' and '9' are no digits", "/1234567890123:", 13, {{1, "1234567890123"}}},
      {"bytes above 127 are no digits",
       "\xb9"
       "1234567890123\xff"
       "12",
       13,
       {{1, "1234567890123"}}},
      {"a long run found once", std::string(40, '7'), 13, {{0, std::string(40, '7')}}},
      {"a run just after the first 13 bytes",
       "abcdefghijklm1234567890123",
       13,
       {{13, "1234567890123"}}},
      {"a run ending the first 13 bytes and going on",
       "abcdefghijkl1234567890123",
       13,
       {{12, "1234567890123"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RunsOf(c.Text, c.MinLength), c.Runs);
  }
}

// Runs as one would find them byte by byte: the reference the fast walk must agree with.
TRuns RunsByteByByte(std::string_view Text, size_t MinLength) {
  TRuns runs;
  size_t from = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    const bool digit = i < Text.size() && Text[i] >= '0' && Text[i] <= '9';
    if (digit) continue;
    if (i - from >= MinLength) runs.emplace_back(from, std::string(Text.substr(from, i - from)));
    from = i + 1;
  }
  return runs;
}

// Texts of every length up to 199 bytes, with runs that start and end anywhere, across the
// words the walk reads 8 bytes at a time, and the bytes beside '0' and '9': the walk finds
// what the byte-by-byte reading finds, for short runs and for long ones (up to 87 digits).
TEST(DigitRuns, AgreesWithAByteByByteReadingAnywhereInTheText) {
  const std::string alphabet = "0123456789012345678901234567890123456789a/:\xb9 ";
  uint64_t state = 8583;
  const auto next = [&state](size_t Below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % Below);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text(next(200), ' ');
    for (char& c : text) c = alphabet[next(alphabet.size())];
    // Now and then one long run placed anywhere, so that runs of every length turn up.
    if (!text.empty() && next(2) == 0) {
      const size_t at = next(text.size());
      const size_t length = std::min(text.size() - at, 8 + next(next(2) == 0 ? 12 : 80));
      for (size_t i = at; i < at + length; ++i) text[i] = static_cast<char>('0' + next(10));
    }
    for (const size_t minLength : {1u, 3u, 8u, 12u, 13u, 16u, 17u, 64u, 65u}) {
      ASSERT_EQ(RunsOf(text, minLength), RunsByteByByte(text, minLength))
          << "text '" << text << "', runs of " << minLength;
    }
  }
}

TEST(DigitRuns, TellsDigitsFromOtherBytes) {
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_FALSE(IsAllDigits("0123 4567"));
  EXPECT_FALSE(IsAllDigits("/"));
  EXPECT_FALSE(IsAllDigits(":"));
  EXPECT_FALSE(IsAllDigits("\xb0"));
}

// A window's hash, rolled there from the start of a run, equals that of its digits taken
// alone; where the digits differ, a zero among them included, so does the hash.
TEST(DigitRuns, AWindowHashesAsItsDigits) {
  const std::string run = "0412304123041230";
  const TDigitWindowHash window(5);
  uint64_t hash = TDigitWindowHash::Of(run.substr(0, 5));
  std::vector<uint64_t> hashes{hash};
  for (size_t at = 0; at + 5 < run.size(); ++at) {
    hash = window.Roll(hash, run[at], run[at + 5]);
    hashes.push_back(hash);
  }
  ASSERT_EQ(hashes.size(), 12u);
  EXPECT_EQ(hashes[0], TDigitWindowHash::Of("04123"));
  EXPECT_EQ(hashes[3], TDigitWindowHash::Of("23041"));
  EXPECT_EQ(hashes[11], TDigitWindowHash::Of("41230"));
  // "04123" comes again every 5 digits.
  EXPECT_EQ(hashes[5], hashes[0]);
  EXPECT_EQ(hashes[10], hashes[0]);
  EXPECT_NE(hashes[1], hashes[0]);

  EXPECT_NE(TDigitWindowHash::Of("0000"), TDigitWindowHash::Of("000"));
  EXPECT_NE(TDigitWindowHash::Of("04123"), TDigitWindowHash::Of("41230"));
  EXPECT_NE(TDigitWindowHash::Of("04123"), TDigitWindowHash::Of("4123"));
}

}  // namespace
