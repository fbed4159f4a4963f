// The trace capture fed line by line, with a fixed clock, the log's text sink recording what
// it writes, and a recording status sink. Records are compared whole; golden texts are raw
// literals whose line breaks stand for CR LF.

#include "capture/UCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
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
  EXPECT_EQ(Capture.HistoryAt(0), At(2010, 6, 15, 13, 45, 7, 25));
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
      {"same day, last of it", Begin("12/02/29 23:59:59.99"), At(2012, 2, 29, 23, 59, 59, 99)},
      {"same day, second 60", Begin("12/02/29 23:59:60.00"), kClockTime},
      {"same day, minute 60", Begin("12/02/29 23:60:00.00"), kClockTime},
      {"marker alone: year text 20, other defaults", "<Begin>", At(20, 1, 1, 1, 1, 1, 0)},
      {"year digit and blank: default year", Begin("1 /06/15 13:45:07.25"),
       At(2010, 6, 15, 13, 45, 7, 25)},
      {"blank millisecond field: default", Begin("10/06/15 13:45:07.  "),
       At(2010, 6, 15, 13, 45, 7, 0)},
      {"line ends after the seconds", Begin("10/06/15 13:45:07"), At(2010, 6, 15, 13, 45, 7, 0)},
      {"month 13", Begin("10/13/15 13:45:07.25"), kClockTime},
      {"31 April", Begin("10/04/31 13:45:07.25"), kClockTime},
      {"31 April again", Begin("10/04/31 00:00:00.00"), kClockTime},
      {"1 May after it", Begin("10/05/01 00:00:00.01"), At(2010, 5, 1, 0, 0, 0, 1)},
      {"back to a day seen before", Begin("12/02/29 12:00:00.00"), At(2012, 2, 29, 12, 0, 0, 0)},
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

// Addresses of every length from none to past the 16 columns kept, one after another, so that
// a shorter one follows a longer one: the capture keeps columns 8 to 23 as they stand, and the
// record shows them without the blanks around them.
TEST_F(CaptureTest, AddressesOfEveryLength) {
  struct TCase {
    std::string Line;
    std::string Kept;
    std::string Shown;
  };
  const std::vector<TCase> cases = {
      {"SOUR   0123456789ABCDEFXYZ", "0123456789ABCDEF", "0123456789ABCDEF"},
      {"SOUR   A", "A", "A"},
      {"SOUR   ", "", ""},
      {"SOUR   \tBANK-A  ", "\tBANK-A  ", "BANK-A"},
      {"SOUR    AB", " AB", "AB"},
      {"SOUR   ABCDE", "ABCDE", "ABCDE"},
      {"SOUR      ", "   ", ""},
      {"SOUR   SWITCH-CENTRAL-", "SWITCH-CENTRAL-", "SWITCH-CENTRAL-"},
      {"SOUR   X Y", "X Y", "X Y"},
      {"SOUR", "", ""},
      {"SOUR   1234567", "1234567", "1234567"},
      {"SOUR   12345678", "12345678", "12345678"},
  };
  int stamp = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    Feed({Begin("24/06/15 13:45:07." + std::to_string(stamp++)), c.Line, "DEST   B"});
    EXPECT_EQ(Capture.CaptureSource(), c.Kept);
    Feed(Body(kSaleText));
    Feed({"<End>"});
    ASSERT_FALSE(Log.empty());
    EXPECT_NE(Log.back().find("\r\nSource      : " + c.Shown + "\r\nDestination : B\r\n"),
              std::string::npos)
        << Log.back();
  }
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
  EXPECT_EQ(Capture.HistoryAt(0), At(2010, 6, 15, 13, 45, 7, 25));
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

