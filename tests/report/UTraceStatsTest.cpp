// Statistics fed hand-built record events: each row a small trace of requests and responses
// with what its pairing, times and lists must come to.

#include "report/UTraceStats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

// 2010-06-15 08:00:00.000 plus Ms.
TDateTime At(int64_t Ms) {
  return TDateTime{TryEncodeDateTime(2010, 6, 15, 8, 0, 0, 0)->Ms + Ms};
}

// One message in short form, for tables. Ms counts from the common start of the traces. Clock set
// to true marks a timestamp that must not be used to measure a response time.
struct Msg {
  int64_t Ms;
  std::string Source;
  std::string Destination;
  std::string Type;
  std::vector<TestBit> Bits;
  bool Clock = false;
};

// Builds the wire text and parses it back, so the statistics see bits as the parser delivers them
// and not as the table wrote them.
TRecordEvent Event(const Msg& M) {
  TRecordEvent e;
  e.Timestamp = At(M.Ms);
  e.ClockTime = M.Clock;
  e.Source = M.Source;
  e.Destination = M.Destination;
  e.Data = WireText(M.Type, M.Bits);
  e.Message = TAFormatISO8583::CreateFromData(e.Data, 1);
  return e;
}

// Writes in the order of the list and does not sort by Ms, so a table can hold a response stamped
// earlier than its request. The statistics keep their state between calls, which lets a test feed
// one trace in several parts.
void Feed(TTraceStats& Stats, const std::vector<Msg>& Trace) {
  for (const Msg& m : Trace) Stats.Write(TLogEvent(Event(m)));
}

// "B: 2 20/50/50/50": count, p50/p90/p99/max of each group.
std::vector<std::string> Times(const std::map<std::string, TResponseTimes>& Groups) {
  // The names come out sorted, as the map holds them, whatever the order in the trace.
  std::vector<std::string> text;
  for (const auto& [name, t] : Groups)
    text.push_back(name + ": " + std::to_string(t.Count()) + " " +
                   std::to_string(t.Percentile(50)) + "/" + std::to_string(t.Percentile(90)) + "/" +
                   std::to_string(t.Percentile(99)) + "/" + std::to_string(t.Max()));
  return text;
}

// "0200 A>B 11=000001 @40": a list entry.
std::vector<std::string> Entries(const std::vector<TListedMessage>& List) {
  // Times are given relative to the common start, so an entry shows the same number as the Ms in
  // the table.
  std::vector<std::string> text;
  for (const TListedMessage& m : List)
    text.push_back(m.Type + " " + m.Source + ">" + m.Destination + " " + m.Key + " @" +
                   std::to_string(m.Timestamp.Ms - At(0).Ms));
  return text;
}

const TestBit S1{11, "000001"};
const TestBit S2{11, "000002"};

