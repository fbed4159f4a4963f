// The log's text sink fed events made by hand, and the fan-out that hands events to several
// sinks. Golden texts are raw literals whose line breaks stand for CR LF.

#include "capture/URecordText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capture/ULogEvent.h"
#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
  return TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, Ms).value();
}

class TextSink : public ::testing::Test {
 protected:
  TextSink() : Sink([this](const std::string& Text) { Written.push_back(Text); }) {}

  std::vector<std::string> Written;
  TTextSink Sink;
};

struct NoticeCase {
  const char* Name;
  TLogEvent Event;
  std::string Text;
};

TEST_F(TextSink, NoticesAreOneLineEach) {
  const NoticeCase cases[] = {
      {"open", TChannelOpenEvent{}, "Tarvex Channel Open"},
      {"closed", TChannelClosedEvent{}, "Tarvex Channel Closed"},
      {"cleared", TLogClearedEvent{}, "Tarvex Log Cleared"},
      {"service error", TServiceErrorEvent{"name taken"}, "Tarvex Service Error: name taken"},
      {"service error without text", TServiceErrorEvent{}, "Tarvex Service Error: "},
      {"service registered again", TServiceRegisteredEvent{}, "Tarvex Service Registered"},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Written.clear();
    Sink.Write(c.Event);
    EXPECT_EQ(Written, std::vector<std::string>{c.Text});
  }
}

TRecordEvent CardRecord() {
  TRecordEvent record;
  record.Timestamp = At(2010, 6, 15, 8, 0, 0, 5);
  record.Source = "SWITCH";
  record.Destination = "HOST";
  record.Message = MakeMessage(
      "0200", {{2, "4111111111111111"}, {3, "380000"}, {35, "4111111111111111=2512101"}});
  return record;
}