// The record's addresses are left as they are when a message repeats them, so each change
// must still show: to another of the same length, to nothing (a line too short to reach its
// columns) and back.
TEST_F(CaptureEvents, EachRecordHasItsOwnAddresses) {
  Message(Begin("10/06/15 13:45:07.25"), kSaleText, "NODE1", "NODE2");
  Message(Begin("10/06/15 13:45:08.25"), kSaleText, "", "NODE3");
  Message(Begin("10/06/15 13:45:09.25"), kSaleText, "NODE1", "");
  Message(Begin("10/06/15 13:45:10.25"), kSaleText, "NODE1", "");
  ASSERT_EQ(Sink.Events.size(), 4u);
  const std::pair<std::string, std::string> expected[] = {
      {"NODE1", "NODE2"}, {"", "NODE3"}, {"NODE1", ""}, {"NODE1", ""}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Record(i).Source, expected[i].first);
    EXPECT_EQ(Record(i).Destination, expected[i].second);
  }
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
  Message(Begin("10/04/31 00:00:00.00"), text, "LATE");  // 31 April: the clock's time again
  ASSERT_EQ(Sink.Events.size(), 4u);
  EXPECT_EQ(Record(0).Timestamp, TDateTime{});
  EXPECT_FALSE(Record(0).ClockTime);
  EXPECT_EQ(Record(1).Timestamp, kClockTime);
  EXPECT_TRUE(Record(1).ClockTime);
  EXPECT_EQ(Record(2).Timestamp, At(2010, 6, 15, 13, 45, 7, 25));
  EXPECT_FALSE(Record(2).ClockTime);
  EXPECT_EQ(Record(3).Timestamp, kClockTime);
  EXPECT_TRUE(Record(3).ClockTime);
  EXPECT_EQ(Record(3).Source, "LATE");
  EXPECT_TRUE(Capture.CaptureTimeFromClock());
  EXPECT_EQ(Capture.HistoryCount(), 4);
}

// ProcessMessage called directly hands the flag on as given.
TEST_F(CaptureEvents, ProcessMessagePassesTheClockFlagOn) {
  Capture.ProcessMessage("  SRC ", "DST", At(2011, 1, 2, 3, 4, 5, 6), "0800", true);
  ASSERT_EQ(Sink.Events.size(), 1u);
  EXPECT_TRUE(Record(0).ClockTime);
  EXPECT_EQ(Record(0).Source, "SRC");
  EXPECT_EQ(Record(0).Error, "Primary Bitmap Length is Invalid");
}

// Where the capture padded, as spans of Data; padding next to padding is one span.
TEST_F(CaptureEvents, RecordCarriesThePaddingSpans) {
  const std::vector<std::string> lines = {
      Begin("10/06/15 13:45:07.25"),    "DEST   B", "DATA : 12", "", "DATA : 34",
      "DATA : " + std::string(73, '5'), "<End>"};
  for (const std::string& line : lines) Capture.isoChannelChange(line);
  ASSERT_EQ(Sink.Events.size(), 1u);
  EXPECT_EQ(Record(0).Data,
            "12" + std::string(53, ' ') + "34" + std::string(30, ' ') + std::string(73, '5'));
  EXPECT_EQ(Record(0).Padding, (std::vector<TTextSpan>{{2, 53}, {57, 30}}));
  EXPECT_FALSE(Record(0).DataCut);
}

TEST_F(CaptureEvents, OversizedRecordCarriesItsStart) {
  for (const char* line : {"<Begin>", "SOUR   A", "DEST   B"}) Capture.isoChannelChange(line);
  Capture.isoChannelChange("DATA : 12");
  for (int i = 0; i < 15000; ++i) Capture.isoChannelChange("DATA : " + std::string(73, '9'));
  ASSERT_EQ(Sink.Events.size(), 1u);
  const TRecordEvent& r = Record(0);
  EXPECT_TRUE(r.Rejected());
  EXPECT_TRUE(r.DataCut);
  EXPECT_EQ(r.Error, "Message larger than 1048576 bytes");
  EXPECT_EQ(r.Data, "12" + std::string(30, ' ') + std::string(4064, '9'));
  EXPECT_EQ(r.Padding, (std::vector<TTextSpan>{{2, 30}}));
}

