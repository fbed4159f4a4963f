// tarvexctl stats, end to end: the real binary on a small hand-written trace, the text report
// byte for byte, the JSON document as a parsed object, the HTML page for standing alone.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestMessages.h"
#include "tests/tools/ProcessRunner.h"

namespace {

// Feeds small traces built in memory to tarvexctl stats on standard input and checks the report in
// its three forms. The same trace and expected text serve the text, JSON and HTML tests, so a
// change to one message changes the figures in all of them. The list test builds a longer trace to
// pass the limit, and the failure test checks messages and status. File names carry the process
// number, so that test programs running side by side do not share a file.
std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "stats_" + std::to_string(getpid()) + "_" + Name;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t p = Text.find(Part); p != std::string::npos; p = Text.find(Part, p + 1)) ++n;
  return n;
}

// Frames one message as the trace lines that tarvexctl reads, each ended by CR LF. The date is
// fixed, so messages differ in time only through Stamp.
std::string Traced(const std::string& Stamp, const std::string& Source,
                   const std::string& Destination, const std::string& Wire) {
  return "<Begin> #0001         10/06/15 " + Stamp + "\r\nSOUR : " + Source +
         "\r\nDEST : " + Destination + "\r\nDATA : " + Wire + "\r\n<End>\r\n";
}

// An echo answered in 35 ms, one never answered, and an answer to nothing; the second
// response's bit 32 holds a card number.
const std::string kTrace =
    Traced("08:00:00.10", "SWITCH", "HOST", WireText("0800", {{11, "000001"}, {70, "301"}})) +
    Traced("08:00:00.45", "HOST", "SWITCH",
           WireText("0810", {{11, "000001"}, {39, "00"}, {70, "301"}})) +
    Traced("08:00:01.00", "SWITCH", "HOST", WireText("0800", {{11, "000002"}, {70, "301"}})) +
    Traced("08:00:02.00", "HOST", "SWITCH",
           WireText("0810", {{11, "000003"}, {32, "4111111111111111"}, {39, "91"}}));

// The digits after the point in a stamp are milliseconds: .10 is 10 and .45 is 45, so the one
// answered request took 35 ms. With a single sample every percentile is that value. Both responses
// carry bit 39 and one of them is 00, hence 50.00%. The time is listed under HOST, the destination
// of the request. Of the 16 digits in bit 32 the first six and the last four stay visible.
const std::string kReport = R"(Messages                        4
  rejected                      0
  clock timestamps              0
  dropped as duplicates         0
  from 2010-06-15 08:00:00.010 to 2010-06-15 08:00:02.000

Message types
  0800                          2
  0810                          2

Source -> destination
  HOST -> SWITCH                2
  SWITCH -> HOST                2

Response codes (bit 39 of responses)
  00                            1  approved
  91                            1
  approval rate 50.00% (1 of 2)

Requests and responses
  requests                      2
  answered                      1
  unanswered                    1
  repeats                       0
  responses                     2
  without request               1
  answered, not timed           0

Response times (ms)         count      p50      p90      p99      max
 by destination
  HOST                          1       35       35       35       35
 by request type
  0800                          1       35       35       35       35

Unanswered requests (1)
  2010-06-15 08:00:01.000  0800  SWITCH -> HOST  11=000002

Responses without request (1)
  2010-06-15 08:00:02.000  0810  HOST -> SWITCH  11=000003 32=411111******1111

Reversals (0, original found for 0)
)";

// No file is named, so the trace is taken from standard input.
TEST(Stats, TextReportFromStandardInput) {
  const ProcessResult r = RunTarvexctl({"stats"}, kTrace);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, kReport);
}

TEST(Stats, ShowCardData) {
  // Here "-" names standard input explicitly. The line end in the text searched for below makes
  // sure that the number is the last thing on its line.
  const ProcessResult r = RunTarvexctl({"stats", "--show-card-data", "-"}, kTrace);
  EXPECT_EQ(r.Status, 0);
  EXPECT_NE(r.Out.find("11=000003 32=4111111111111111\n"), std::string::npos) << r.Out;
}