// A response answers the oldest open request with the two addresses swapped, the matching type
// (0210 for 0200, 0430 for 0420) and the same key bits. Bit 39 is no part of the key. An answered
// request is closed, so a second response to it is unmatched.
TEST(TraceStats, Pairing) {
  struct Row {
    const char* Name;
    // With one key used twice, at 0 and 10, the responses at 30 and 60 give 30 and 50 ms. Taking
    // the latest request first would give 20 and 60.
    std::vector<Msg> Trace;
    // A 0201 is a repeat while its request is open; with none open it counts as a request itself.
    // Untimed pairs are answered ones without a usable time: one side has a clock timestamp, or
    // the response is stamped earlier, as with 50 and 30.
    int64_t Requests, Answered, Repeats, Unmatched, Untimed;
    // Pairs without a usable time create no group, so these lists stay empty even where requests
    // were answered.
    std::vector<std::string> ByDestination;
    // Grouped by the request's type, with a 0201 under 0200. A repeat does not restart the time:
    // sent at 0, repeated at 100 and answered at 150 makes 150 ms, not 50.
    std::vector<std::string> ByType;
    // What is still open at the end. A 0201 that opened a request is listed as 0200.
    std::vector<std::string> Unanswered;
    // In the row on key bits, one response has another bit 41 and one has none. Both land here,
    // and the request stays open for the one at 30.
    std::vector<std::string> UnmatchedList;
  };
  const std::vector<Row> kRows = {
      {"answered",
       {{0, "A", "B", "0200", {S1}}, {40, "B", "A", "0210", {S1}}},
       1,
       1,
       0,
       0,
       0,
       {"B: 1 40/40/40/40"},
       {"0200: 1 40/40/40/40"},
       {},
       {}},
      {"out of order",
       {{0, "A", "B", "0200", {S1}},
        {10, "A", "B", "0200", {S2}},
        {30, "B", "A", "0210", {S2}},
        {50, "B", "A", "0210", {S1}}},
       2,
       2,
       0,
       0,
       0,
       {"B: 2 20/50/50/50"},
       {"0200: 2 20/50/50/50"},
       {},
       {}},
      {"same key twice, first in first out",
       {{0, "A", "B", "0200", {S1}},
        {10, "A", "B", "0200", {S1}},
        {30, "B", "A", "0210", {S1}},
        {60, "B", "A", "0210", {S1}}},
       2,
       2,
       0,
       0,
       0,
       {"B: 2 30/50/50/50"},
       {"0200: 2 30/50/50/50"},
       {},
       {}},
      {"response twice",
       {{0, "A", "B", "0200", {S1}}, {30, "B", "A", "0210", {S1}}, {35, "B", "A", "0210", {S1}}},
       1,
       1,
       0,
       1,
       0,
       {"B: 1 30/30/30/30"},
       {"0200: 1 30/30/30/30"},
       {},
       {"0210 B>A 11=000001 @35"}},
      {"missing response",
       {{0, "A", "B", "0200", {S1}}, {10, "A", "B", "0200", {S2}}, {30, "B", "A", "0210", {S1}}},
       2,
       1,
       0,
       0,
       0,
       {"B: 1 30/30/30/30"},
       {"0200: 1 30/30/30/30"},
       {"0200 A>B 11=000002 @10"},
       {}},
      {"response with no request",
       {{5, "B", "A", "0210", {S1, {39, "00"}}}},
       0,
       0,
       0,
       1,
       0,
       {},
       {},
       {},
       {"0210 B>A 11=000001 @5"}},
      {"response the same way as the request",
       {{0, "A", "B", "0200", {S1}}, {30, "A", "B", "0210", {S1}}},
       1,
       0,
       0,
       1,
       0,
       {},
       {},
       {"0200 A>B 11=000001 @0"},
       {"0210 A>B 11=000001 @30"}},
      {"response of another type",
       {{0, "A", "B", "0100", {S1}}, {30, "B", "A", "0210", {S1}}},
       1,
       0,
       0,
       1,
       0,
       {},
       {},
       {"0100 A>B 11=000001 @0"},
       {"0210 B>A 11=000001 @30"}},
      {"repeat of an open request",
       {{0, "A", "B", "0200", {S1}}, {100, "A", "B", "0201", {S1}}, {150, "B", "A", "0210", {S1}}},
       1,
       1,
       1,
       0,
       0,
       {"B: 1 150/150/150/150"},
       {"0200: 1 150/150/150/150"},
       {},
       {}},
      {"repeat alone stands for its request",
       {{0, "A", "B", "0201", {S1}}, {20, "B", "A", "0210", {S1}}},
       1,
       1,
       0,
       0,
       0,
       {"B: 1 20/20/20/20"},
       {"0200: 1 20/20/20/20"},
       {},
       {}},
      {"repeat after the answer opens again",
       {{0, "A", "B", "0200", {S1}}, {10, "B", "A", "0210", {S1}}, {20, "A", "B", "0201", {S1}}},
       2,
       1,
       0,
       0,
       0,
       {"B: 1 10/10/10/10"},
       {"0200: 1 10/10/10/10"},
       {"0200 A>B 11=000001 @20"},
       {}},
      {"advice, network and reversal types",
       {{0, "A", "B", "0220", {S1}},
        {1, "A", "B", "0800", {S1}},
        {2, "A", "B", "0420", {S1}},
        {7, "B", "A", "0430", {S1}},
        {9, "B", "A", "0810", {S1}},
        {11, "B", "A", "0230", {S1}}},
       3,
       3,
       0,
       0,
       0,
       {"B: 3 8/11/11/11"},
       {"0220: 1 11/11/11/11", "0420: 1 5/5/5/5", "0800: 1 8/8/8/8"},
       {},
       {}},
      {"all key bits must agree",
       {{0,
         "A",
         "B",
         "0200",
         {{11, "000001"}, {12, "080000"}, {13, "0615"}, {32, "123456"}, {41, "TERM0001"}}},
        {10,
         "B",
         "A",
         "0210",
         {{11, "000001"}, {12, "080000"}, {13, "0615"}, {32, "123456"}, {41, "TERM0002"}}},
        {20, "B", "A", "0210", {{11, "000001"}, {12, "080000"}, {13, "0615"}, {32, "123456"}}},
        {30,
         "B",
         "A",
         "0210",
         {{11, "000001"}, {12, "080000"}, {13, "0615"}, {32, "123456"}, {41, "TERM0001"}}}},
       1,
       1,
       0,
       2,
       0,
       {"B: 1 30/30/30/30"},
       {"0200: 1 30/30/30/30"},
       {},
       {"0210 B>A 13=0615 12=080000 11=000001 41=TERM0002 32=123456 @10",
        "0210 B>A 13=0615 12=080000 11=000001 32=123456 @20"}},
      {"clock timestamps are not timed",
       {{0, "A", "B", "0200", {S1}, true},
        {30, "B", "A", "0210", {S1}},
        {40, "A", "B", "0200", {S2}},
        {50, "B", "A", "0210", {S2}, true}},
       2,
       2,
       0,
       0,
       2,
       {},
       {},
       {},
       {}},
      {"response stamped before its request",
       {{50, "A", "B", "0200", {S1}}, {30, "B", "A", "0210", {S1}}},
       1,
       1,
       0,
       0,
       1,
       {},
       {},
       {},
       {}},
      {"other types are neither",
       {{0, "A", "B", "0240", {S1}}, {1, "A", "B", "ABCD", {S1}}, {2, "B", "A", "0250", {S1}}},
       0,
       0,
       0,
       0,
       0,
       {},
       {},
       {},
       {}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    // New statistics for each row, or the open requests of one trace would pair with responses of
    // the next.
    TTraceStats stats;
    Feed(stats, r.Trace);
    EXPECT_EQ(stats.Requests(), r.Requests);
    EXPECT_EQ(stats.Answered(), r.Answered);
    EXPECT_EQ(stats.Repeats(), r.Repeats);
    EXPECT_EQ(stats.UnmatchedResponses(), r.Unmatched);
    // Repeats do not enter this sum, because they are not counted as requests.
    EXPECT_EQ(stats.Unanswered(), r.Requests - r.Answered);
    EXPECT_EQ(stats.UntimedPairs(), r.Untimed);
    EXPECT_EQ(Times(stats.TimesByDestination()), r.ByDestination);
    EXPECT_EQ(Times(stats.TimesByType()), r.ByType);
    EXPECT_EQ(Entries(stats.UnansweredList()), r.Unanswered);
    EXPECT_EQ(Entries(stats.UnmatchedResponseList()), r.UnmatchedList);
  }
}

TEST(TraceStats, Counts) {
  TTraceStats stats;
  Feed(stats, {{0, "A", "B", "0200", {S1}},
               {10, "B", "A", "0210", {S1, {39, "00"}}},
               {20, "A", "B", "0200", {S2}},
               {30, "B", "A", "0210", {S2, {39, "05"}}},
               {40, "A", "C", "0800", {S1}, true},
               {50, "C", "A", "0810", {S1, {39, "00"}}},
               // A request carrying bit 39 does not count among the response codes.
               {60, "A", "B", "0420", {S1, {39, "68"}}}});
  // Stands for a message that could not be parsed: it has an error and no Message. It still has a
  // route and a time, so it counts there but under no type.
  TRecordEvent rejected;
  rejected.Timestamp = At(70);
  rejected.Source = "A";
  rejected.Destination = "B";
  rejected.Data = "02";
  rejected.Error = "Primary Bitmap Length is Invalid";
  stats.Write(TLogEvent(rejected));
  // Not a record, so none of the figures below may change through it.
  stats.Write(TLogEvent(TChannelOpenEvent{}));

  // Seven parsed messages and the rejected one.
  EXPECT_EQ(stats.Messages(), 8);
  EXPECT_EQ(stats.Rejected(), 1);
  EXPECT_EQ(stats.ClockTimes(), 1);
  const std::map<std::string, int64_t> types = {
      {"0200", 2}, {"0210", 2}, {"0420", 1}, {"0800", 1}, {"0810", 1}};
  EXPECT_EQ(stats.ByType(), types);
  // A to B is four: two 0200, the 0420 and the rejected message.
  const std::map<std::pair<std::string, std::string>, int64_t> routes = {
      {{"A", "B"}, 4}, {{"A", "C"}, 1}, {{"B", "A"}, 2}, {{"C", "A"}, 1}};
  EXPECT_EQ(stats.ByRoute(), routes);
  // Codes are taken from the three responses; the 68 on the 0420 must not show up.
  const std::map<std::string, int64_t> codes = {{"00", 2}, {"05", 1}};
  EXPECT_EQ(stats.ByResponseCode(), codes);
  // Approved are the two responses with code 00, out of the three that carry a code.
  EXPECT_EQ(stats.Approved(), 2);
  EXPECT_EQ(stats.WithResponseCode(), 3);
  EXPECT_EQ(stats.Responses(), 3);
  EXPECT_EQ(stats.First()->Ms, At(0).Ms);
  // The rejected message at 70 is the latest and moves the end of the trace.
  EXPECT_EQ(stats.Last()->Ms, At(70).Ms);
  // The clock-stamped 0800 is left out of the series.
  const std::vector<std::string> seriesTypes = {"0200", "0210", "0810", "0420"};
  EXPECT_EQ(stats.SeriesTypes(), seriesTypes);
}

// Bit 90 of each reversal names its original as the layout picked by bit 63 cuts it.
TEST(TraceStats, Reversals) {
  // Carries every bit that any of the layouts can name, so one original serves all rows.
  const std::vector<TestBit> original = {{7, "0615080000"}, {11, "000123"}, {12, "080000"},
                                         {13, "0615"},      {32, "123456"}, {37, "RRN000000001"},
                                         {41, "TERM0001"}};
  // Bit 90 is 42 characters long. The first layout uses 4+6+4+6=20 of them, and these zeros fill
  // the rest.
  const std::string dummy22(22, '0');
  struct Row {
    const char* Name;
    // In the other layouts the pieces add up to 42 as well: 2+4+12+16+8 for code 66 and
    // 4+6+10+11+11 for code 5. A piece of another length would shift all that follow it.
    std::vector<TestBit> Reversal;
    // The fields as cut from bit 90, in the order of the layout and with their padding: bit 41
    // keeps its blanks and bit 32 its zeros. Without bit 90 it is empty.
    std::string Names;
    // Padding does not prevent a match: 00000123456 finds the original whose bit 32 is 123456,
    // while 00000123457 does not.
    bool Found;
  };
  const std::vector<Row> kRows = {
      {"code 0",
       {S1,
        {90,
         "0200"
         "000123"
         "0615"
         "080000" +
             dummy22}},
       "type=0200 11=000123 13=0615 12=080000",
       true},
      {"code 0, another trace number",
       {S1,
        {90,
         "0200"
         "000999"
         "0615"
         "080000" +
             dummy22}},
       "type=0200 11=000999 13=0615 12=080000",
       false},
      {"code 0, another type",
       {S1,
        {90,
         "0100"
         "000123"
         "0615"
         "080000" +
             dummy22}},
       "type=0100 11=000123 13=0615 12=080000",
       false},
      {"code 66",
       {S1,
        {63, "66"},
        {90,
         "01"
         "0615"
         "RRN000000001"
         "TERM0001        "
         "00000000"}},
       "13=0615 37=RRN000000001 41=TERM0001        ",
       true},
      {"other code: bit 32 filled with zeros",
       {S1,
        {63, "5"},
        {90,
         "0200"
         "000123"
         "0615080000"
         "00000123456"
         "00000000000"}},
       "type=0200 11=000123 7=0615080000 32=00000123456",
       true},
      {"other code, another institution",
       {S1,
        {63, "5"},
        {90,
         "0200"
         "000123"
         "0615080000"
         "00000123457"
         "00000000000"}},
       "type=0200 11=000123 7=0615080000 32=00000123457",
       false},
      {"no bit 90", {S1}, "", false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    TTraceStats stats;
    // The response at 10 has the same bits as the request, so a lookup that also took in responses
    // would come up with the wrong time or type below.
    Feed(stats, {{0, "A", "B", "0200", original},
                 {10, "B", "A", "0210", original},
                 {500, "A", "B", "0400", r.Reversal}});
    EXPECT_EQ(stats.Reversals(), 1);
    EXPECT_EQ(stats.ReversalsMatched(), r.Found ? 1 : 0);
    // A reversal is listed whether or not its original was found.
    ASSERT_EQ(stats.ReversalList().size(), 1u);
    const TReversal& reversal = stats.ReversalList()[0];
    EXPECT_EQ(reversal.Message.Type, "0400");
    EXPECT_EQ(reversal.Message.Timestamp.Ms, At(500).Ms);
    EXPECT_EQ(reversal.Names, r.Names);
    EXPECT_EQ(reversal.OriginalTime.has_value(), r.Found);
    // The original's time is an optional and may be read only when there is one.
    if (r.Found) {
      EXPECT_EQ(reversal.OriginalTime->Ms, At(0).Ms);
      EXPECT_EQ(reversal.OriginalType, "0200");
    }
  }
}

TEST(TraceStats, ReversalTakesTheLatestOriginalAndSkipsRepeats) {
  // The layout without a bit 63: type, trace number, date, time and filler.
  const std::string names =
      "0200"
      "000123"
      "0615"
      "080000" +
      std::string(22, '0');
  const std::vector<TestBit> original = {{11, "000123"}, {12, "080000"}, {13, "0615"}};
  TTraceStats stats;
  // The same original appears twice, at 0 to B and at 1000 to C. The reversal goes to B and still
  // takes the later one, so the route plays no part in the lookup. The 0421 comes while the 0420
  // is open, which makes it a repeat, and the 0430 is a response.
  Feed(stats, {{0, "A", "B", "0200", original},
               {10, "B", "A", "0210", original},
               {1000, "A", "C", "0200", original},
               {2000, "A", "B", "0420", {S1, {90, names}}},
               {2500, "A", "B", "0421", {S1, {90, names}}},
               {2600, "B", "A", "0430", {S1}}});
  EXPECT_EQ(stats.Reversals(), 1);
  EXPECT_EQ(stats.Repeats(), 1);
  ASSERT_EQ(stats.ReversalList().size(), 1u);
  EXPECT_EQ(stats.ReversalList()[0].OriginalTime->Ms, At(1000).Ms);
  // Reversals are no originals of a later reversal.
  Feed(stats, {{3000,
                "A",
                "B",
                "0400",
                {S2,
                 {90,
                  "0420"
                  "000001" +
                      std::string(32, '0')}}}});
  // The 0420 above carries 11=000001, just what this reversal names, and still the number of
  // matches stays at 1.
  EXPECT_EQ(stats.ReversalsMatched(), 1);
}

// Originals are looked for among the last 100000 requests (reversals not counted), whether
// the first reversal comes before the window is full or long after it has turned over, and
// after the index has been trimmed of what left the window.
TEST(TraceStats, ReversalLooksAmongTheLastHundredThousandRequests) {
  // A reversal naming the 0200 whose bit 11 is Stan (and 13=0615, 12=080000).
  const auto reversal = [](int64_t Ms, const std::string& Stan) {
    // All of these reversals have the same bit 11 of their own. Only the number inside bit 90
    // decides which request is looked for.
    return Msg{
        Ms, "A", "B", "0400", {S1, {90, "0200" + Stan + "0615080000" + std::string(22, '0')}}};
  };
  const auto request = [](int64_t Ms, int Number) {
    // Six digits and the closing zero; the highest number used, 140000, just fills the six.
    char stan[7];
    std::snprintf(stan, sizeof stan, "%06d", Number);
    return Msg{Ms, "A", "B", "0200", {{11, stan}, {12, "080000"}, {13, "0615"}}};
  };
  // Requests First to Last, numbered by their bit 11; Ms follows the number.
  const auto requests = [&](TTraceStats& Stats, int First, int Last) {
    // Each event is built, written and dropped, so the long trace never sits in memory as a list.
    for (int n = First; n <= Last; ++n) Stats.Write(TLogEvent(Event(request(n, n))));
  };
  // One flag for each reversal, in the order they were fed. This needs the whole list, hence the
  // list limit of 0, which means no limit.
  const auto matched = [](TTraceStats& Stats) {
    std::vector<bool> found;
    for (const TReversal& r : Stats.ReversalList()) found.push_back(r.OriginalTime.has_value());
    return found;
  };

  // Asked first while the window fills: request 1 is the oldest of the window until request
  // 100001 comes.
  TTraceStats early(TStatsOptions{.ListLimit = 0});
  // Nothing has come before this reversal, so it finds no original, and request 1 arriving later
  // does not change that.
  Feed(early, {reversal(0, "000001")});
  requests(early, 1, 100000);
  // The window now holds exactly 1 to 100000, so request 1 is just inside. Reversals take no place
  // in it.
  Feed(early, {reversal(200000, "000001")});
  requests(early, 100001, 100001);
  // Request 100001 has pushed out number 1, and number 2 is now the oldest.
  Feed(early, {reversal(200001, "000001"), reversal(200002, "000002")});
  // Far on, past the point where the index drops what left the window.
  requests(early, 100002, 140000);
  // After request 140000 the window runs from 40001 to 140000: 40000 is just outside, 40001 just
  // inside.
  Feed(early, {reversal(300000, "040000"), reversal(300001, "040001"), reversal(300002, "139999")});
  // One flag from the first feed, one from the full window, two after request 100001 and three at
  // the end.
  EXPECT_EQ(matched(early), (std::vector<bool>{false, true, false, true, false, true, true}));
  EXPECT_EQ(early.ReversalsMatched(), 4);

  // Asked first long after the window turned over.
  TTraceStats late(TStatsOptions{.ListLimit = 0});
  requests(late, 1, 130000);
  // No reversal has been seen until now, so whatever the lookup needs must be right for the 130000
  // requests already gone by. The window runs from 30001 to 130000.
  Feed(late, {reversal(300000, "030000"), reversal(300001, "030001"), reversal(300002, "130000")});
  EXPECT_EQ(matched(late), (std::vector<bool>{false, true, true}));
}

TEST(TraceStats, ListsStopAtTheLimit) {
  std::vector<Msg> trace;
  for (int i = 1; i <= 3; ++i) {
    const std::string stan = "00000" + std::to_string(i);
    trace.push_back({i * 10, "A", "B", "0200", {{11, stan}}});
    // Goes from X to Y, while a response to the request above would go from B to A, so each one
    // stays unmatched.
    trace.push_back({i * 10 + 1, "X", "Y", "0210", {{11, stan}}});
  }
  TTraceStats limited(TStatsOptions{.ListLimit = 2});
  Feed(limited, trace);
  // The limit shortens the lists, not the counts: all three are counted.
  EXPECT_EQ(limited.Unanswered(), 3);
  EXPECT_EQ(limited.UnmatchedResponses(), 3);
  // The first entries are kept and later ones left out.
  const std::vector<std::string> unanswered = {"0200 A>B 11=000001 @10", "0200 A>B 11=000002 @20"};
  EXPECT_EQ(Entries(limited.UnansweredList()), unanswered);
  EXPECT_EQ(limited.UnmatchedResponseList().size(), 2u);

  // 0 stands for no limit, not for an empty list.
  TTraceStats all(TStatsOptions{.ListLimit = 0});
  Feed(all, trace);
  EXPECT_EQ(all.UnansweredList().size(), 3u);
  EXPECT_EQ(all.UnmatchedResponseList().size(), 3u);
}

TEST(TraceStats, CardNumbersInListsAreHidden) {
  const std::vector<Msg> trace = {{0, "A", "B", "0200", {S1, {32, "4111111111111111"}}}};
  TTraceStats hidden;
  Feed(hidden, trace);
  // Bit 32 is part of the key and so reaches the list. Of the 16 digits the first six and the last
  // four stay, with six stars between them.
  EXPECT_EQ(Entries(hidden.UnansweredList()),
            std::vector<std::string>{"0200 A>B 11=000001 32=411111******1111 @0"});

  // Hiding is the default; this option has to be set to see the number in full.
  TTraceStats shown(TStatsOptions{.ShowCardData = true});
  Feed(shown, trace);
  EXPECT_EQ(Entries(shown.UnansweredList()),
            std::vector<std::string>{"0200 A>B 11=000001 32=4111111111111111 @0"});

  // A remembered card number of 13 digits hides in an address as well.
  TRecordEvent e = Event({0, "5500000000004", "B", "0210", {S1}});
  // The record itself carries the card numbers remembered for it, and these are hidden wherever
  // they appear, here in the source address: 6 digits, 3 stars, 4 digits.
  e.RecentCards = {"5500000000004"};
  TTraceStats remembered;
  remembered.Write(TLogEvent(e));
  EXPECT_EQ(Entries(remembered.UnmatchedResponseList()),
            std::vector<std::string>{"0210 550000***0004>B 11=000001 @0"});
  // The table of routes has to hide the address just as the list does.
  EXPECT_EQ(remembered.ByRoute().begin()->first.first, "550000***0004");
}

// An address is shown with the card numbers of its own message hidden: the same address
// counts apart when one message remembered a card number in it and another did not.
TEST(TraceStats, AddressesAreShownAsEachMessageHidesThem) {
  // A 15-digit run: with the card number remembered only its digits are hidden (and what is
  // left is too short a run to hide), without it the whole run is.
  const std::string server = "550000000000477";
  const std::vector<std::string> card = {"5500000000004"};
  // The 13 digits of the card number become 550000***0004 and the 77 after them stays.
  const std::string withCard = "550000***000477";
  // The whole run of 15 digits is hidden: six in front, five stars, four at the end.
  const std::string without = "550000*****0477";
  TTraceStats stats;
  // Gives each message its own remembered card numbers, so that a request and its response can
  // hide the same address differently.
  const auto feed = [&](const Msg& M, const std::vector<std::string>& Cards) {
    TRecordEvent e = Event(M);
    e.RecentCards = Cards;
    stats.Write(TLogEvent(e));
  };
  // The response to this request shows the server's address in another form, yet the two must
  // pair: matching may not rest on the text as shown.
  feed({0, "A", server, "0200", {S1}}, {});
  feed({10, server, "A", "0210", {S1}}, card);
  feed({20, "A", server, "0200", {S2}}, {});
  feed({50, server, "A", "0210", {S2}}, {});
  feed({60, "A", server, "0200", {{11, "000003"}}}, {});
  feed({100, server, "A", "0210", {{11, "000003"}}}, card);

  // Two of the server's three responses remembered the card number, at 10 and 100; the one at 50
  // did not.
  const std::map<std::pair<std::string, std::string>, int64_t> routes = {
      {{"A", without}, 3}, {{withCard, "A"}, 2}, {{without, "A"}, 1}};
  EXPECT_EQ(stats.ByRoute(), routes);
  // The group takes its name from the response's form of the address: 10 and 40 ms come from the
  // responses with the card number, 30 from the one without, though all three requests hid it
  // alike.
  EXPECT_EQ(Times(stats.TimesByDestination()),
            (std::vector<std::string>{without + ": 1 30/30/30/30", withCard + ": 2 10/40/40/40"}));
}

// A request answered leaves nothing of itself for a later one: the open ones are listed in the
// order they came, each with its own card numbers hidden.
TEST(TraceStats, AnsweredRequestsLeaveNothingBehind) {
  // 20 digits holding a card number: hidden as the card number when remembered, else as a run.
  const std::string client = "99411111111111111199";
  TTraceStats stats;
  const auto feed = [&](const Msg& M, const std::vector<std::string>& Cards) {
    TRecordEvent e = Event(M);
    e.RecentCards = Cards;
    stats.Write(TLogEvent(e));
  };
  // Stays open throughout, so requests are opened and closed behind it and it must still be listed
  // first.
  feed({0, "A", "B", "0200", {{11, "000007"}}}, {});
  for (int i = 1; i <= 3; ++i) {
    const std::string stan = "00000" + std::to_string(i);
    // Opened and answered at once, three times over, with the card number remembered on both
    // sides.
    feed({i * 10, client, "B", "0200", {{11, stan}}}, {"4111111111111111"});
    feed({i * 10 + 5, "B", client, "0210", {{11, stan}}}, {"4111111111111111"});
  }
  // Same addresses and bit 11 as the first answered pair, but no card number remembered. Hidden as
  // a run of 20 digits, the address keeps 994111 and 1199 with ten stars between; anything left
  // over from the earlier request would show it differently.
  feed({40, client, "B", "0200", {S1}}, {});
  feed({50, "A", "B", "0200", {S2}}, {});
  EXPECT_EQ(stats.Answered(), 3);
  // The order is that of arrival: 0, 40, 50. The three answered requests in between leave neither
  // an entry nor a gap.
  EXPECT_EQ(Entries(stats.UnansweredList()),
            (std::vector<std::string>{"0200 A>B 11=000007 @0",
                                      "0200 994111**********1199>B 11=000001 @40",
                                      "0200 A>B 11=000002 @50"}));
}

}  // namespace
