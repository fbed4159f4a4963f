/*
 * Checks the progress text, the throttled redrawing and the sum of input sizes. The drawing tests
 * give TProgressLine a function that collects what it writes and a clock that reads a local
 * variable, so time moves only when the test moves it. Update may draw a line, and Finish then
 * blanks out what was drawn.
 */
#include "tools/tarvexctl/UProgress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(ProgressLine, Text) {
  struct Row {
    const char* Name;
    uint64_t Bytes;
    std::optional<uint64_t> Total;
    int64_t Messages;
    int64_t ElapsedMs;
    std::string Expected;
  };
  // MB is a million bytes, and the percentage is cut, not rounded: 52.4 of 104.9 is about 49.95
  // and shows 49. A total of 0 is shown like no total.
  const std::vector<Row> kRows = {
      {"with total", 52'400'000, 104'900'000, 123456, 2000,
       "52.4 MB of 104.9 MB (49%), 123456 messages, 61728 messages/s"},
      {"without total", 52'400'000, std::nullopt, 123456, 2000,
       "52.4 MB, 123456 messages, 61728 messages/s"},
      {"at the start", 0, 1'000'000, 0, 0, "0.0 MB of 1.0 MB (0%), 0 messages, 0 messages/s"},
      {"file grew past its size", 3'000'000, 2'000'000, 10, 1000,
       "3.0 MB of 2.0 MB (100%), 10 messages, 10 messages/s"},
      {"empty total", 0, 0, 0, 100, "0.0 MB, 0 messages, 0 messages/s"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(TProgressLine::Text(r.Bytes, r.Total, r.Messages, r.ElapsedMs), r.Expected);
  }
}

TEST(ProgressLine, RedrawsAtMostTenTimesASecond) {
  int64_t now = 1000;
  std::vector<std::string> written;
  TProgressLine line(
      10'000'000, [&written](std::string_view Text) { written.emplace_back(Text); },
      [&now] { return now; });
  const auto at = [&](int64_t Ms, uint64_t Bytes, int64_t Messages) {
    now = 1000 + Ms;
    line.Update(Bytes, Messages);
  };
  at(0, 0, 0);
  at(50, 1'000'000, 100);
  at(99, 1'500'000, 150);
  EXPECT_TRUE(written.empty());
  // The first line is due 100 ms after the start: 12345 messages in 0.1 s make 123450 per second.
  // The next is due 100 ms after this one, so 150 and 199 draw nothing.
  at(100, 2'000'000, 12345);
  at(150, 2'500'000, 12400);
  at(199, 2'900'000, 12500);
  at(200, 3'000'000, 200);
  at(299, 3'000'000, 300);
  const std::vector<std::string> expected = {
      "\r2.0 MB of 10.0 MB (20%), 12345 messages, 123450 messages/s",
      // Shorter than the line before: blanks over the rest of it.
      "\r3.0 MB of 10.0 MB (30%), 200 messages, 1000 messages/s    ",
  };
  EXPECT_EQ(written, expected);
  line.Finish();
  ASSERT_EQ(written.size(), 3u);
  // The last text has 54 characters; the one before had 58, and its 4 extra are already blanked.
  EXPECT_EQ(written[2], "\r" + std::string(54, ' ') + "\r");
}

TEST(ProgressLine, FinishWithoutDrawingWritesNothing) {
  int64_t now = 0;
  std::vector<std::string> written;
  TProgressLine line(
      std::nullopt, [&written](std::string_view Text) { written.emplace_back(Text); },
      [&now] { return now; });
  line.Update(10, 1);
  line.Finish();
  EXPECT_TRUE(written.empty());
}

TEST(ProgressLine, TotalSizeOfRegularFilesOnly) {
  const std::string a = ::testing::TempDir() + "progress_a";
  const std::string b = ::testing::TempDir() + "progress_b";
  std::ofstream(a, std::ios::binary) << std::string(1000, 'x');
  std::ofstream(b, std::ios::binary) << std::string(24, 'y');
  EXPECT_EQ(TProgressLine::TotalSize({a, b}), 1024u);
  // One name without a known size leaves the whole sum unknown.
  EXPECT_EQ(TProgressLine::TotalSize({a, "-"}), std::nullopt);
  EXPECT_EQ(TProgressLine::TotalSize({::testing::TempDir()}), std::nullopt);
  EXPECT_EQ(TProgressLine::TotalSize({a, ::testing::TempDir() + "progress_missing"}), std::nullopt);
}

}  // namespace
