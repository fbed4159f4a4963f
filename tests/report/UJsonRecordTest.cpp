// Record events as JSON lines: whole lines written out by hand for the shapes the lines take,
// and the masking, names and character rules checked on the parsed objects.

#include "report/UJsonRecord.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture/ULogEvent.h"
#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

using nlohmann::json;

// value() throws when no time could be encoded, so a bad argument fails the test that passed it.
TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
  return TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, Ms).value();
}

// AppendEventJson adds to what the string already holds; starting from an empty one leaves exactly
// the line of this event. Default options give no names and masked card data.
std::string Line(const TLogEvent& Event, TJsonOptions Options = {}) {
  std::string out;
  AppendEventJson(out, Event, Options);
  return out;
}

TRecordEvent EchoRecord() {
  TRecordEvent record;
  record.Timestamp = At(2010, 6, 15, 8, 0, 0, 100);
  record.Source = "SWITCH";
  record.Destination = "HOST";
  record.Message =
      TAFormatISO8583::CreateFromData("0800822000000000000004000000000000000615080000000001001", 1);
  return record;
}

// Bits 2 and 52 hold values that get masked, bits 11 and 39 values that do not. The 5 milliseconds
// must print as .005.
TRecordEvent CardRecord() {
  TRecordEvent record;
  record.Timestamp = At(2010, 6, 15, 9, 5, 1, 5);
  record.ClockTime = true;
  record.Source = "SWITCH";
  record.Destination = "BILLER01";
  record.Message = MakeMessage(
      "0210", {{2, "4111111111111111"}, {11, "000101"}, {39, "05"}, {52, "1234567890ABCDEF"}});
  return record;
}

// Bits are keys in numeric order, 7 before 11, which sorting as text would reverse. Only the raw
// text can show this, as json::parse sorts the keys again.
TEST(JsonRecord, RecordLineByteForByte) {
  EXPECT_EQ(Line(EchoRecord()),
            R"({"timestamp":"2010-06-15T08:00:00.100","clock":false,"source":"SWITCH",)"
            R"("destination":"HOST","mti":"0800","bitmap":"82200000000000000400000000000000",)"
            R"("fields":{"7":"0615080000","11":"000001","70":"001"}})"
            "\n");
}

// With names, a field changes from a string to an object holding value and name, so a reader of
// these lines has to expect either shape.
TEST(JsonRecord, RecordLineWithNamesByteForByte) {
  EXPECT_EQ(Line(EchoRecord(), {.Names = true}),
            R"({"timestamp":"2010-06-15T08:00:00.100","clock":false,"source":"SWITCH",)"
            R"("destination":"HOST","mti":"0800","bitmap":"82200000000000000400000000000000",)"
            R"("fields":{"7":{"value":"0615080000","name":"Transmission date and time"},)"
            R"("11":{"value":"000001","name":"System trace audit number"},)"
            R"("70":{"value":"001","name":"Network management information code"}}})"
            "\n");
}

// No Message is set here; error and data then stand where mti, bitmap and fields would.
TEST(JsonRecord, RejectedLineByteForByte) {
  TRecordEvent record;
  record.Timestamp = At(2010, 6, 15, 8, 0, 1, 20);
  record.Source = "SWITCH";
  record.Destination = "HOST";
  record.Data = "0200ZZ";
  record.Error = "Length Info Not Valid2";
  EXPECT_EQ(Line(record),
            R"({"timestamp":"2010-06-15T08:00:01.020","clock":false,"source":"SWITCH",)"
            R"("destination":"HOST","error":"Length Info Not Valid2","data":"0200ZZ"})"
            "\n");
}

// Bit 2 keeps its first 6 and last 4 digits, so a 16-digit number shows 6 stars between them; bit
// 52 becomes stars throughout, one per character.
TEST(JsonRecord, CardDataMaskedUnlessShown) {
  const TRecordEvent record = CardRecord();
  const json masked = json::parse(Line(record));
  EXPECT_EQ(masked["clock"], true);
  EXPECT_EQ(masked["timestamp"], "2010-06-15T09:05:01.005");
  EXPECT_EQ(masked["fields"], json::parse(R"({"2":"411111******1111","11":"000101","39":"05",
                                              "52":"****************"})"));
  const json shown = json::parse(Line(record, {.ShowCardData = true}));
  EXPECT_EQ(shown["fields"], json::parse(R"({"2":"4111111111111111","11":"000101","39":"05",
                                             "52":"1234567890ABCDEF"})"));
  // The event's message, which other sinks share, keeps its values.
  EXPECT_EQ(record.Message->GetBit(2), "4111111111111111");
}

TEST(JsonRecord, NamesBesideMaskedValues) {
  const json line = json::parse(Line(CardRecord(), {.Names = true}));
  EXPECT_EQ(line["fields"]["2"],
            json::parse(R"({"value":"411111******1111","name":"Primary account number"})"));
  // JSON gives the plain field name, without the meaning of 05 that DescribeWithNames adds.
  EXPECT_EQ(line["fields"]["39"], json::parse(R"({"value":"05","name":"Response code"})"));
}

