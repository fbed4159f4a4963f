// The description as JSON and with names, against descriptions written out by hand.

#include "report/UDescriptionJson.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

using nlohmann::json;

// A bill inquiry response: bit 48 under code 011 lists two bills and the holder.
constexpr char kBillInquiry[] =
    "02102000000002010002380000000962REF00000001000000150000REF00000002000000075000"
    "PT SUMBER AIR                 0123456789012340101003011";

// The first bitmap, 8220000000000000, sets bits 1, 7 and 11; bit 1 announces the second,
// 0400000000000000, whose sixth bit is bit 70. The fields are then 0615080000, 000001 and 001.
constexpr char kEcho[] = "0800822000000000000004000000000000000615080000000001001";

// Callers dereference the result at once, so Wire has to parse. The temporary pointer in a call
// such as DescriptionJson(*Parse(kEcho), false) keeps the message alive only until that full
// expression ends.
std::unique_ptr<TAFormatISO8583> Parse(const std::string& Wire) {
  return TAFormatISO8583::CreateFromData(Wire, 1);
}

// Comparing the raw text pins key order, spacing and the closing line feed, which a parsed
// comparison loses. Bit 1 shows in the bitmap but is not listed as a field.
TEST(DescriptionJson, EchoByteForByte) {
  EXPECT_EQ(DescriptionJson(*Parse(kEcho), false),
            R"({"wire":")"
            "30383030"                          // 0800
            "38323230303030303030303030303030"  // 8220000000000000
            "30343030303030303030303030303030"  // 0400000000000000
            "30363135303830303030"              // 0615080000
            "303030303031"                      // 000001
            "303031"                            // 001
            R"(","header":"","mti":"0800",)"
            R"("bitmap":"82200000000000000400000000000000","fields":[{"bit":7,"value":)"
            R"("0615080000"},{"bit":11,"value":"000001"},{"bit":70,"value":"001"}],)"
            R"("tailer":""})"
            "\n");
}

// The 96 characters of bit 48 split into 1 for Status, twice 11 + 12 for the bills, 30 for Nama,
// 15 for NPWP and 4 for Loc-Code. Repeated labels carry an index counted from 1, and padding
// blanks stay in the value.
TEST(DescriptionJson, PrivateDataItemsInTheDescriptionsOrder) {
  const json expected = json::parse(R"({
    "wire": "30323130323030303030303030323031303030323338303030303030303936325245463030303030303031303030303030313530303030524546303030303030303230303030303030373530303050542053554D42455220414952202020202020202020202020202020202030313233343536373839303132333430313031303033303131",
    "header": "",
    "mti": "0210",
    "bitmap": "2000000002010002",
    "fields": [
      {"bit": 3, "value": "380000"},
      {"bit": 39, "value": "00"},
      {"bit": 48,
       "value": "2REF00000001000000150000REF00000002000000075000PT SUMBER AIR                 0123456789012340101",
       "items": [
         {"label": "Status", "value": "2"},
         {"label": "BillRef", "index": 1, "value": "REF00000001"},
         {"label": "BillAmt", "index": 1, "value": "000000150000"},
         {"label": "BillRef", "index": 2, "value": "REF00000002"},
         {"label": "BillAmt", "index": 2, "value": "000000075000"},
         {"label": "Nama", "value": "PT SUMBER AIR                 "},
         {"label": "NPWP", "value": "012345678901234"},
         {"label": "Loc-Code", "value": "0101"}]},
      {"bit": 63, "value": "011"}],
    "tailer": ""})");
  const std::string line = DescriptionJson(*Parse(kBillInquiry), false);
  // The parser skips trailing white space, so the line feed has to be checked on the text.
  ASSERT_EQ(line.back(), '\n');
  // Parsed objects compare equal whatever the order of their keys, but arrays compare in order:
  // this proves the sequence of fields and items, and the searches below cover the keys.
  EXPECT_EQ(json::parse(line), expected);
  // Keys in the order promised.
  EXPECT_EQ(line.find(R"({"wire":)"), 0u);
  EXPECT_NE(line.find(R"({"label":"BillRef","index":1,"value":"REF00000001"})"), std::string::npos);
}

TEST(DescriptionJson, NamesBesideValues) {
  const json fields = json::parse(DescriptionJson(*Parse(kEcho), true))["fields"];
  EXPECT_EQ(fields, json::parse(R"([
    {"bit": 7, "value": "0615080000", "name": "Transmission date and time"},
    {"bit": 11, "value": "000001", "name": "System trace audit number"},
    {"bit": 70, "value": "001", "name": "Network management information code"}])"));
}

