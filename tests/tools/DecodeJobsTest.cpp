// tarvexctl decode --jobs: records come out in input order and byte for byte as with one job,
// whatever the number of jobs, on a trace long enough to fill many batches and holding every
// kind of record whose making depends on the order of the messages.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestMessages.h"
#include "tests/tools/ProcessRunner.h"

namespace {

size_t Count(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t p = Text.find(Part); p != std::string::npos; p = Text.find(Part, p + 1)) ++n;
  return n;
}

std::string BeginLine(int Second, int Hundredth) {
  char line[64];
  std::snprintf(line, sizeof line, "<Begin> #%04d         10/06/15 13:%02d:%02d.%02d", Second,
                Second / 60, Second % 60, Hundredth);
  return line;
}

std::string Message(const std::string& Begin, const std::string& Wire) {
  std::string lines = Begin + "\r\nSOUR : SWITCH\r\nDEST : HOST\r\n";
  for (size_t p = 0; p < Wire.size(); p += 73) lines += "DATA : " + Wire.substr(p, 73) + "\r\n";
  return lines + "<End>\r\n";
}

// 600 messages: sales with card numbers; every 50th one again (a duplicate); every 70th with a
// begin line that gives no date (the clock); every 90th a text the parser rejects; one too
// large to keep; and, 300 records after the first, a reply whose bit 48 holds the first
// sale's card number.
std::string Trace() {
  std::string trace;
  for (int i = 0; i < 600; ++i) {
    const std::string card = "55000000000" + std::to_string(10000 + i);  // 16 digits
    if (i == 300) {
      trace += Message(BeginLine(i, 1),
                       WireText("0810", {{11, "000300"}, {48, "REF 5500000000010000 END"}}));
    } else if (i % 90 == 45) {
      trace += Message(BeginLine(i, 1), "0200ZZZZ " + card);
    } else if (i % 70 == 35) {
      trace += Message("<Begin> #9999         10/13/15 13:45:07.25",
                       WireText("0800", {{11, "000070"}, {70, "301"}}));
    } else if (i == 400) {
      trace += BeginLine(i, 1) + "\r\nSOUR : SWITCH\r\nDEST : HOST\r\n";
      const std::string line = "DATA : " + std::string(73, '9') + "\r\n";
      for (int n = 0; n < 1048576 / 73 + 2; ++n) trace += line;
      trace += "<End>\r\n";
    } else {
      trace += Message(BeginLine(i, 1), WireText("0200", {{2, card},
                                                          {3, "380000"},
                                                          {4, "000000150000"},
                                                          {11, "000123"},
                                                          {41, "TERM0001"},
                                                          {63, "121"}}));
    }
    if (i % 50 == 10) trace += Message(BeginLine(i, 1), WireText("0800", {{11, "000050"}}));
  }
  return trace;
}

// The clock's timestamps differ from run to run; every other byte must not. The trace's own
// are all in 2010.
std::string WithoutClockTimes(std::string Out) {
  const std::string label = "Timestamp   : ";
  for (size_t at = Out.find(label); at != std::string::npos; at = Out.find(label, at + 1)) {
    const size_t value = at + label.size();
    if (Out.compare(value, 5, "2010/") != 0)
      Out.replace(value, Out.find('\r', value) - value, "(clock)");
  }
  return Out;
}

TEST(DecodeJobs, AnyNumberOfJobsWritesTheSameBytes) {
  const std::string path = ::testing::TempDir() + "decode_jobs.trace";
  std::ofstream(path, std::ios::binary) << Trace();

  for (const bool show : {false, true}) {
    SCOPED_TRACE(show ? "--show-card-data" : "masked");
    std::vector<std::string> base = {"decode"};
    if (show) base.push_back("--show-card-data");
    auto args = [&](const std::string& Jobs) {
      std::vector<std::string> a = base;
      a.push_back("--jobs");
      a.push_back(Jobs);
      a.push_back(path);
      return a;
    };
    const ProcessResult one = RunTarvexctl(args("1"));
    ASSERT_EQ(one.Status, 0);
    // What the run lost, by hand: 12 duplicates (after i = 10, 60, ..., 560), the first
    // beginning after 11 sales of 6 lines; the clock for i = 35, 105, ..., 525 (8), the first
    // after 35 sales and one duplicate of 5 lines.
    EXPECT_EQ(one.Err, "tarvexctl: warning: 12 messages dropped as duplicates (first at " + path +
                           ":" + std::to_string(11 * 6 + 1) +
                           ")\n"
                           "tarvexctl: warning: 8 timestamps taken from the clock (first at " +
                           path + ":" + std::to_string(35 * 6 + 5 + 1) + ")\n");
    EXPECT_EQ(Count(one.Out, "Timestamp   : "), 600u);
    EXPECT_EQ(Count(one.Out, "Decode Error: Message larger than 1048576 bytes\r\n"), 1u);
    EXPECT_EQ(Count(one.Out, "Timestamp   : 2010/06/15 13:05:00.01\r\n"), 1u);
    EXPECT_EQ(Count(one.Out, show ? "Bits[048] = [REF 5500000000010000 END]\r\n"
                                  : "Bits[048] = [REF 550000******0000 END]\r\n"),
              1u);

    for (const char* jobs : {"2", "4", "7"}) {
      SCOPED_TRACE(jobs);
      const ProcessResult many = RunTarvexctl(args(jobs));
      EXPECT_EQ(many.Status, 0);
      EXPECT_EQ(many.Err, one.Err);
      EXPECT_TRUE(WithoutClockTimes(many.Out) == WithoutClockTimes(one.Out))
          << "the outputs differ";
    }
  }
  std::remove(path.c_str());
}

TEST(DecodeJobs, BadCountsAreUsageErrors) {
  const struct {
    std::vector<std::string> Args;
    std::string Err;
  } cases[] = {
      {{"decode", "--jobs", "0"},
       "tarvexctl decode: bad option '--jobs': '0' is not a number "
       "from 1 to 256\n"},
      {{"decode", "--jobs=x"},
       "tarvexctl decode: bad option '--jobs': 'x' is not a number "
       "from 1 to 256\n"},
      {{"decode", "--jobs", "-1"},
       "tarvexctl decode: bad option '--jobs': '-1' is not a "
       "number from 1 to 256\n"},
      {{"decode", "--jobs", "257"},
       "tarvexctl decode: bad option '--jobs': '257' is not a "
       "number from 1 to 256\n"},
      {{"decode", "--jobs="},
       "tarvexctl decode: bad option '--jobs': '' is not a number "
       "from 1 to 256\n"},
      {{"decode", "--jobs"}, "tarvexctl decode: option '--jobs' needs a value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.back());
    const ProcessResult r = RunTarvexctl(c.Args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, c.Err + "Run 'tarvexctl decode --help' for usage.\n");
  }
  // The largest count is taken, and so is "--jobs=N".
  for (const char* arg : {"--jobs=256", "--jobs=1"}) {
    const ProcessResult r = RunTarvexctl({"decode", arg}, "");
    EXPECT_EQ(r.Status, 0) << arg;
    EXPECT_EQ(r.Out, "") << arg;
  }
}

}  // namespace