// The numbers the capture remembered are hidden wherever the record shows them.
TEST(JsonRecord, RecentCardsHiddenEverywhere) {
  TRecordEvent record;
  record.Timestamp = At(2010, 6, 15, 8, 0, 0, 5);
  record.Source = "5500000000000004";
  record.Destination = "HOST";
  record.Message = MakeMessage("0210", {{48, "X5500000000000004Y4111111111111111"}});
  // Only this number is listed. It is masked in the source and in the middle of bit 48, while the
  // second number there, not listed, passes unchanged.
  record.RecentCards = {"5500000000000004"};
  const json masked = json::parse(Line(record));
  EXPECT_EQ(masked["source"], "550000******0004");
  EXPECT_EQ(masked["fields"]["48"], "X550000******0004Y4111111111111111");
  const json shown = json::parse(Line(record, {.ShowCardData = true}));
  EXPECT_EQ(shown["source"], "5500000000000004");
  EXPECT_EQ(shown["fields"]["48"], "X5500000000000004Y4111111111111111");
}

TEST(JsonRecord, RejectedDataMaskedAroundPadding) {
  TRecordEvent record;
  record.Source = "A";
  record.Destination = "B";
  // A 16-digit number split by a blank the capture padded in: still one number.
  record.Data = "0200 41111111 11111111 x";
  // Position 13, counted from 0, is the blank between the halves: 5 characters up to the first
  // digit, then 8 digits. Masking counts digits across it, giving 6 digits, 2 stars, the blank, 4
  // stars and 4 digits, so the text keeps its length.
  record.Padding = {{13, 1}};
  record.Error = "Invalid Bitmap Data";
  record.RecentCards = {"4111111111111111"};
  const json masked = json::parse(Line(record));
  EXPECT_EQ(masked["error"], "Invalid Bitmap Data");
  EXPECT_EQ(masked["data"], "0200 411111** ****1111 x");
  EXPECT_FALSE(masked.contains("mti"));
  EXPECT_FALSE(masked.contains("fields"));
  EXPECT_EQ(json::parse(Line(record, {.ShowCardData = true}))["data"], "0200 41111111 11111111 x");
}

// Bytes 0x80 to 0xFF as the window shows them; control characters escaped, none left raw.
TEST(JsonRecord, CharactersAreUtf8AndControlsEscaped) {
  TRecordEvent record = EchoRecord();
  record.Source = std::string("S\x01\x1f\x7f", 4);
  // 0xE9 and 0x80 come out as their Windows-1252 characters, an accented e and the euro sign; 0x81
  // has none there and becomes the control character U+0081, written as an escape.
  record.Destination = "H\xe9\x80\x81";
  // The length 6 keeps the zero byte, which would otherwise end the string.
  record.Message = MakeMessage("0210", {{48, std::string("a\r\nb\x00\x9b", 6)}});
  const std::string line = Line(record);
  EXPECT_NE(line.find(R"("source":"S\u0001\u001f\u007f")"), std::string::npos) << line;
  EXPECT_NE(line.find("\"destination\":\"H\xc3\xa9\xe2\x82\xac\\u0081\""), std::string::npos)
      << line;
  EXPECT_NE(line.find("\"48\":\"a\\r\\nb\\u0000\xe2\x80\xba\""), std::string::npos) << line;
  // The only byte below 0x20 is the line's end.
  for (size_t i = 0; i + 1 < line.size(); ++i)
    EXPECT_GE(static_cast<unsigned char>(line[i]), 0x20) << i;
  EXPECT_EQ(line.back(), '\n');
  // Parsing undoes the escapes: the source comes back byte for byte, while the destination returns
  // as UTF-8, with 0x81 as C2 81.
  const json parsed = json::parse(line);
  EXPECT_EQ(parsed["source"], std::string("S\x01\x1f\x7f", 4));
  EXPECT_EQ(parsed["destination"], "H\xc3\xa9\xe2\x82\xac\xc2\x81");
}

TEST(JsonRecord, NoticeLines) {
  // Notices carry an event key, which the record lines above do not have. The quotes in the
  // service error text check that free text is escaped.
  const struct {
    const char* Name;
    TLogEvent Event;
    std::string Line;
  } cases[] = {
      {"open", TChannelOpenEvent{}, "{\"event\":\"open\"}\n"},
      {"closed", TChannelClosedEvent{}, "{\"event\":\"close\"}\n"},
      {"cleared", TLogClearedEvent{}, "{\"event\":\"cleared\"}\n"},
      {"service error", TServiceErrorEvent{"name \"Tarvex\" taken"},
       "{\"event\":\"service-error\",\"text\":\"name \\\"Tarvex\\\" taken\"}\n"},
      {"registered again", TServiceRegisteredEvent{}, "{\"event\":\"service-registered\"}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Line(c.Event), c.Line) << c.Name;
}

TEST(JsonRecord, SinkHandsOnOneLinePerEvent) {
  std::vector<std::string> lines;
  // The callback refers to lines, which is declared first so that it outlives the sink. The count
  // is checked right after the writes, so the callback must have run by the time Write returns.
  TJsonSink sink([&lines](const std::string& Line) { lines.push_back(Line); }, {});
  sink.Write(TChannelOpenEvent{});
  sink.Write(EchoRecord());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"event\":\"open\"}\n");
  EXPECT_EQ(json::parse(lines[1])["mti"], "0800");
}

}  // namespace