TEST(DescriptionJson, HeaderTailerAndBinaryBitmap) {
  const std::unique_ptr<TAFormatISO8583> message = TAFormatISO8583::Create(1);
  // Set before Unpack, so that the 16 bytes after the type are read as raw bitmaps and not as hex
  // digits.
  message->FBinaryBitmap = true;
  // The bitmaps contain zero bytes, so the length is given: 12 header + 4 type + 16 bitmap + 19
  // field + 1 tailer bytes make 52. The literals are split because a hex escape would swallow the
  // digits of 0615 after it.
  message->Unpack(
      std::string("ISO0000000010800\x82\x20\x00\x00\x00\x00\x00\x00"
                  "\x04\x00\x00\x00\x00\x00\x00\x00"
                  "0615080000000001001\xe9",
                  52));
  const json parsed = json::parse(DescriptionJson(*message, false));
  EXPECT_EQ(parsed["header"], "ISO000000001");
  EXPECT_EQ(parsed["bitmap"], "82200000000000000400000000000000");
  EXPECT_EQ(parsed["tailer"], "\xc3\xa9");
  EXPECT_EQ(parsed["fields"].size(), 3u);
}

// A value holding a line break stays one item: the line after the break is no item.
TEST(DescriptionJson, ItemValueWithALineBreak) {
  // CR and LF count as two of Nama's 30 characters; if the break ended the value, NPWP would not
  // follow as the seventh item with its 15 digits intact.
  const std::unique_ptr<TAFormatISO8583> message = MakeMessage(
      "0210", {{3, "380000"},
               {39, "00"},
               {48,
                "2REF00000001000000150000REF00000002000000075000PT SUMBER\r\nAIR                "
                "0123456789012340101"},
               {63, "011"}});
  const json items = json::parse(DescriptionJson(*message, false))["fields"][2]["items"];
  ASSERT_EQ(items.size(), 8u) << items;
  EXPECT_EQ(items[5],
            json::parse(R"({"label":"Nama","value":"PT SUMBER\r\nAIR                "})"));
  EXPECT_EQ(items[6], json::parse(R"({"label":"NPWP","value":"012345678901234"})"));
}

TEST(DescriptionJson, DescribeWithNames) {
  const std::unique_ptr<TAFormatISO8583> message =
      MakeMessage("0210", {{3, "380000"}, {11, "000001"}, {39, "05"}});
  // Bit 39 gets the meaning of its value, 05, after the field name; the other two bits get the
  // name alone.
  EXPECT_EQ(DescribeWithNames(*message), Crlf(R"(
Message         : [30 32 31 30 32 30 32 30 30 30 30 30 30 32 30 30 30 30 30 30 33 38 30 30 30 30 30 30 30 30 30 31 30 35]
RawData         : []
SourceIP        : 
SourcePort      : 0
DestIP          : 
DestPort        : 0
ISO Header  : []
MessageType : 0210  Financial transaction response
Bitmap      : 2020000002000000
Bits[003] = [380000]  Processing code
Bits[011] = [000001]  System trace audit number
Bits[039] = [05]  Response code: do not honour
ISO Tailer  : [])"));
}

// The name has to end the Bits line itself, ahead of the decoded items. Bit 63 has no items, so
// the tailer line follows it directly.
TEST(DescriptionJson, NamesFollowTheBitLineNotTheDecoding) {
  const std::string text = DescribeWithNames(*Parse(kBillInquiry));
  EXPECT_NE(text.find("MessageType : 0210  Financial transaction response\r\n"), std::string::npos);
  EXPECT_NE(text.find("Bits[048] = [2REF00000001000000150000REF00000002000000075000PT SUMBER AIR"
                      "                 0123456789012340101]  Additional data - private\r\n"
                      "   Status   : [2]\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Bits[063] = [011]  Reserved private\r\nISO Tailer  : []"),
            std::string::npos);
}

TEST(DescriptionJson, UnknownTypeAddsNothingToItsLine) {
  const std::unique_ptr<TAFormatISO8583> message = MakeMessage("9999", {{11, "000001"}});
  const std::string text = DescribeWithNames(*message);
  // The line break right after 9999 proves that not even blanks were added.
  EXPECT_NE(text.find("MessageType : 9999\r\n"), std::string::npos);
  EXPECT_NE(text.find("Bits[011] = [000001]  System trace audit number\r\n"), std::string::npos);
}

}  // namespace
