// The trace capture fed line by line, with a fixed clock, the log's text sink recording what
// it writes, and a recording status sink. Records are compared whole; golden texts are raw
// literals whose line breaks stand for CR LF.

#include "capture/UCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capture/URecordText.h"
#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
  return TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, Ms).value();
}

// What the clock answers when a begin line does not compose a date.
const TDateTime kClockTime = At(2024, 2, 3, 4, 5, 6, 789);

// A begin line whose columns 23 to 42 hold Stamp ("yy/mm/dd hh:nn:ss.zz").
std::string Begin(std::string_view Stamp) {
  return "<Begin>" + std::string(15, ' ') + std::string(Stamp);
}

// The body lines of a message text: 73 characters per line behind 7 unread ones.
std::vector<std::string> Body(const std::string& Text) {
  std::vector<std::string> lines;
  for (size_t p = 0; p < Text.size(); p += 73) lines.push_back("ISO>>> " + Text.substr(p, 73));
  return lines;
}

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest()
      : Text([this](const std::string& Written) { Log.push_back(Written); }),
        Capture(
            Text, [this](int Count, bool Connected) { Status.emplace_back(Count, Connected); },
            [] { return kClockTime; }) {}

  void Feed(std::initializer_list<std::string> Lines) {
    for (const std::string& line : Lines) Capture.isoChannelChange(line);
  }
  void Feed(const std::vector<std::string>& Lines) {
    for (const std::string& line : Lines) Capture.isoChannelChange(line);
  }

  // One traced message with the given timestamp and message text.
  void Message(std::string_view Stamp, const std::string& Text, std::string_view Source = "NODE1",
               std::string_view Dest = "NODE2") {
    Feed({Begin(Stamp), "SOUR   " + std::string(Source), "DEST   " + std::string(Dest)});
    Feed(Body(Text));
    Feed({"<End>"});
  }

  std::vector<std::string> Log;
  std::vector<std::pair<int, bool>> Status;
  TTextSink Text;
  TTraceCapture Capture;
};

const std::string kSaleText = WireText("0200", {{2, "4111111111111111"},
                                                {3, "380000"},
                                                {4, "000000150000"},
                                                {7, "0615134507"},
                                                {11, "000123"},
                                                {22, "021"},
                                                {25, "00"},
                                                {37, "061513000123"},
                                                {41, "TERM0001"},
                                                {49, "360"}});

// The example message of the line protocol: 100 characters over a body line of 80 and one
// of 34, so the text reaches the parser with 30 blanks behind it.
TEST_F(CaptureTest, RecordOfTheProtocolExample) {
  ASSERT_EQ(kSaleText.size(), 100u);
  Feed({Begin("10/06/15 13:45:07.25"), "SOUR   NODE1           ", "DEST   NODE2"});
  Feed(Body(kSaleText));
  ASSERT_EQ(Capture.CaptureData(), kSaleText + std::string(30, ' '));
  Feed({"<End>"});

  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0], Crlf(R"(Timestamp   : 2010/06/15 13:45:07.25
Source      : NODE1
Destination : NODE2
MessageType : 0200
Bitmap      : 7220048008808000
Bits[002] = [411111******1111]
Bits[003] = [380000]
Bits[004] = [000000150000]
Bits[007] = [0615134507]
Bits[011] = [000123]
Bits[022] = [021]
Bits[025] = [00]
Bits[037] = [061513000123]
Bits[041] = [TERM0001]
Bits[049] = [360]
)"));
  EXPECT_EQ(Capture.HistoryCount(), 1);
  EXPECT_EQ(Capture.History().front(), At(2010, 6, 15, 13, 45, 7, 25));
  EXPECT_EQ(Capture.CaptureState(), 2);
  EXPECT_TRUE(Capture.CaptureData().empty());
}

TEST_F(CaptureTest, ShowCardDataKeepsTheCardNumber) {
  Text.SetShowCardData(true);
  Message("10/06/15 13:45:07.25", kSaleText);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_NE(Log[0].find("Bits[002] = [4111111111111111]\r\n"), std::string::npos);
}

TEST_F(CaptureTest, BitsAreListedInAscendingOrderWithThreeDigits) {
  Message("10/06/15 13:45:07.25", WireText("0800", {{70, "301"}, {11, "000001"}, {3, "990000"}}));
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0], Crlf(R"(Timestamp   : 2010/06/15 13:45:07.25
Source      : NODE1
Destination : NODE2
MessageType : 0800
Bitmap      : A0200000000000000400000000000000
Bits[003] = [990000]
Bits[011] = [000001]
Bits[070] = [301]
)"));
}

