/*
 * Checks how DescribePrivateData300 turns field 48 into a user identifier for requests and
 * reversals, or into names and addresses for 0210 responses. Message type and the first two digits
 * of the processing code select the layout, and a combination without one gives no text. One test
 * runs the full DescribeBits listing to show where the decoded lines land, and the last covers the
 * lookup and text helpers of the kit.
 */
#include "formats/describe/UDescribeNameAddress.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "formats/describe/UAFormatISO8583utils.h"
#include "formats/describe/UDescribeKit.h"
#include "tests/support/TestMessages.h"

namespace {

// Fields padded to their widths so that every boundary falls between two recognisable texts.
const std::string kName1 = "BUDI SANTOSO        ";                               // 1..20
const std::string kAddress1 = "JL MERDEKA 10 JAKARTA PUSAT             ";        // 21..60
const std::string kName2 = "SITI AMINAH         ";                               // 61..80
const std::string kAddress2 = "JL SUDIRMAN 5 BANDUNG                   ";        // 81..120
// These strings are joined at start-up in the order they are defined, so the padded parts above
// must stay ahead of them.
const std::string kOneParty = kName1 + kAddress1 + "01";                         // 62
const std::string kTwoParties = kName1 + kAddress1 + kName2 + kAddress2 + "02";  // 122

// Field 39 is not set here, so the names and addresses expected from 0210 messages do not depend
// on an approved response code.
std::string Describe300(const std::string& Type, const std::string& ProcessingCode,
                        const std::string& Value) {
  return DescribePrivateData300(
      *MakeMessage(Type, {{3, ProcessingCode}, {48, Value}, {63, "300"}}));
}

TEST(DescribePrivateData300, RequestsAndReversalsShowTheUserIdentifier) {
  struct Row {
    const char* Type;
    const char* ProcessingCode;
  };
  // The last four digits of the processing code play no part, as 211000 and 489999 show. The array
  // size must match the rows: a missing one would leave null pointers, which std::string can't be
  // built from.
  constexpr std::array<Row, 9> kRows = {{
      {"0200", "010000"},
      {"0200", "210000"},
      {"0200", "390000"},
      {"0200", "400000"},
      {"0200", "480000"},
      {"0400", "010000"},
      {"0400", "211000"},
      {"0400", "400000"},
      {"0400", "489999"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.Type) + " " + r.ProcessingCode);
    EXPECT_EQ(Describe300(r.Type, r.ProcessingCode, "USR123XYZW"), "\r\n   user_id  : [USR123]");
    EXPECT_EQ(Describe300(r.Type, r.ProcessingCode, "US"), "\r\n   user_id  : [US]");
  }
}

TEST(DescribePrivateData300, ResponsesShowNamesAndAddresses) {
  struct Row {
    const char* Name;
    const char* ProcessingCode;
    std::string Value;
    std::string Expected;
  };
  // The printed line follows the last address, at 61 for one party and at 121 for two. Codes 39
  // and 48 leave it out although the value carries it. A field that starts past the end, as in the
  // 100-character case, keeps its label with empty brackets.
  const std::array<Row, 6> kRows = {{
      {"one party with printed line", "010000", kOneParty,
       "\r\n       nama : [BUDI SANTOSO        ]"
       "\r\n     alamat : [JL MERDEKA 10 JAKARTA PUSAT             ]"
       "\r\nbaris cetak : [01]"},
      {"processing code 21 as 01", "210000", kOneParty,
       "\r\n       nama : [BUDI SANTOSO        ]"
       "\r\n     alamat : [JL MERDEKA 10 JAKARTA PUSAT             ]"
       "\r\nbaris cetak : [01]"},
      {"processing code 39 has no printed line", "390000", kOneParty,
       "\r\n       nama : [BUDI SANTOSO        ]"
       "\r\n     alamat : [JL MERDEKA 10 JAKARTA PUSAT             ]"},
      {"two parties with printed line", "400000", kTwoParties,
       "\r\n   iss nama : [BUDI SANTOSO        ]"
       "\r\n iss alamat : [JL MERDEKA 10 JAKARTA PUSAT             ]"
       "\r\n   dst nama : [SITI AMINAH         ]"
       "\r\n dst alamat : [JL SUDIRMAN 5 BANDUNG                   ]"
       "\r\nbaris cetak : [02]"},
      {"two parties without printed line", "480000", kTwoParties,
       "\r\n   iss nama : [BUDI SANTOSO        ]"
       "\r\n iss alamat : [JL MERDEKA 10 JAKARTA PUSAT             ]"
       "\r\n   dst nama : [SITI AMINAH         ]"
       "\r\n dst alamat : [JL SUDIRMAN 5 BANDUNG                   ]"},
      // 100 characters: the second address is cut short and the printed line is empty.
      {"two parties cut at 100", "400000", kTwoParties.substr(0, 100),
       "\r\n   iss nama : [BUDI SANTOSO        ]"
       "\r\n iss alamat : [JL MERDEKA 10 JAKARTA PUSAT             ]"
       "\r\n   dst nama : [SITI AMINAH         ]"
       "\r\n dst alamat : [JL SUDIRMAN 5 BANDUN]"
       "\r\nbaris cetak : []"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Describe300("0210", r.ProcessingCode, r.Value), r.Expected);
  }
}

TEST(DescribePrivateData300, KeysWithoutLayoutGiveNothing) {
  struct Row {
    const char* Type;
    const char* ProcessingCode;
  };
  // The value used is long enough for each layout, so an empty text can only come from the key.
  // Type 0410 gives nothing even for codes that 0400 accepts.
  constexpr std::array<Row, 8> kRows = {{
      {"0400", "390000"},  // the one reversal without a user identifier
      {"0410", "010000"},
      {"0410", "390000"},
      {"0410", "480000"},
      {"0210", "020000"},
      {"0200", "000000"},
      {"0220", "010000"},
      {"0200", "1A0000"},  // not a number: processing code 0
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.Type) + " " + r.ProcessingCode);
    EXPECT_EQ(Describe300(r.Type, r.ProcessingCode, kTwoParties), "");
  }
  // Without bit 3 the key is the message-type number times 100.
  EXPECT_EQ(DescribePrivateData300(*MakeMessage("0200", {{48, "USR123"}, {63, "300"}})), "");
}

TEST(DescribePrivateData300, ListingDecodesBit48AfterItsLine) {
  const auto message =
      MakeMessage("0210", {{3, "390000"}, {39, "00"}, {48, kOneParty}, {63, "300"}});
  // The names come right after the line of field 48, ahead of field 63. Code 39 has no printed
  // line, so the trailing 01 shows up in the raw field only. The bitmap has bits 3, 39, 48 and 63
  // set, counted from the left, and must change with the fields of the message.
  EXPECT_EQ(DescribeBits(*message),
            R"(ISO Header  : [])"
            "\r\n"
            R"(MessageType : 0210)"
            "\r\n"
            R"(Bitmap      : 2000000002010002)"
            "\r\n"
            R"(Bits[003] = [390000])"
            "\r\n"
            R"(Bits[039] = [00])"
            "\r\n"
            R"(Bits[048] = [BUDI SANTOSO        JL MERDEKA 10 JAKARTA PUSAT             01])"
            "\r\n"
            R"(       nama : [BUDI SANTOSO        ])"
            "\r\n"
            R"(     alamat : [JL MERDEKA 10 JAKARTA PUSAT             ])"
            "\r\n"
            R"(Bits[063] = [300])"
            "\r\n"
            R"(ISO Tailer  : [])");
}

// The kit helpers these layouts are built on.
TEST(DescribeKitLayouts, FindLayoutAnswersEmptyForAnUnlistedKey) {
  static constexpr std::array kOne = {describe::Field{"   one : [", 1, 1}};
  static constexpr std::array kTwo = {describe::Field{"   one : [", 1, 1, "]\r\n"},
                                      describe::Field{"   two : [", 2, 1}};
  static constexpr std::array<describe::KeyedLayout, 3> kTable = {
      {{5, kOne}, {7, kTwo}, {9, kOne}}};
  // Comparing data pointers proves that the lookup returns the table's own layout and not just an
  // equal one.
  EXPECT_EQ(describe::FindLayout(kTable, 7).data(), kTwo.data());
  EXPECT_EQ(describe::FindLayout(kTable, 9).data(), kOne.data());
  EXPECT_TRUE(describe::FindLayout(kTable, 0).empty());
  EXPECT_TRUE(describe::FindLayout({}, 5).empty());

  // LayoutText puts one line break in front of a layout that has fields; later breaks come from
  // the field's closing text, here the one given to the first field of kTwo. An empty layout gets
  // no break, so an unlisted key adds no blank line.
  EXPECT_EQ(describe::LayoutText("AB", describe::FindLayout(kTable, 7)),
            "\r\n   one : [A]\r\n   two : [B]");
  EXPECT_EQ(describe::LayoutText("", describe::FindLayout(kTable, 7)),
            "\r\n   one : []\r\n   two : []");
  EXPECT_EQ(describe::LayoutText("AB", describe::FindLayout(kTable, 8)), "");
}

}  // namespace
