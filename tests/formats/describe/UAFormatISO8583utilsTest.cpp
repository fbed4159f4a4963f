#include "formats/describe/UAFormatISO8583utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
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
  const std::string sample = WireText("0800", {{7, "1214093000"}, {11, "000123"}, {70, "301"}});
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
       "ISO012345678" +
           WireText("0200", {{2, std::string("41\0\x1b", 4)}, {128, "ABCDEFGH12345678"}}) + "\r\n",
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

// The listing of Message with Decoding right after the line of bit After and nothing after
// any other line: the lines are rebuilt from the bits so that only the decodings are compared.
std::string ListingWith(const TAFormatISO8583& Message,
                        const std::map<int, std::string>& Decodings) {
  std::string text = "ISO Header  : [" + Message.Header() +
                     "]\r\nMessageType : " + Message.MessageType() +
                     "\r\nBitmap      : " + Message.GetBitmapText();
  for (int n = 2; n <= 128; ++n) {
    if (!Message.HasBit(n)) continue;
    char number[4];
    std::snprintf(number, sizeof number, "%03d", n);
    text += "\r\nBits[" + std::string(number) + "] = [" + Message.GetBit(n) + "]";
    if (auto d = Decodings.find(n); d != Decodings.end()) text += d->second;
  }
  return text + "\r\nISO Tailer  : []";
}

TEST(DescribeBits, PrivateDataDispatch) {
  const std::string bill =
      "0811111111111"
      "R0000000001"
      "A00000000001";  // phone and one bill
  struct Row {
    const char* Name;
    uint8_t Dialect;
    std::optional<std::string> Code;  // bit 63
    std::string Value;                // bit 48
    Decoder Expected;                 // nullptr: no decoding
  };
  const std::vector<Row> kRows = {
      {"code 11", 1, "11", bill, DescribePrivateData11},
      {"code with blanks around it", 1, " 11 ", bill, DescribePrivateData11},
      {"hexadecimal code", 1, "0x0B", bill, DescribePrivateData11},
      {"code 152", 1, "152", bill, DescribePrivateData152},
      {"code 142 shares the decoder of 132", 1, "142", bill, DescribePrivateData132},
      {"code that is not a number", 1, "11a", bill, nullptr},
      {"unknown code", 1, "999", bill, nullptr},
      {"unknown code under dialect 4: no fallback", 4, "999", bill, nullptr},
      {"code 0 under dialect 4: no fallback", 4, "abc", bill, nullptr},
      {"no code", 1, std::nullopt, bill, nullptr},
      {"no code under dialect 4", 4, std::nullopt, bill, DescribePrivateData122},
      {"empty value with a code", 1, "11", "", nullptr},
      {"empty value with a code under dialect 4", 4, "11", "", DescribePrivateData122},
      {"empty value without code under dialect 4", 4, std::nullopt, "", DescribePrivateData122},
      {"no code under dialect 3", 3, std::nullopt, bill, nullptr},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    const auto message =
        r.Code ? MakeMessage("0200", {{3, "180000"}, {48, r.Value}, {63, *r.Code}}, r.Dialect)
               : MakeMessage("0200", {{3, "180000"}, {48, r.Value}}, r.Dialect);
    std::map<int, std::string> decodings;
    if (r.Expected) {
      decodings[48] = r.Expected(*message);
      ASSERT_NE(decodings[48], "");
    }
    EXPECT_EQ(DescribeBits(*message), ListingWith(*message, decodings));
  }
}

TEST(DescribeBits, EveryCodeReachesItsDecoder) {
  struct Row {
    int Code;
    Decoder Expected;
    const char* Type;
    const char* Processing;
  };
  const std::vector<Row> kRows = {
      {11, DescribePrivateData11, "0200", "180000"},
      {66, DescribePrivateData66, "0200", "570000"},
      {121, DescribePrivateData121, "0200", "180000"},
      {122, DescribePrivateData122, "0200", "180000"},
      {131, DescribePrivateData131, "0200", "180000"},
      {132, DescribePrivateData132, "0200", "180000"},
      {141, DescribePrivateData141, "0210", "180000"},
      {142, DescribePrivateData132, "0200", "180000"},
      {151, DescribePrivateData151, "0210", "180000"},
      {152, DescribePrivateData152, "0200", "180000"},
      {161, DescribePrivateData161, "0210", "180000"},
      {162, DescribePrivateData162, "0200", "180000"},
      {300, DescribePrivateData300, "0210", "210000"},
      {511, DescribePrivateData511, "0600", "000000"},
      {512, DescribePrivateData512, "0610", "000000"},
      {521, DescribePrivateData521, "0200", "000000"},
  };
  std::string value;
  for (int i = 0; i < 130; ++i) value += static_cast<char>('0' + i % 10);
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Code);
    const auto message =
        MakeMessage(r.Type, {{3, r.Processing}, {48, value}, {63, std::to_string(r.Code)}});
    const std::string decoding = r.Expected(*message);
    ASSERT_NE(decoding, "");
    EXPECT_EQ(DescribeBits(*message), ListingWith(*message, {{48, decoding}}));
  }
}

TEST(DescribeBits, OriginalDataDispatch) {
  const std::string original =
      "0200"
      "000123"
      "1217"
      "093000"
      "0000000000000000000000";
  struct Row {
    const char* Name;
    uint8_t Dialect;
    std::optional<std::string> Code;
    Decoder Expected;
  };
  const std::vector<Row> kRows = {
      {"no code", 1, std::nullopt, DescribeOriginalData0},
      {"code 0", 1, "0", DescribeOriginalData0},
      {"code that is not a number", 1, "abc", DescribeOriginalData0},
      {"code 66", 1, "66", DescribeOriginalData66},
      {"code 66 with blanks", 1, " 66 ", DescribeOriginalData66},
      {"code 5", 1, "5", DescribeOriginalDataOther},
      {"code -1", 1, "-1", DescribeOriginalDataOther},
      {"code 11", 1, "11", DescribeOriginalDataOther},
      {"empty code", 1, "", DescribeOriginalData0},
      {"dialect 4, code 66", 4, "66", DescribeOriginalData66},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    const auto message = r.Code ? MakeMessage("0420", {{90, original}, {63, *r.Code}}, r.Dialect)
                                : MakeMessage("0420", {{90, original}}, r.Dialect);
    EXPECT_EQ(DescribeBits(*message), ListingWith(*message, {{90, r.Expected(*message)}}));
  }
}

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