// A rejected text: the two error lines, then the record of the empty message; the raw text
// keeps the first six and last four digits of a card number unless card data is shown.
TEST_F(CaptureTest, RejectedMessageLogsThreeEntries) {
  const std::string text = "0200ZZZZ 4111111111111111";
  Message("10/06/15 13:45:07.25", text);
  const std::string data = "0200ZZZZ 411111******1111" + std::string(30, ' ');
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[0], "Decode Error: Invalid Bitmap Data");
  EXPECT_EQ(Log[1], "Data        : " + data);
  EXPECT_EQ(Log[2], Crlf(R"(Timestamp   : 2010/06/15 13:45:07.25
Source      : NODE1
Destination : NODE2
MessageType : 0000
Bitmap      : 0000000000000000
)"));
  EXPECT_EQ(Capture.HistoryCount(), 1);

  Log.clear();
  Text.SetShowCardData(true);
  Message("10/06/15 13:45:07.26", text);
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[1], "Data        : " + text + std::string(30, ' '));
}

TEST_F(CaptureTest, DuplicateTimestampIsDroppedUntilTheHistoryIsCleared) {
  const std::string text = WireText("0800", {{11, "000001"}});
  Message("10/06/15 13:45:07.25", text);
  Message("10/06/15 13:45:07.25", text, "OTHER");
  EXPECT_EQ(Log.size(), 1u);
  EXPECT_EQ(Capture.HistoryCount(), 1);

  Message("10/06/15 13:45:07.26", text);
  EXPECT_EQ(Log.size(), 2u);

  Capture.ClearHistory();
  EXPECT_EQ(Capture.HistoryCount(), 0);
  Message("10/06/15 13:45:07.25", text);
  EXPECT_EQ(Log.size(), 3u);
  EXPECT_EQ(Capture.HistoryCount(), 1);
}

// Before any begin line the timestamp is the zero date-time; a message without a begin line
// of its own keeps the previous timestamp and is therefore a duplicate.
TEST_F(CaptureTest, MessagesWithoutBeginLine) {
  const std::string text = WireText("0800", {{11, "000001"}});
  Feed({"SOUR   A", "DEST   B", "       " + text, "<End>"});
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].substr(0, Log[0].find('\r')), "Timestamp   : 1899/12/30 00:00:00.00");

  Feed({"SOUR   C", "DEST   D", "       " + text, "<End>"});
  EXPECT_EQ(Log.size(), 1u);
}

TEST_F(CaptureTest, StatusIsReportedAfterEveryLine) {
  Capture.SetConnected(true);
  Message("10/06/15 13:45:07.25", WireText("0800", {{11, "000001"}}));
  Capture.isoChannelChange("noise");
  const std::vector<std::pair<int, bool>> expected{{0, true}, {0, true}, {0, true},
                                                   {0, true}, {1, true}, {1, true}};
  EXPECT_EQ(Status, expected);
}

struct TimestampCase {
  const char* Name;
  std::string Line;
  TDateTime Expected;
};

TEST_F(CaptureTest, BeginLineTimestamps) {
  const TimestampCase cases[] = {
      {"all fields", Begin("10/06/15 13:45:07.25"), At(2010, 6, 15, 13, 45, 7, 25)},
      {"leap day", Begin("12/02/29 00:00:00.00"), At(2012, 2, 29, 0, 0, 0, 0)},
      {"marker alone: year text 20, other defaults", "<Begin>", At(20, 1, 1, 1, 1, 1, 0)},
      {"year digit and blank: default year", Begin("1 /06/15 13:45:07.25"),
       At(2010, 6, 15, 13, 45, 7, 25)},
      {"blank millisecond field: default", Begin("10/06/15 13:45:07.  "),
       At(2010, 6, 15, 13, 45, 7, 0)},
      {"line ends after the seconds", Begin("10/06/15 13:45:07"), At(2010, 6, 15, 13, 45, 7, 0)},
      {"month 13", Begin("10/13/15 13:45:07.25"), kClockTime},
      {"31 April", Begin("10/04/31 13:45:07.25"), kClockTime},
      {"29 February 2011", Begin("11/02/29 13:45:07.25"), kClockTime},
      {"hour 24", Begin("10/06/15 24:00:00.00"), kClockTime},
      {"negative minute", Begin("10/06/15 13:-1:07.25"), kClockTime},
  };
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Capture.isoChannelChange(c.Line);
    EXPECT_EQ(Capture.CaptureTime(), c.Expected);
  }
  EXPECT_TRUE(Log.empty());
}

