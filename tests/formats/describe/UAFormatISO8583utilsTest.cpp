#include "formats/describe/UAFormatISO8583utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

using Decoder = std::string (*)(const TAFormatISO8583&);

TEST(DescribeBits, Listing) {
  struct Row {
    const char* Name;
    std::string Wire;
    bool BinaryBitmap;
    std::string Expected;
  };
  const std::string sample =
      "0800"
      "82200000000000000400000000000000"
      "1214093000"
      "000123"
      "301";
  const std::string binary = "0800" + std::string("\x82\x20\0\0\0\0\0\0\x04\0\0\0\0\0\0\0", 16) +
                             "1214093000"
                             "000123"
                             "301";
  const std::vector<Row> kRows = {
      {"bits of both halves", sample, false,
       "ISO Header  : []\r\n"
       "MessageType : 0800\r\n"
       "Bitmap      : 82200000000000000400000000000000\r\n"
       "Bits[007] = [1214093000]\r\n"
       "Bits[011] = [000123]\r\n"
       "Bits[070] = [301]\r\n"
       "ISO Tailer  : []"},
      {"raw bitmap as pairs", binary, true,
       "ISO Header  : []\r\n"
       "MessageType : 0800\r\n"
       "Bitmap      : 82 20 00 00 00 00 00 00 04 00 00 00 00 00 00 00\r\n"
       "Bits[007] = [1214093000]\r\n"
       "Bits[011] = [000123]\r\n"
       "Bits[070] = [301]\r\n"
       "ISO Tailer  : []"},
      {"no bit: four lines", "08000000000000000000", false,
       "ISO Header  : []\r\n"
       "MessageType : 0800\r\n"
       "Bitmap      : 0000000000000000\r\n"
       "ISO Tailer  : []"},
      {"header, bit 128, bytes as they are, tailer as pairs",
       "ISO012345678"
       "0200"
       "C0000000000000000000000000000001"
       "04" +
           std::string("41\0\x1b", 4) + "ABCDEFGH12345678\r\n",
       false,
       "ISO Header  : [ISO012345678]\r\n"
       "MessageType : 0200\r\n"
       "Bitmap      : C0000000000000000000000000000001\r\n"
       "Bits[002] = [" +
           std::string("41\0\x1b", 4) +
           "]\r\n"
           "Bits[128] = [ABCDEFGH12345678]\r\n"
           "ISO Tailer  : [0D 0A]"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    auto message = TAFormatISO8583::Create(1);
    message->FBinaryBitmap = r.BinaryBitmap;
    message->Unpack(r.Wire);
    EXPECT_EQ(DescribeBits(*message), r.Expected);
  }
}

// The dispatch of bit 48 and bit 90 is checked row by row, against whole listings written out
// by hand, in DispatchGoldenTest.cpp.

// Each decoding follows the line of its own bit, before the line of the next one.
TEST(DescribeBits, DecodingsFollowTheirOwnBit) {
  const auto message = MakeMessage(
      "0400",
      {{3, "180000"}, {48, "0811111111111000000010000"}, {63, "151"}, {90, std::string(42, '9')}});
  EXPECT_EQ(DescribeBits(*message),
            "ISO Header  : []\r\n"
            "MessageType : 0400\r\n"
            "Bitmap      : A0000000000100020000004000000000\r\n"
            "Bits[003] = [180000]\r\n"
            "Bits[048] = [0811111111111000000010000]\r\n"
            "   Phonenum : [0811111111111]\r\n"
            "   Amount   : [000000010000]\r\n"
            "Bits[063] = [151]\r\n"
            "Bits[090] = [999999999999999999999999999999999999999999]\r\n"
            "   OrigMsg  : [9999]\r\n"
            "   OrigBit11: [999999]\r\n"
            "   OrigBit07: [9999999999]\r\n"
            "   OrigBit32: [99999999999]\r\n"
            "   DummyData: [99999999999]\r\n"
            "ISO Tailer  : []");
}

// Every decoder, over every context that picks a layout and every truncation of a value:
// text that is empty or begins with a line break and ends with "]", and never an exception.
TEST(DescribeDecoders, EveryTruncationGivesWellFormedText) {
  struct Named {
    const char* Name;
    Decoder Describe;
  };
  const std::vector<Named> kPrivateData = {
      {"11", DescribePrivateData11},   {"66", DescribePrivateData66},
      {"121", DescribePrivateData121}, {"122", DescribePrivateData122},
      {"131", DescribePrivateData131}, {"132", DescribePrivateData132},
      {"141", DescribePrivateData141}, {"151", DescribePrivateData151},
      {"152", DescribePrivateData152}, {"161", DescribePrivateData161},
      {"162", DescribePrivateData162}, {"300", DescribePrivateData300},
      {"511", DescribePrivateData511}, {"512", DescribePrivateData512},
      {"521", DescribePrivateData521},
  };
  const std::vector<Named> kOriginalData = {
      {"original 0", DescribeOriginalData0},
      {"original 66", DescribeOriginalData66},
      {"original other", DescribeOriginalDataOther},
  };
  auto wellFormed = [](const std::string& Text) {
    return Text.empty() || (Text.starts_with("\r\n") && Text.ends_with("]"));
  };

  // Count characters (1, 14, 20, 48) are digits. The first sample opens with "0" (13-character
  // phones), the second with a count of 3 (14-character phones).
  std::string sample;
  for (int i = 0; i < 210; ++i) sample += static_cast<char>('A' + i % 26);
  for (int pos : {1, 14, 20, 48}) sample[pos - 1] = '3';
  const std::vector<std::string> kSamples = {"0" + sample.substr(1), sample};

  // Every key some decoder lists, and the responses where they matter.
  struct Context {
    const char* Type;
    const char* Processing;
    const char* Response;
  };
  std::vector<Context> contexts;
  for (const char* processing :
       {"010000", "180000", "210000", "380000", "390000", "400000", "480000", "500000", "570000"}) {
    for (const char* type : {"0200", "0400", "0420"}) contexts.push_back({type, processing, "05"});
    for (const char* type : {"0210", "0410", "0430"}) {
      contexts.push_back({type, processing, "00"});
      contexts.push_back({type, processing, "05"});
    }
  }
  contexts.push_back({"0600", "000000", "00"});
  contexts.push_back({"0610", "000000", "00"});

  // Lengths up to 130 reach past the end of every layout but the SMS text (to 200) and the
  // remainders; a few longer ones cover those.
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (size_t n : {159, 160, 161, 199, 200, 201, 210}) lengths.push_back(n);

  std::map<std::string, int> written;  // decoder -> non-empty texts
  auto message = TAFormatISO8583::Create(1);
  for (const Context& c : contexts) {
    // Bit 48 is the last field: the wire text is this head, its 3-digit length and the value.
    std::string head = WireText(c.Type, {{3, c.Processing}, {39, c.Response}, {48, ""}});
    head.resize(head.size() - 3);
    for (const std::string& s : kSamples) {
      for (size_t length : lengths) {
        char prefix[4];
        std::snprintf(prefix, sizeof prefix, "%03zu", length);
        message->Unpack(head + prefix + s.substr(0, length));
        ASSERT_EQ(message->GetBit(48).size(), length);
        for (const Named& d : kPrivateData) {
          std::string text;
          ASSERT_NO_THROW(text = d.Describe(*message)) << d.Name;
          ASSERT_TRUE(wellFormed(text)) << d.Name << " " << c.Type << " " << c.Processing
                                        << " length " << length << ": " << text;
          written[d.Name] += !text.empty();
        }
      }
    }
  }
  // Bit 90 is 42 characters under dialect 1 and 10 under dialect 2: both lengths, any code.
  for (uint8_t dialect : {1, 2}) {
    const auto message =
        MakeMessage("0420", {{90, sample.substr(0, dialect == 1 ? 42 : 10)}}, dialect);
    for (const Named& d : kOriginalData) {
      std::string text;
      ASSERT_NO_THROW(text = d.Describe(*message)) << d.Name;
      ASSERT_TRUE(wellFormed(text)) << d.Name << ": " << text;
      written[d.Name] += !text.empty();
    }
  }
  for (const auto& d : kPrivateData) EXPECT_GT(written[d.Name], 0) << d.Name;
  for (const auto& d : kOriginalData) EXPECT_GT(written[d.Name], 0) << d.Name;
}

}  // namespace
