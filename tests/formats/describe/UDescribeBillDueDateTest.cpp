/*
 * Builds messages with chosen type, processing code and bits 39 and 48, decodes bit 48 through
 * DescribePrivateData162 and compares the text byte for byte with hand-written strings. The first
 * character of the value sets the phone width and so shifts the items after it, while type,
 * processing code and bit 39 pick the layout. The value constants are shared by the tests, and
 * expected texts repeat their contents literally, so changing one means changing both. The last
 * test goes through DescribeBits instead, to check where the decoded text lands in a full listing.
 */
#include "formats/describe/UDescribeBillDueDate.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "formats/describe/UAFormatISO8583utils.h"
#include "tests/support/TestMessages.h"

namespace {

// Phone numbers of both widths: 13 characters after a leading "0", 14 otherwise.
const std::string kPhone13 = "0812345678901";
const std::string kPhone14 = "62812345678901";
// 11 + 12 + 2 = 25 characters, without the phone, so that tests can put either width in front.
const std::string kBill =
    "12345678901"
    "000000123456"
    "JK";                                                    // reference, amount, region
const std::string kName = "BUDI SANTOSO                  ";  // 30
// 11 + 30 + 12 + 2 + 8 = 63 characters. It must stay below kName, because strings at namespace
// scope are built in order of definition.
const std::string kBillDue = "12345678901" + kName +
                             "000000123456"
                             "JK"
                             "20261231";

// Sets no bit 39, so it suits only cases that need no approval; tests of the response code build
// their own message.
std::string Describe162(const std::string& Type, const std::string& ProcessingCode,
                        const std::string& Value) {
  return DescribePrivateData162(
      *MakeMessage(Type, {{3, ProcessingCode}, {48, Value}, {63, "162"}}));
}

// With a 13-character phone the reference is characters 14 to 24, with 14 it is 15 to 25. The code
// 181234 gives the same layout as 180000, so its last four digits don't matter here. A short value
// keeps its labels: "12345" after the phone fills part of BillRef and leaves Amount and Region as
// empty brackets.
TEST(DescribePrivateData162, BillLayoutsMoveWithThePhoneWidth) {
  const std::string kItems13 =
      "\r\n   Phonenum : [0812345678901]\r\n   BillRef  : [12345678901]"
      "\r\n   Amount   : [000000123456]\r\n   Region   : [JK]";
  const std::string kItems14 =
      "\r\n   Phonenum : [62812345678901]\r\n   BillRef  : [12345678901]"
      "\r\n   Amount   : [000000123456]\r\n   Region   : [JK]";
  struct Row {
    const char* Type;
    const char* ProcessingCode;
    std::string Value;
    std::string Expected;
  };
  // The count must match the rows: with too few, the remaining ones hold null pointers, which
  // std::string in the trace below can't take.
  const std::array<Row, 10> kRows = {{
      {"0200", "180000", kPhone13 + kBill, kItems13},
      {"0210", "180000", kPhone13 + kBill, kItems13},
      {"0400", "180000", kPhone13 + kBill, kItems13},
      {"0410", "180000", kPhone13 + kBill, kItems13},
      {"0200", "180000", kPhone14 + kBill, kItems14},
      {"0410", "181234", kPhone14 + kBill, kItems14},
      // Text after the region belongs to no item.
      {"0200", "180000", kPhone13 + kBill + "XX", kItems13},
      {"0200", "180000", kPhone13 + "12345",
       "\r\n   Phonenum : [0812345678901]\r\n   BillRef  : [12345]"
       "\r\n   Amount   : []\r\n   Region   : []"},
      {"0200", "380000", kPhone13 + kBill, "\r\n   Phonenum : [0812345678901]"},
      {"0200", "380000", kPhone14 + kBill, "\r\n   Phonenum : [62812345678901]"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.Type) + " " + r.ProcessingCode + " " + r.Value);
    EXPECT_EQ(Describe162(r.Type, r.ProcessingCode, r.Value), r.Expected);
  }
}

// Response "00" in bit 39 selects this layout; the name sits between reference and amount, so the
// amount starts at character 55 after a 13-character phone.
TEST(DescribePrivateData162, ApprovedInquiryResponseAddsNameAndDueDate) {
  struct Row {
    const char* Name;
    std::string Value;
    std::string Expected;
  };
  // The cut row keeps 58 of 63 characters: 55 reach the end of the region, leaving "202" for the
  // date.
  const std::array<Row, 3> kRows = {{
      {"phone of 13, characters 1 to 76", kPhone13 + kBillDue,
       "\r\n   Phonenum : [0812345678901]\r\n   BillRef  : [12345678901]"
       "\r\n   Nama     : [BUDI SANTOSO                  ]\r\n   Amount   : [000000123456]"
       "\r\n   Region   : [JK]\r\n   DueDate  : [20261231]"},
      {"phone of 14, characters 1 to 77", kPhone14 + kBillDue,
       "\r\n   Phonenum : [62812345678901]\r\n   BillRef  : [12345678901]"
       "\r\n   Nama     : [BUDI SANTOSO                  ]\r\n   Amount   : [000000123456]"
       "\r\n   Region   : [JK]\r\n   DueDate  : [20261231]"},
      {"due date cut short", kPhone13 + kBillDue.substr(0, 58),
       "\r\n   Phonenum : [0812345678901]\r\n   BillRef  : [12345678901]"
       "\r\n   Nama     : [BUDI SANTOSO                  ]\r\n   Amount   : [000000123456]"
       "\r\n   Region   : [JK]\r\n   DueDate  : [202]"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    const auto message =
        MakeMessage("0210", {{3, "380000"}, {39, "00"}, {48, r.Value}, {63, "162"}});
    EXPECT_EQ(DescribePrivateData162(*message), r.Expected);
  }
}

// Without approval the value isn't split: all 76 characters appear under the phone label, even
// though the first 13 would fit a phone.
TEST(DescribePrivateData162, UnapprovedInquiryResponseShowsTheWholeValue) {
  const std::string value = kPhone13 + kBillDue;
  const std::string expected = "\r\n   Phonenum : [" + value + "]";
  EXPECT_EQ(DescribePrivateData162(
                *MakeMessage("0210", {{3, "380000"}, {39, "05"}, {48, value}, {63, "162"}})),
            expected);
  // No bit 39 at all counts as not approved. Bit 63 is absent too, so the decoder, called
  // directly, doesn't depend on it.
  EXPECT_EQ(DescribePrivateData162(*MakeMessage("0210", {{3, "380000"}, {48, value}})), expected);
  // Bit 39 is three characters under dialect 2: "00" and a blank is not an approval.
  EXPECT_EQ(DescribePrivateData162(
                *MakeMessage("0210", {{3, "380000"}, {39, "00 "}, {48, value}, {63, "162"}}, 2)),
            expected);
}

// The result is an empty string, not a label with empty brackets. Type and code count as a pair:
// 0400 has a layout with 180000 but none with 380000.
TEST(DescribePrivateData162, KeysWithoutLayoutGiveNothing) {
  struct Row {
    const char* Type;
    const char* ProcessingCode;
  };
  constexpr std::array<Row, 5> kRows = {{
      {"0210", "170000"},
      {"0220", "180000"},
      {"0420", "180000"},
      {"0400", "380000"},
      {"0800", "180000"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.Type) + " " + r.ProcessingCode);
    EXPECT_EQ(Describe162(r.Type, r.ProcessingCode, kPhone13 + kBill), "");
  }
  // Without bit 3 the key is the message-type number times 100.
  EXPECT_EQ(DescribePrivateData162(*MakeMessage("0200", {{48, kPhone13 + kBill}})), "");
}

TEST(DescribePrivateData162, ListingDecodesBit48AfterItsLine) {
  const std::string value = kPhone13 + kBillDue;
  const auto message = MakeMessage("0210", {{3, "380000"}, {39, "00"}, {48, value}, {63, "162"}});
  // The bitmap has 16 digits because no bit is above 64: 20 is bit 3, 02 bit 39, 01 bit 48 and the
  // final 02 bit 63.
  EXPECT_EQ(DescribeBits(*message),
            "ISO Header  : []\r\n"
            "MessageType : 0210\r\n"
            "Bitmap      : 2000000002010002\r\n"
            "Bits[003] = [380000]\r\n"
            "Bits[039] = [00]\r\n"
            "Bits[048] = [" +
                value +
                "]\r\n"
                "   Phonenum : [0812345678901]\r\n"
                "   BillRef  : [12345678901]\r\n"
                "   Nama     : [BUDI SANTOSO                  ]\r\n"
                "   Amount   : [000000123456]\r\n"
                "   Region   : [JK]\r\n"
                "   DueDate  : [20261231]\r\n"
                "Bits[063] = [162]\r\n"
                "ISO Tailer  : []");
}

}  // namespace