TEST_F(CaptureTest, RecordShowsMarkerOnlyTimestampWithFourDigitYear) {
  Feed({"<Begin>", "SOUR   A", "DEST   B", "       0800" + std::string(16, '0'), "<End>"});
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].substr(0, Log[0].find('\r')), "Timestamp   : 0020/01/01 01:01:01.00");
}

struct BodyCase {
  const char* Name;
  std::string Line;
  std::string Added;
};

TEST_F(CaptureTest, BodyLinesArePaddedAndCut) {
  const std::string eighty = "1234567" + std::string(73, 'x');
  const std::string hundred = eighty + std::string(20, 'y');
  const std::string fortyNine = "1234567" + std::string(42, 'z');
  const std::string fifty = "1234567" + std::string(43, 'z');
  const BodyCase cases[] = {
      {"empty poke", "", std::string(23, ' ')},
      {"shorter than column 8: still n + 23 blanks", "abc", std::string(26, ' ')},
      {"49 characters: its columns 8 on, then blanks", fortyNine,
       std::string(42, 'z') + std::string(30, ' ')},
      {"50 characters: blank-filled to 73", fifty, std::string(43, 'z') + std::string(30, ' ')},
      {"exactly 80", eighty, std::string(73, 'x')},
      {"100: columns 81 on are dropped", hundred, std::string(73, 'x')},
      {"header lines are body lines here", "DEST   NODE9", "NODE9" + std::string(30, ' ')},
      {"end marker in other capitals", "<END>", std::string(28, ' ')},
  };
  Feed({"DEST   X"});
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string before = Capture.CaptureData();
    Capture.isoChannelChange(c.Line);
    EXPECT_EQ(Capture.CaptureData(), before + c.Added);
    EXPECT_EQ(Capture.CaptureState(), 3);
  }
}

TEST_F(CaptureTest, HeaderLines) {
  // Lines before the destination line that are neither begin nor source lines are ignored,
  // and so is an end line there.
  Feed({"hello", "<End>", "SOU", "DES"});
  EXPECT_EQ(Capture.CaptureState(), 2);
  EXPECT_TRUE(Log.empty());

  // Only columns 8 to 23 are kept, untrimmed; the record trims them.
  Feed({"SOUR>>> SOURCE-NAME-TOO-LONG", "DEST   \tDST\t"});
  EXPECT_EQ(Capture.CaptureSource(), " SOURCE-NAME-TOO");
  EXPECT_EQ(Capture.CaptureDest(), "\tDST\t");
  EXPECT_EQ(Capture.CaptureState(), 3);

  // "<End>" with more text behind it still ends the message.
  Feed({"       0800" + std::string(16, '0'), "<End> of message"});
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_NE(Log[0].find("\r\nSource      : SOURCE-NAME-TOO\r\nDestination : DST\r\n"),
            std::string::npos);
}

// A poke handed on whole is taken up to its first CR, LF or NUL.
TEST_F(CaptureTest, PokeTextEndsAtTheFirstLineBreakOrNul) {
  using namespace std::string_literals;
  Feed({"SOUR   A\r\nSOUR   B", "SOUR   C\0D"s, "DEST   E\nF"});
  EXPECT_EQ(Capture.CaptureSource(), "C");
  EXPECT_EQ(Capture.CaptureDest(), "E");
  Feed({"       0800\r" + std::string(60, 'x')});
  EXPECT_EQ(Capture.CaptureData(), "0800" + std::string(30, ' '));
}

TEST_F(CaptureTest, SecondBeginLineReplacesTheTimestamp) {
  Feed({Begin("10/06/15 13:45:07.25"), "SOUR   A", Begin("10/06/15 13:45:07.99"), "DEST   B"});
  EXPECT_EQ(Capture.CaptureTime(), At(2010, 6, 15, 13, 45, 7, 99));
  EXPECT_EQ(Capture.CaptureSource(), "A");
}

// A missing end line makes the next message's header lines part of the same text.
TEST_F(CaptureTest, MissingEndLineJoinsTheNextMessage) {
  Feed({Begin("10/06/15 13:45:07.25"), "SOUR   A", "DEST   B", "       0800"});
  Feed({Begin("10/06/15 13:45:08.00"), "SOUR   C", "DEST   D", "<End>"});
  ASSERT_EQ(Log.size(), 3u);  // the joined text does not parse
  EXPECT_EQ(Capture.CaptureSource(), "A");
  EXPECT_EQ(Capture.History().front(), At(2010, 6, 15, 13, 45, 7, 25));
}