// The sink masks a copy: the event's message, which other sinks may share, keeps its values.
TEST_F(TextSink, RecordIsMaskedUnlessCardDataIsShown) {
  const TRecordEvent record = CardRecord();
  Sink.Write(record);
  Sink.SetShowCardData(true);
  Sink.Write(record);
  ASSERT_EQ(Written.size(), 2u);
  EXPECT_EQ(Written[0], Crlf(R"(Timestamp   : 2010/06/15 08:00:00.05
Source      : SWITCH
Destination : HOST
MessageType : 0200
Bitmap      : 6000000020000000
Bits[002] = [411111******1111]
Bits[003] = [380000]
Bits[035] = [************************]
)"));
  EXPECT_EQ(Written[1], Crlf(R"(Timestamp   : 2010/06/15 08:00:00.05
Source      : SWITCH
Destination : HOST
MessageType : 0200
Bitmap      : 6000000020000000
Bits[002] = [4111111111111111]
Bits[003] = [380000]
Bits[035] = [4111111111111111=2512101]
)"));
  EXPECT_EQ(record.Message->GetBit(2), "4111111111111111");
}

// Names follow the masked values; a type without a meaning and the empty record of a rejected
// message get nothing added.
TEST_F(TextSink, NamesAfterTheLines) {
  Sink.SetNames(true);
  TRecordEvent record = CardRecord();
  record.Message = MakeMessage("0210", {{2, "4111111111111111"}, {11, "000001"}, {39, "05"}});
  Sink.Write(record);
  record.Message = MakeMessage("0299", {{39, "N7"}, {128, "0123456789ABCDEF"}});
  Sink.Write(record);
  TRecordEvent rejected;
  rejected.Timestamp = record.Timestamp;
  rejected.Data = "02";
  rejected.Error = "Invalid Bitmap Data";
  Sink.Write(rejected);
  ASSERT_EQ(Written.size(), 5u);
  EXPECT_EQ(Written[0], Crlf(R"(Timestamp   : 2010/06/15 08:00:00.05
Source      : SWITCH
Destination : HOST
MessageType : 0210  Financial transaction response
Bitmap      : 4020000002000000
Bits[002] = [411111******1111]  Primary account number
Bits[011] = [000001]  System trace audit number
Bits[039] = [05]  Response code: do not honour
)"));
  EXPECT_EQ(Written[1], Crlf(R"(Timestamp   : 2010/06/15 08:00:00.05
Source      : SWITCH
Destination : HOST
MessageType : 0299
Bitmap      : 80000000020000000000000000000001
Bits[039] = [N7]  Response code
Bits[128] = [0123456789ABCDEF]  Message authentication code
)"));
  EXPECT_EQ(Written[4], Crlf(R"(Timestamp   : 2010/06/15 08:00:00.05
Source      : 
Destination : 
MessageType : 0000
Bitmap      : 0000000000000000
)"));
}

// Three texts: the two error lines, then the record of an empty message. The flag of a clock
// timestamp changes nothing in the text.
// Records in any order of days, before the zero date-time too, each show their own date and
// time.
TEST(RecordLines, EachRecordShowsItsOwnDayAndTime) {
  const struct {
    TDateTime Timestamp;
    const char* Shown;
  } kCases[] = {
      {At(2010, 6, 15, 23, 59, 59, 999), "2010/06/15 23:59:59.999"},
      {At(2010, 6, 16, 0, 0, 0, 0), "2010/06/16 00:00:00.00"},
      {At(20, 1, 1, 1, 1, 1, 0), "0020/01/01 01:01:01.00"},
      {At(1899, 12, 29, 23, 59, 59, 7), "1899/12/29 23:59:59.07"},
      {At(1899, 12, 30, 0, 0, 0, 0), "1899/12/30 00:00:00.00"},
      {At(2010, 6, 15, 8, 0, 0, 5), "2010/06/15 08:00:00.05"},
      // One second after another within a day, the same second again, and the same time of
      // day on the next day and back.
      {At(2010, 6, 15, 8, 0, 0, 250), "2010/06/15 08:00:00.250"},
      {At(2010, 6, 15, 8, 0, 1, 0), "2010/06/15 08:00:01.00"},
      {At(2010, 6, 15, 8, 0, 1, 10), "2010/06/15 08:00:01.10"},
      {At(2010, 6, 16, 8, 0, 1, 10), "2010/06/16 08:00:01.10"},
      {At(2010, 6, 15, 8, 0, 1, 11), "2010/06/15 08:00:01.11"},
      {At(2010, 6, 15, 7, 59, 59, 999), "2010/06/15 07:59:59.999"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Shown);
    TRecordEvent record;
    record.Timestamp = c.Timestamp;
    record.Message = MakeMessage("0800", {{11, "000001"}});
    std::string out;
    AppendRecordLines(record, /*ShowCardData=*/false, out);
    EXPECT_EQ(out.substr(0, out.find('\r')), std::string("Timestamp   : ") + c.Shown);
  }
}

TEST_F(TextSink, RejectedRecordIsThreeTexts) {
  TRecordEvent record;
  record.Timestamp = At(2010, 6, 15, 8, 0, 0, 123);
  record.ClockTime = true;
  record.Source = "A";
  record.Destination = "B";
  record.Data = "0200 4111111111111111 x";
  record.Error = "Invalid Bitmap Data";
  Sink.Write(record);
  EXPECT_EQ(Written, (std::vector<std::string>{"Decode Error: Invalid Bitmap Data",
                                               "Data        : 0200 411111******1111 x",
                                               Crlf(R"(Timestamp   : 2010/06/15 08:00:00.123
Source      : A
Destination : B
MessageType : 0000
Bitmap      : 0000000000000000
)")}));

  Written.clear();
  Sink.SetShowCardData(true);
  record.Error.clear();
  Sink.Write(record);
  ASSERT_EQ(Written.size(), 3u);
  EXPECT_EQ(Written[0], "Decode Error: ");
  EXPECT_EQ(Written[1], "Data        : 0200 4111111111111111 x");
}

// The capture's findings in the event decide what else the sink hides: the numbers in
// RecentCards wherever they stand, the padding when runs are counted in the Data line, and
// the mark behind a Data line that is only the start of a message.
TEST_F(TextSink, RecentCardsPaddingAndCutData) {
  TRecordEvent record;
  record.Timestamp = At(2010, 6, 15, 8, 0, 0, 5);
  record.Source = "5500000000000004";
  record.Destination = "HOST";
  record.Message = MakeMessage("0210", {{48, "X5500000000000004Y4111111111111111"}});
  record.RecentCards = {"5500000000000004"};
  Sink.Write(record);
  Sink.SetShowCardData(true);
  Sink.Write(record);
  ASSERT_EQ(Written.size(), 2u);
  EXPECT_EQ(Written[0], Crlf(R"(Timestamp   : 2010/06/15 08:00:00.05
Source      : 550000******0004
Destination : HOST
MessageType : 0210
Bitmap      : 0000000000010000
Bits[048] = [X550000******0004Y4111111111111111]
)"));
  EXPECT_EQ(Written[1], Crlf(R"(Timestamp   : 2010/06/15 08:00:00.05
Source      : 5500000000000004
Destination : HOST
MessageType : 0210
Bitmap      : 0000000000010000
Bits[048] = [X5500000000000004Y4111111111111111]
)"));

  TRecordEvent rejected;
  rejected.Timestamp = At(2010, 6, 15, 8, 0, 0, 5);
  rejected.Data = "4111111" + std::string(30, ' ') + "111111111";
  rejected.Padding = {{7, 30}};
  rejected.DataCut = true;
  rejected.Error = "bad 5500000000000004";
  rejected.RecentCards = {"5500000000000004"};
  Written.clear();
  Sink.SetShowCardData(false);
  Sink.Write(rejected);
  Sink.SetShowCardData(true);
  Sink.Write(rejected);
  ASSERT_EQ(Written.size(), 6u);
  EXPECT_EQ(Written[0], "Decode Error: bad 550000******0004");
  EXPECT_EQ(Written[1], "Data        : 411111*" + std::string(30, ' ') + "*****1111 ...");
  EXPECT_EQ(Written[3], "Decode Error: bad 5500000000000004");
  EXPECT_EQ(Written[4], "Data        : 4111111" + std::string(30, ' ') + "111111111 ...");
}

// A value may hold any byte; the record shows it as it is.
TEST(FormatBits, ValuesKeepEveryByte) {
  using namespace std::string_literals;
  const auto message = MakeMessage("0800", {{11, "00\0\r\n1"s}, {70, "301"}});
  EXPECT_EQ(FormatBits(*message),
            "MessageType : 0800\r\n"
            "Bitmap      : 80200000000000000400000000000000\r\n"
            "Bits[011] = [00\0\r\n1]\r\n"
            "Bits[070] = [301]\r\n"s);
}

struct TNamedSink : TLogSink {
  TNamedSink(std::string Name, std::vector<std::string>& Seen)
      : FName(std::move(Name)), FSeen(Seen) {}
  void Write(const TLogEvent& Event) override {
    FSeen.push_back(FName +
                    (std::holds_alternative<TChannelOpenEvent>(Event) ? " open" : " other"));
  }
  std::string FName;
  std::vector<std::string>& FSeen;
};

TEST(LogFanOut, HandsEachEventToEverySinkInTheOrderAdded) {
  std::vector<std::string> seen;
  TNamedSink a("a", seen), b("b", seen);
  TLogFanOut fanOut;
  EXPECT_TRUE(fanOut.Empty());
  fanOut.Add(b);
  fanOut.Add(a);
  fanOut.Write(TChannelOpenEvent{});
  fanOut.Remove(b);
  fanOut.Write(TLogClearedEvent{});
  fanOut.Remove(b);
  EXPECT_EQ(seen, (std::vector<std::string>{"b open", "a open", "a other"}));
  EXPECT_FALSE(fanOut.Empty());
}

}  // namespace