// The numbers found in what the record shows go with it. Bit 2, which its own rule hides, is
// not looked at: a record whose card number shows nowhere else carries none.
TEST_F(CaptureEvents, RecordCarriesTheRecentCardNumbersItShows) {
  Message(Begin("10/06/15 13:45:07.25"), WireText("0200", {{2, "4111111111111111"}}));
  Message(Begin("10/06/15 13:45:08.00"), WireText("0800", {{11, "000001"}}));
  Message(Begin("10/06/15 13:45:09.00"),
          WireText("0200", {{2, "5500000000000004"}, {48, "5500000000000004"}}),
          "4111111111111111");
  Message(Begin("10/06/15 13:45:10.00"), "0200ZZZZ 5500000000000004");
  ASSERT_EQ(Sink.Events.size(), 4u);
  EXPECT_EQ(Record(0).RecentCards, std::vector<std::string>{});
  EXPECT_EQ(Record(1).RecentCards, std::vector<std::string>{});
  EXPECT_EQ(Record(2).RecentCards,
            (std::vector<std::string>{"4111111111111111", "5500000000000004"}));
  EXPECT_EQ(Record(3).RecentCards, std::vector<std::string>{"5500000000000004"});
}

// The capture makes each record in the room of the one before: whatever a hand-off leaves in
// the record it was given must not show in the next one, and a parsed message left there is
// let go, so that its owner can parse into it again.
TEST(CaptureHandOff, WhatAHandOffLeavesBehindIsNotInTheNextRecord) {
  TLogFanOut noLog;
  TTraceCapture capture(noLog);
  std::vector<TRecordEvent> taken;
  std::vector<bool> parse;
  auto left = std::make_shared<TAFormatISO8583>(1);
  const std::weak_ptr<TAFormatISO8583> leftWatch = left;
  capture.HandOffRecords([&](TRecordEvent&& Record, bool Parse) {
    taken.push_back(Record);
    parse.push_back(Parse);
    Record.Data = "left behind 4111111111111111";
    Record.Padding = {{0, 4}, {9, 2}};
    Record.DataCut = true;
    Record.Error = "left behind";
    Record.RecentCards = {"4111111111111111"};
    Record.Source = "LEFT";
    Record.ClockTime = true;
    Record.Message = std::exchange(left, nullptr);
  });
  for (const char* line :
       {"<Begin>               10/06/15 13:45:07.25", "SOUR   A", "DEST   B", "DATA : 0800",
        "<End>", "<Begin>               10/06/15 13:45:08.00", "DEST   C", "DATA : 0200", "<End>"})
    capture.isoChannelLine(line);
  EXPECT_TRUE(leftWatch.expired());
  ASSERT_EQ(taken.size(), 2u);
  const TRecordEvent& second = taken[1];
  EXPECT_TRUE(parse[1]);
  EXPECT_EQ(second.Data, "0200" + std::string(30, ' '));
  EXPECT_EQ(second.Padding, (std::vector<TTextSpan>{{4, 30}}));
  EXPECT_FALSE(second.DataCut);
  EXPECT_EQ(second.Error, "");
  EXPECT_EQ(second.RecentCards, std::vector<std::string>{});
  EXPECT_EQ(second.Message, nullptr);
  // No source line of its own: the last one read still stands.
  EXPECT_EQ(second.Source, "A");
  EXPECT_EQ(second.Destination, "C");
  EXPECT_FALSE(second.ClockTime);
  EXPECT_EQ(second.Timestamp, At(2010, 6, 15, 13, 45, 8, 0));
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

// ---- Timestamps from the clock: counted, never a duplicate

// A thousand messages whose begin lines give no date, all in the clock's one millisecond.
TEST_F(CaptureTest, ClockTimestampsAreNeverDuplicates) {
  const std::string text = WireText("0800", {{11, "000001"}});
  for (int i = 0; i < 1000; ++i) Message("10/13/15 13:45:07.25", text);
  EXPECT_EQ(Log.size(), 1000u);
  EXPECT_EQ(Capture.HistoryCount(), 1000);
  EXPECT_EQ(Capture.Losses().ClockTimes, (TCaptureLoss{1000, 1}));
  EXPECT_EQ(Capture.Losses().Duplicates, TCaptureLoss{});
}

// Neither side of the check: a traced timestamp equal to the clock's is no duplicate of it,
// and a clock timestamp equal to a traced one is none either.
TEST_F(CaptureTest, ClockTimestampsAreNotCheckedAgainst) {
  const std::string text = WireText("0800", {{11, "000001"}});
  Message("10/13/15 13:45:07.25", text);  // the clock: 2024/02/03 04:05:06.789
  Message("24/02/03 04:05:06.789", text);
  Message("10/13/15 13:45:07.25", text);
  Message("24/02/03 04:05:06.789", text);  // a duplicate of the traced one only
  EXPECT_EQ(Log.size(), 3u);
  EXPECT_EQ(Capture.HistoryCount(), 3);
  EXPECT_EQ(Capture.Losses().Duplicates.Count, 1);
}

// ---- What the capture lost, and where

TEST_F(CaptureTest, LossesNameTheFirstLineOfEachKind) {
  const std::string text = WireText("0800", {{11, "000001"}});
  const std::string longer = "       " + text + std::string(80 - 7 - text.size(), ' ') + "x";
  ASSERT_EQ(longer.size(), 81u);
  Feed({
      Begin("10/06/15 13:45:07.25"),  // 1
      "SOUR   A",                     // 2
      "DEST   B",                     // 3
      longer,                         // 4: cut
      "<End>",                        // 5
      "SOUR   C",                     // 6: begins a message with a begin line of its own
      Begin("10/06/15 13:45:07.25"),  // 7: its begin line
      "DEST   D",                     // 8
      "       " + text,               // 9
      "<End>",                        // 10: a duplicate, begun at 7
      "noise",                        // 11
      "SOUR   E",                     // 12: a message without a begin line
      "DEST   F",                     // 13
      "       " + text,               // 14
      "<End>",                        // 15: a duplicate, begun at 12
      Begin("10/13/15 13:45:07.25"),  // 16: month 13, the clock
      "DEST   G",                     // 17
      longer + "yyyy",                // 18: cut
      "<End>",                        // 19
  });
  EXPECT_EQ(Log.size(), 2u);
  EXPECT_EQ(Capture.LineCount(), 19);
  EXPECT_EQ(Capture.Losses().Duplicates, (TCaptureLoss{2, 7}));
  EXPECT_EQ(Capture.Losses().ClockTimes, (TCaptureLoss{1, 16}));
  EXPECT_EQ(Capture.Losses().CutLines, (TCaptureLoss{2, 4}));
  EXPECT_EQ(Capture.MessageLine(), 0);

  // A message left open began at its begin line; clearing the history forgets no loss.
  Feed({"SOUR   H", Begin("10/06/15 13:45:09.00"), "DEST   I", "       0800"});
  EXPECT_EQ(Capture.CaptureState(), 3);
  EXPECT_EQ(Capture.MessageLine(), 21);
  Capture.ClearHistory();
  EXPECT_EQ(Capture.Losses().Duplicates, (TCaptureLoss{2, 7}));
}

// ---- The message being gathered stops at 1 MiB

TEST_F(CaptureTest, OversizedMessageIsRejectedAndTheRestIgnored) {
  const std::string full = "DATA : " + std::string(73, 'x');
  Feed({Begin("10/06/15 13:45:07.25"), "SOUR   A", "DEST   B", "DATA : 4111111111111111"});
  ASSERT_EQ(Capture.CaptureData().size(), 46u);
  for (int i = 0; i < 14363; ++i) Capture.isoChannelChange(full);
  Capture.isoChannelChange("DATA : 5");  // exactly 1048576 bytes: still kept
  EXPECT_EQ(Capture.CaptureData().size(), 1048576u);
  EXPECT_EQ(Capture.CaptureState(), 3);
  EXPECT_TRUE(Log.empty());

  Capture.isoChannelChange("");  // 23 blanks more would be too many
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[0], "Decode Error: Message larger than 1048576 bytes");
  EXPECT_EQ(Log[1], "Data        : 411111******1111" + std::string(30, ' ') +
                        std::string(4050, 'x') + " ...");
  EXPECT_EQ(Log[2], Crlf(R"(Timestamp   : 2010/06/15 13:45:07.25
Source      : A
Destination : B
MessageType : 0000
Bitmap      : 0000000000000000
)"));
  EXPECT_EQ(Capture.HistoryCount(), 1);
  EXPECT_EQ(Capture.HistoryAt(0), At(2010, 6, 15, 13, 45, 7, 25));
  EXPECT_EQ(Capture.CaptureState(), 2);
  EXPECT_TRUE(Capture.SkippingToBegin());
  EXPECT_TRUE(Capture.CaptureData().empty());

  // Well over another MiB of body lines, header and end lines among them, changes nothing.
  for (int i = 0; i < 20000; ++i) Capture.isoChannelChange(full);
  Feed({"SOUR   Z", "DEST   Z", "<End>", "       0800" + std::string(16, '0'), "<End>"});
  EXPECT_EQ(Log.size(), 3u);
  EXPECT_EQ(Capture.CaptureState(), 2);
  EXPECT_TRUE(Capture.CaptureData().empty());
  EXPECT_EQ(Capture.CaptureSource(), "A");
  EXPECT_EQ(Capture.CaptureDest(), "B");
  EXPECT_EQ(Capture.Losses().CutLines, TCaptureLoss{});

  // The next begin line starts a message as usual.
  Message("10/06/15 13:45:08.00", WireText("0800", {{11, "000001"}}));
  EXPECT_FALSE(Capture.SkippingToBegin());
  ASSERT_EQ(Log.size(), 4u);
  EXPECT_EQ(Log[3].substr(0, Log[3].find('\r')), "Timestamp   : 2010/06/15 13:45:08.00");
  EXPECT_EQ(Capture.HistoryCount(), 2);
}

// An oversized message whose timestamp was recorded before is a duplicate like any other.
TEST_F(CaptureTest, OversizedDuplicateIsDropped) {
  Message("10/06/15 13:45:07.25", WireText("0800", {{11, "000001"}}));
  Feed({Begin("10/06/15 13:45:07.25"), "SOUR   A", "DEST   B"});
  for (int i = 0; i < 15000; ++i) Capture.isoChannelChange("DATA : " + std::string(73, '7'));
  EXPECT_EQ(Log.size(), 1u);
  EXPECT_EQ(Capture.Losses().Duplicates, (TCaptureLoss{1, 6}));
  EXPECT_EQ(Capture.CaptureState(), 2);
  EXPECT_TRUE(Capture.SkippingToBegin());
}

// ---- Card numbers of recent records, hidden wherever they show

const std::string kCard = "4111111111111111";

TEST_F(CaptureTest, RecentCardNumbersAreHiddenInEveryLine) {
  Message("10/06/15 13:45:07.25", WireText("0200", {{2, kCard}, {3, "380000"}}));
  // The next message carries that card number where no per-field rule looks: inside a
  // longer run in bit 48, in bit 63 and as the source.
  Message("10/06/15 13:45:08.00",
          WireText("0210", {{3, "380000"}, {48, "RC00" + kCard + "99"}, {63, kCard}}), kCard);
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[1], Crlf(R"(Timestamp   : 2010/06/15 13:45:08.00
Source      : 411111******1111
Destination : NODE2
MessageType : 0210
Bitmap      : 2000000000010002
Bits[003] = [380000]
Bits[048] = [RC00411111******111199]
Bits[063] = [411111******1111]
)"));

  // The record's own card number counts too, and card data shown shows it.
  Log.clear();
  Message("10/06/15 13:45:09.00",
          WireText("0200", {{2, "5500000000000004"}, {48, "PAN5500000000000004"}}));
  Text.SetShowCardData(true);
  Message("10/06/15 13:45:10.00", WireText("0210", {{48, "PAN5500000000000004"}}));
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_NE(Log[0].find("Bits[048] = [PAN550000******0004]\r\n"), std::string::npos);
  EXPECT_NE(Log[1].find("Bits[048] = [PAN5500000000000004]\r\n"), std::string::npos);
}

// A rejected message's error line hides them too; its Data line masks every long run anyway.
TEST_F(CaptureTest, RecentCardNumbersInARejectedMessage) {
  Message("10/06/15 13:45:07.25", WireText("0200", {{2, kCard}}));
  Message("10/06/15 13:45:08.00", "0200ZZZZ x" + kCard);
  ASSERT_EQ(Log.size(), 4u);
  EXPECT_EQ(Log[2], "Data        : 0200ZZZZ x411111******1111" + std::string(30, ' '));
}

// The last 1,000 records, this one included: the first record's number is hidden in the
// 1,000th and shown in the 1,001st.
TEST_F(CaptureTest, CardNumbersAreRememberedForAThousandRecords) {
  const TDateTime stamp = At(2010, 6, 15, 13, 45, 7, 25);
  Capture.ProcessMessage("A", "B", stamp, WireText("0200", {{2, kCard}}), true);
  for (int i = 0; i < 998; ++i)
    Capture.ProcessMessage("A", "B", stamp, WireText("0800", {{11, "000001"}}), true);
  const std::string spliced = WireText("0800", {{48, kCard}});
  Capture.ProcessMessage("A", "B", stamp, spliced, true);
  Capture.ProcessMessage("A", "B", stamp, spliced, true);
  ASSERT_EQ(Log.size(), 1001u);
  EXPECT_NE(Log[999].find("Bits[048] = [411111******1111]\r\n"), std::string::npos);
  EXPECT_NE(Log[1000].find("Bits[048] = [4111111111111111]\r\n"), std::string::npos);
}

// ---- Padding the capture put in does not split a card number in the Data line

TEST_F(CaptureTest, DataLineJoinsDigitsAcrossPadding) {
  struct Case {
    const char* Name;
    std::vector<std::string> Body;
    std::string Data;
  };
  const Case cases[] = {
      {"split by padding",
       {"DATA : 0200ZZZZ 4111111", "DATA : 111111111"},
       "0200ZZZZ 411111*" + std::string(30, ' ') + "*****1111" + std::string(30, ' ')},
      {"a blank of the line's own ends the run",
       {"DATA : 0200ZZZZ 4111111 ", "DATA : 111111111"},
       "0200ZZZZ 4111111 " + std::string(30, ' ') + "111111111" + std::string(30, ' ')},
      {"across an empty poke",
       {"DATA : 0200ZZZZ 41111", "", "DATA : 11111111111"},
       "0200ZZZZ 41111" + std::string(30, ' ') + std::string(23, ' ') + "1******1111" +
           std::string(30, ' ')},
      {"a full line needs no padding",
       {"DATA : 0200ZZZZ " + std::string(57, ' ') + "4111111", "DATA : 111111111"},
       "0200ZZZZ " + std::string(57, ' ') + "411111*" + "*****1111" + std::string(30, ' ')},
  };
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.clear();
    Feed(
        {Begin("10/06/15 13:45:" + std::to_string(10 + second++) + ".00"), "SOUR   A", "DEST   B"});
    Feed(c.Body);
    Feed({"<End>"});
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[1], "Data        : " + c.Data);
  }
}

