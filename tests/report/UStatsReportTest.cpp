// What a trace puts into names reaches the reports only as harmless text: control bytes
// shown as \xHH in the text report, markup escaped in the page.

#include "report/UStatsReport.h"

#include <gtest/gtest.h>

#include <string>

#include "report/UStatsPage.h"
#include "tests/support/TestMessages.h"

namespace {

// The message is parsed from the same wire text that is stored as Data, so the two agree. Source
// is the part the tests vary.
TRecordEvent Event(const std::string& Source) {
  TRecordEvent e;
  e.Timestamp = *TryEncodeDateTime(2010, 6, 15, 8, 0, 0, 0);
  e.Source = Source;
  e.Destination = "B";
  e.Data = WireText("0800", {{11, "000001"}});
  e.Message = TAFormatISO8583::CreateFromData(e.Data, 1);
  return e;
}

TEST(StatsReport, ControlBytesOfTheTraceAreShownAsHex) {
  TTraceStats stats;
  // The name holds an escape sequence that sets a terminal's title, ended by 0x07, and then 0x9B,
  // a control byte above 0x7F.
  stats.Write(TLogEvent(Event("SW\x1b]0;x\x07\x9b")));
  const TCaptureLosses losses;
  const std::string text = StatsText({stats, losses});
  // The name has to come out as hex in two places: in the table of routes and, as the request gets
  // no response, in the line that lists it with its key.
  EXPECT_NE(text.find("\n  SW\\x1B]0;x\\x07\\x9B -> B   "), std::string::npos) << text;
  EXPECT_NE(text.find("  0800  SW\\x1B]0;x\\x07\\x9B -> B  11=000001\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST(StatsReport, MarkupOfTheTraceIsEscapedInThePage) {
  TTraceStats stats;
  stats.Write(TLogEvent(Event("<script>&\"'")));
  const TCaptureLosses losses;
  const std::string page = StatsPage({stats, losses});
  // The page may hold no script tag of its own either, or this search would find it.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;&amp;&quot;&#39; -&gt; B"), std::string::npos);
}

// 2 of 3 is 66.666..., rounded up to 66.67. A total of 0 has no percentage and gives a dash.
TEST(StatsReport, PercentAndTime) {
  EXPECT_EQ(Percent(2, 3), "66.67%");
  EXPECT_EQ(Percent(0, 0), "-");
  EXPECT_EQ(Percent(5, 5), "100.00%");
  const TDateTime t = *TryEncodeDateTime(2010, 6, 15, 8, 0, 1, 5);
  EXPECT_EQ(StatsTime(t), "2010-06-15 08:00:01.005");
  // The second argument is the character between date and time, a blank unless given.
  EXPECT_EQ(StatsTime(t, 'T'), "2010-06-15T08:00:01.005");
}

}  // namespace