TEST(Stats, JsonDocument) {
  const ProcessResult r = RunTarvexctl({"stats", "--format", "json"}, kTrace);
  EXPECT_EQ(r.Status, 0);
  // The only line feed is the one that ends the document, so it is a single line.
  ASSERT_EQ(Count(r.Out, "\n"), 1u);
  // Comparing parsed objects leaves the order of keys and the spacing free, while a missing, extra
  // or differing value still fails.
  const auto expected = nlohmann::json::parse(R"({
    "messages": 4, "rejected": 0, "clock_timestamps": 0, "dropped_as_duplicates": 0,
    "first": "2010-06-15T08:00:00.010", "last": "2010-06-15T08:00:02.000",
    "message_types": {"0800": 2, "0810": 2},
    "routes": [{"source": "HOST", "destination": "SWITCH", "count": 2},
               {"source": "SWITCH", "destination": "HOST", "count": 2}],
    "response_codes": {"00": 1, "91": 1}, "approved": 1, "with_response_code": 2,
    "pairs": {"requests": 2, "answered": 1, "unanswered": 1, "repeats": 0, "responses": 2,
              "without_request": 1, "not_timed": 0},
    "response_times_ms": {
      "by_destination": {"HOST": {"count": 1, "p50": 35, "p90": 35, "p99": 35, "max": 35}},
      "by_request_type": {"0800": {"count": 1, "p50": 35, "p90": 35, "p99": 35, "max": 35}}},
    "unanswered_requests": {"count": 1, "list": [
      {"timestamp": "2010-06-15T08:00:01.000", "clock": false, "mti": "0800",
       "source": "SWITCH", "destination": "HOST", "key": "11=000002"}]},
    "responses_without_request": {"count": 1, "list": [
      {"timestamp": "2010-06-15T08:00:02.000", "clock": false, "mti": "0810",
       "source": "HOST", "destination": "SWITCH", "key": "11=000003 32=411111******1111"}]},
    "reversals": {"count": 0, "matched": 0, "list": []}
  })");
  EXPECT_EQ(nlohmann::json::parse(r.Out), expected);
}

TEST(Stats, HtmlPageStandsAlone) {
  const std::string page = TempPath("page.html");
  const ProcessResult r = RunTarvexctl({"stats", "--html", page}, kTrace);
  EXPECT_EQ(r.Status, 0);
  // The page comes in addition to the text report, which must stay the same.
  EXPECT_EQ(r.Out, kReport);
  const std::string html = ReadFile(page);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html.substr(0, 100);
  EXPECT_EQ(Count(html, "<svg"), 3u);  // messages per second, response codes, HOST's times
  EXPECT_EQ(Count(html, "</svg>"), 3u);
  // Each of these would be a way to load or name something outside the page. The bare "http:" also
  // rules out a namespace address on the svg elements.
  for (const char* outside : {"http:", "https:", "src=", "<script", "<link", "@import", "url("})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  for (const char* figure : {"50.00%", "11=000002", "411111******1111", "HOST: 1 responses",
                             "<td class=\"n\">35</td>", ">0800<", ">0810<"})
    EXPECT_NE(html.find(figure), std::string::npos) << figure;
  // The masked number is required above; the full one may not appear anywhere in the page, markup
  // included.
  EXPECT_EQ(html.find("4111111111111111"), std::string::npos);
}

TEST(Stats, ListLimitAndList) {
  std::string trace;
  // Requests without any response, two more than the 20 that the list shows by default.
  for (int i = 1; i <= 22; ++i) {
    // Starting from 100001 gives six digits without padding; the seconds below need a leading zero
    // up to 9.
    const std::string stan = std::to_string(100000 + i);
    const std::string second = (i < 10 ? "0" : "") + std::to_string(i);
    trace +=
        Traced("08:00:" + second + ".00", "A", "B", WireText("0800", {{11, stan}, {70, "301"}}));
  }
  const ProcessResult limited = RunTarvexctl({"stats"}, trace);
  // The spaces and the route in this text match only lines of the list, not the 0800 in the table
  // of message types.
  EXPECT_EQ(Count(limited.Out, "  0800  A -> B  11="), 20u);
  // Request 20 is followed directly by the note, so the list keeps the earliest 20 and leaves out
  // 100021 and 100022.
  EXPECT_NE(limited.Out.find("  2010-06-15 08:00:20.000  0800  A -> B  11=100020\n"
                             "  ... and 2 more (--list shows all)\n"),
            std::string::npos)
      << limited.Out;
  const ProcessResult all = RunTarvexctl({"stats", "--list"}, trace);
  EXPECT_EQ(Count(all.Out, "  0800  A -> B  11="), 22u);
  EXPECT_EQ(all.Out.find("more (--list"), std::string::npos);
}

TEST(Stats, Failures) {
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    std::string Err;
  };
  // This file is not created, so opening it fails.
  const std::string missing = TempPath("missing.trace");
  const std::vector<Row> kRows = {
      {"unknown format",
       {"stats", "--format", "xml"},
       "tarvexctl stats: unknown format 'xml' (text or json)\n"
       "Run 'tarvexctl stats --help' for usage.\n"},
      {"format without value",
       {"stats", "--format"},
       "tarvexctl stats: option '--format' needs a value\n"
       "Run 'tarvexctl stats --help' for usage.\n"},
      {"unreadable file",
       {"stats", "-", missing},
       "tarvexctl: " + missing + ": No such file or directory\n"},
      {"page not writable",
       {"stats", "--html", ::testing::TempDir() + "no-such-dir/page.html"},
       "tarvexctl: " + ::testing::TempDir() + "no-such-dir/page.html: No such file or directory\n"},
  };
  // Usage errors and file errors both give status 2, but only usage errors add the line that
  // points to the help.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.Name);
    const ProcessResult r = RunTarvexctl(row.Args, kTrace);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, row.Err);
  }
  // No report of part of the input.
  EXPECT_EQ(RunTarvexctl({"stats", "-", missing}, kTrace).Out, "");
}

}  // namespace