TEST_F(CaptureTest, ClearingTheHistoryKeepsAMessageInProgress) {
  Feed({Begin("10/06/15 13:45:07.25"), "SOUR   A", "DEST   B", "       0800"});
  Capture.ClearHistory();
  EXPECT_EQ(Capture.CaptureState(), 3);
  EXPECT_EQ(Capture.CaptureData(), "0800" + std::string(30, ' '));
}

// The events themselves, as a sink other than the text receives them.
class CaptureEvents : public ::testing::Test {
 protected:
  struct TRecordingSink : TLogSink {
    void Write(const TLogEvent& Event) override { Events.push_back(Event); }
    std::vector<TLogEvent> Events;
  };

  CaptureEvents() : Capture(Sink, {}, [] { return kClockTime; }) {}

  void Message(const std::string& BeginLine, const std::string& Text,
               const std::string& Source = "NODE1", const std::string& Dest = "NODE2") {
    for (const std::string& line : {BeginLine, "SOUR   " + Source, "DEST   " + Dest})
      Capture.isoChannelChange(line);
    for (const std::string& line : Body(Text)) Capture.isoChannelChange(line);
    Capture.isoChannelChange("<End>");
  }
  const TRecordEvent& Record(size_t Index) { return std::get<TRecordEvent>(Sink.Events.at(Index)); }

  TRecordingSink Sink;
  TTraceCapture Capture;
};

TEST_F(CaptureEvents, ParsedMessageIsHandedOnUnmaskedWithTrimmedAddresses) {
  Message(Begin("10/06/15 13:45:07.25"), kSaleText, " NODE1\t", "NODE2           ");
  ASSERT_EQ(Sink.Events.size(), 1u);
  const TRecordEvent& r = Record(0);
  EXPECT_EQ(r.Timestamp, At(2010, 6, 15, 13, 45, 7, 25));
  EXPECT_FALSE(r.ClockTime);
  EXPECT_EQ(r.Source, "NODE1");
  EXPECT_EQ(r.Destination, "NODE2");
  EXPECT_EQ(r.Data, kSaleText + std::string(30, ' '));
  EXPECT_FALSE(r.Rejected());
  ASSERT_NE(r.Message, nullptr);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Message->MessageType(), "0200");
  EXPECT_EQ(r.Message->GetBitmapText(), "7220048008808000");
  EXPECT_EQ(r.Message->GetBit(2), "4111111111111111");
  EXPECT_EQ(r.Message->GetBit(41), "TERM0001");
  EXPECT_FALSE(r.Message->HasBit(5));
}

TEST_F(CaptureEvents, RejectedMessageCarriesTheErrorAndTheRawText) {
  Message(Begin("10/06/15 13:45:07.25"), "0200ZZZZ 4111111111111111");
  ASSERT_EQ(Sink.Events.size(), 1u);
  const TRecordEvent& r = Record(0);
  EXPECT_TRUE(r.Rejected());
  EXPECT_EQ(r.Message, nullptr);
  EXPECT_EQ(r.Error, "Invalid Bitmap Data");
  EXPECT_EQ(r.Data, "0200ZZZZ 4111111111111111" + std::string(30, ' '));
  EXPECT_EQ(r.Timestamp, At(2010, 6, 15, 13, 45, 7, 25));
  EXPECT_EQ(r.Source, "NODE1");
  EXPECT_EQ(Capture.HistoryCount(), 1);
}

// Only a begin line that does not compose a date takes the clock; the zero date-time of a
// message before any begin line is not the clock's, and the flag goes with the timestamp it
// belongs to until the next begin line.
TEST_F(CaptureEvents, ClockFlagFollowsTheBeginLine) {
  const std::string text = WireText("0800", {{11, "000001"}});
  Capture.isoChannelChange("DEST   B");
  Capture.isoChannelChange("       " + text);
  Capture.isoChannelChange("<End>");
  Message(Begin("10/13/15 13:45:07.25"), text);          // month 13
  Message(Begin("10/06/15 13:45:07.25"), text);          // a valid stamp
  Message(Begin("10/04/31 00:00:00.00"), text, "LATE");  // 31 April: a duplicate of the clock's
  ASSERT_EQ(Sink.Events.size(), 3u);
  EXPECT_EQ(Record(0).Timestamp, TDateTime{});
  EXPECT_FALSE(Record(0).ClockTime);
  EXPECT_EQ(Record(1).Timestamp, kClockTime);
  EXPECT_TRUE(Record(1).ClockTime);
  EXPECT_EQ(Record(2).Timestamp, At(2010, 6, 15, 13, 45, 7, 25));
  EXPECT_FALSE(Record(2).ClockTime);
  EXPECT_TRUE(Capture.CaptureTimeFromClock());
  EXPECT_EQ(Capture.HistoryCount(), 3);
}