// Parsing record after record into one message must show each record as a message of its
// own would: nothing of an earlier text left over, a failed parse giving no message, and a
// message someone still holds left as it is.
TEST(ParseRecordReused, EachRecordShowsOnlyItsOwnText) {
  std::shared_ptr<TAFormatISO8583> reused;
  const auto parse = [&](const std::string& Data) {
    TRecordEvent record;
    record.Data = Data;
    ParseRecord(record, reused);
    return record;
  };

  const TRecordEvent first =
      parse(WireText("0200", {{2, "4111111111111111"}, {48, "FIRST"}, {70, "301"}}, 1, {}, "TAIL"));
  ASSERT_TRUE(first.Message);
  EXPECT_EQ(first.Message->GetBit(48), "FIRST");

  // first still holds its message: the next parse must not write over it.
  const TRecordEvent second = parse(WireText("0810", {{11, "000002"}}));
  ASSERT_TRUE(second.Message);
  EXPECT_NE(second.Message.get(), first.Message.get());
  EXPECT_EQ(first.Message->GetBit(48), "FIRST");
  EXPECT_EQ(first.Message->MessageType(), "0200");

  TRecordEvent failed = parse("0200ZZZZ");
  EXPECT_FALSE(failed.Message);
  EXPECT_EQ(failed.Error, "Primary Bitmap Length is Invalid");

  // Nothing holds the message parsed into any more: it is used again, and shows nothing of
  // the texts before.
  const TAFormatISO8583* const kept = reused.get();
  const TRecordEvent third = parse(WireText("0800", {{11, "000003"}}));
  ASSERT_TRUE(third.Message);
  EXPECT_EQ(third.Message.get(), kept);
  EXPECT_EQ(third.Message->MessageType(), "0800");
  EXPECT_EQ(third.Message->GetBitmapText(), "0020000000000000");
  EXPECT_FALSE(third.Message->HasBit(2));
  EXPECT_FALSE(third.Message->HasBit(48));
  EXPECT_FALSE(third.Message->HasBit(70));
  EXPECT_EQ(third.Message->GetBit(11), "000003");
  EXPECT_EQ(third.Message->Pack(), WireText("0800", {{11, "000003"}}));
  EXPECT_TRUE(third.Error.empty());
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
      // Lines long enough that their ends fall on either side of sixteen-byte stretches.
      {"ends at the 15th, 16th and 17th byte",
       "abcdefghijklmn\nabcdefghijklmno\nabcdefghijklmnop\n",
       {"abcdefghijklmn", "abcdefghijklmno", "abcdefghijklmnop"}},
      {"CR LF across the 32nd byte",
       "0123456789abcdef0123456789abcde\r\nx",
       {"0123456789abcdef0123456789abcde", "x"}},
      {"NUL far into a long line, its end further on",
       "0123456789abcdef0123\0"
       "56789abcdef0123456789abcdef\r\nnext line of twenty\n"s,
       {"0123456789abcdef0123", "next line of twenty"}},
      // Bytes near CR in value are text: a stretch of sixteen holding them but no line end,
      // then one holding both.
      {"control and high bytes are text",
       "\t\x01\x0b\x0c\x0e\x1f\x7f\x80\xff\x8d\x8a\x90"
       "abcdef\x0b\x0cxy\rz"s,
       {"\t\x01\x0b\x0c\x0e\x1f\x7f\x80\xff\x8d\x8a\x90"
        "abcdef\x0b\x0cxy",
        "z"}},
      {"NUL and CR in one stretch",
       "0123456789\0bc\rdef0123456789abcdef\n"s,
       {"0123456789", "def0123456789abcdef"}},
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
  // Lines whole within one block are cut the same.
  got.clear();
  splitter.Feed("0123456789ab\nxy\r\n0123456789\r");
  splitter.Finish();
  EXPECT_EQ(got, (std::vector<std::string>{"01234567", "xy", "01234567"}));
}

}  // namespace