// ProcessMessage called directly hands the flag on as given.
TEST_F(CaptureEvents, ProcessMessagePassesTheClockFlagOn) {
  Capture.ProcessMessage("  SRC ", "DST", At(2011, 1, 2, 3, 4, 5, 6), "0800", true);
  ASSERT_EQ(Sink.Events.size(), 1u);
  EXPECT_TRUE(Record(0).ClockTime);
  EXPECT_EQ(Record(0).Source, "SRC");
  EXPECT_EQ(Record(0).Error, "Primary Bitmap Length is Invalid");
}

// A log that fails must not leave the capture stuck in the complete state.
TEST(CaptureRecovery, FailingLogLeavesTheCaptureReady) {
  bool fail = true;
  std::vector<std::string> log;
  TTextSink text([&](const std::string& Text) {
    if (fail) throw std::runtime_error("sink full");
    log.push_back(Text);
  });
  TTraceCapture capture(text);
  const std::string body = "       " + WireText("0800", {{11, "000001"}});
  for (const char* line : {"<Begin>", "SOUR   A", "DEST   B"}) capture.isoChannelChange(line);
  capture.isoChannelChange(body);
  EXPECT_THROW(capture.isoChannelChange("<End>"), std::runtime_error);
  EXPECT_EQ(capture.CaptureState(), 2);
  EXPECT_TRUE(capture.CaptureData().empty());
  EXPECT_EQ(capture.HistoryCount(), 0);

  fail = false;
  for (const std::string line : {"SOUR   A", "DEST   B", body.c_str(), "<End>"})
    capture.isoChannelChange(line);
  EXPECT_EQ(log.size(), 1u);
}

struct SplitCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Lines;
};

// Every case is fed whole, split in two at every position, and byte by byte: the lines must
// not depend on where the blocks end.
TEST(TraceLineSplitter, SplitsAtEveryTerminatorWhateverTheBlocks) {
  using namespace std::string_literals;
  const SplitCase cases[] = {
      {"empty stream", "", {}},
      {"last line without terminator", "a\nbc", {"a", "bc"}},
      {"terminator at the end adds no line", "a\nbc\n", {"a", "bc"}},
      {"CR LF", "a\r\nbc\r\n", {"a", "bc"}},
      {"lone CR", "a\rbc\r", {"a", "bc"}},
      {"empty lines", "\n\r\n\r", {"", "", ""}},
      {"CR CR LF is two lines", "a\r\r\nb", {"a", "", "b"}},
      {"LF CR is two terminators", "a\n\rb", {"a", "", "b"}},
      {"text ends at the first NUL", "ab\0cd\nx\0"s, {"ab", "x"}},
      {"NUL-only line still counts", "\0\n"s, {""}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> got;
    TTraceLineSplitter splitter([&](std::string_view Line) { got.emplace_back(Line); });
    for (size_t cut = 0; cut <= c.Input.size(); ++cut) {
      got.clear();
      splitter.Feed(std::string_view(c.Input).substr(0, cut));
      splitter.Feed(std::string_view(c.Input).substr(cut));
      splitter.Finish();
      EXPECT_EQ(got, c.Lines) << "cut at " << cut;
    }
    got.clear();
    for (char ch : c.Input) splitter.Feed(std::string_view(&ch, 1));
    splitter.Finish();
    EXPECT_EQ(got, c.Lines) << "byte by byte";
  }
}

TEST(TraceLineSplitter, LongLinesAreCutToTheLimit) {
  std::vector<std::string> got;
  TTraceLineSplitter splitter([&](std::string_view Line) { got.emplace_back(Line); }, 8);
  splitter.Feed(std::string(5, 'a'));
  splitter.Feed(std::string(5, 'b') + "\nshort");
  splitter.Finish();
  EXPECT_EQ(got, (std::vector<std::string>{"aaaaabbb", "short"}));
}

}  // namespace
