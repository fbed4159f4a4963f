/*
 * Checks how field 48 is turned into text by DescribeBillList, which works from the string's
 * length alone, and by DescribePrivateData11 and DescribePrivateData152, which also look at
 * message type, processing code and response code. Most expected texts come from Items, which
 * takes the same value plus labels with 1-based first and last positions, so a shifted boundary
 * changes the text. Both decoders run over the rows of TwinRows; the reversal response, where they
 * disagree, has its own table.
 */
#include "formats/describe/UDescribeBillList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/formats/describe/ItemText.h"
#include "tests/support/TestMessages.h"

namespace {

using expect::Item;
using expect::Items;
using expect::kEnd;
using expect::Positions;
using expect::With;

using Decoder = std::string (*)(const TAFormatISO8583&);

constexpr std::string_view kPhone = "   PhoneNum : [";
constexpr std::string_view kRef1 = " BillRef[1] : [";
constexpr std::string_view kAmt1 = " BillAmt[1] : [";
constexpr std::string_view kRef2 = " BillRef[2] : [";
constexpr std::string_view kAmt2 = " BillAmt[2] : [";

// Without a Response, field 39 is left out rather than sent empty, which is how rows express an
// answer that has no response code. The temporary message lives until the return expression ends,
// and the result is a separate string.
std::string Decode(Decoder Describe, const std::string& Type, const std::string& Processing,
                   std::optional<std::string> Response, const std::string& Value) {
  if (Response)
    return Describe(*MakeMessage(Type, {{3, Processing}, {39, *Response}, {48, Value}}));
  return Describe(*MakeMessage(Type, {{3, Processing}, {48, Value}}));
}

// An entry takes 23 characters, 11 for the reference and 12 for the amount, and a phone takes 13.
// Lengths 23 and 46 are whole entries, so the list starts at 1; 36 is 13 + 23, so the phone comes
// first.
TEST(DescribeBillList, PhoneNumberAndEntriesByLength) {
  struct Row {
    const char* Name;
    int Length;
    std::vector<Item> Expected;
  };
  // One character left over after the phone or after a full entry is dropped, but two open an
  // entry. At length 38 the second reference gets positions 37 and 38, and its amount is printed
  // empty.
  const std::vector<Row> kRows = {
      {"empty", 0, {}},
      {"phone alone", 13, {{kPhone, 1, 13}}},
      {"one character after the phone is no entry", 14, {{kPhone, 1, 13}}},
      {"two characters after the phone start an entry",
       15,
       {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}}},
      {"one entry, no phone", 23, {{kRef1, 1, 11}, {kAmt1, 12, 23}}},
      {"phone and a reference without amount",
       24,
       {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}}},
      {"phone and one entry", 36, {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}}},
      {"a lone last character is no entry",
       37,
       {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}}},
      {"a second entry cut short",
       38,
       {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}, {kRef2, 37, 47}, {kAmt2, 48, 59}}},
      {"two entries, no phone",
       46,
       {{kRef1, 1, 11}, {kAmt1, 12, 23}, {kRef2, 24, 34}, {kAmt2, 35, 46}}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    const std::string value = Positions(r.Length);
    EXPECT_EQ(DescribeBillList(value), Items(value, r.Expected));
  }
}

// Rows that codes 11 and 152 answer alike.
struct KeyRow {
  const char* Name;
  const char* Type;
  const char* Processing;
  std::optional<std::string> Response;
  std::string Value;
  std::string Expected;
};

// Both decoders are run over these rows, so a case belongs here only if codes 11 and 152 give the
// same text.
std::vector<KeyRow> TwinRows() {
  const std::string list46 = Positions(46);
  const std::string list36 = Positions(36);
  const std::string located = Positions(50);  // two entries and a location code
  // An approved inquiry answer starts with its number of bills. A 2 puts the name at 2 + 2 * 23 =
  // 48, while a letter counts as no bills and leaves the name at 2.
  const std::string twoBills = With(Positions(100), 1, "2");
  const std::string noBill = With(Positions(60), 1, "A");
  const std::string nineBills = With(Positions(30), 1, "9");
  // The 50 characters are read as 13 + 23 + 14, so the second amount starts at 48 and is cut to
  // three characters. An approved payment response then adds 47 to 50 as location code, printing
  // those four characters a second time.
  const std::string located50 =
      Items(located,
            {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}, {kRef2, 37, 47}, {kAmt2, 48, 59}});
  auto inquiry = [&](int Length) {
    const std::string v = twoBills.substr(0, Length);
    std::string text = Items(v, {{"   Status   : [", 1, 1},
                                 {kRef1, 2, 12},
                                 {kAmt1, 13, 24},
                                 {kRef2, 25, 35},
                                 {kAmt2, 36, 47},
                                 {"   Nama     : [", 48, 77},
                                 {"   NPWP     : [", 78, 92}});
    // Starting at 93, the location code needs at least two characters to appear: 93 characters
    // leave it out, 94 show two of its four.
    if (Length >= 94) text += Items(v, {{"   Loc-Code : [", 93, 96}});
    return KeyRow{"inquiry answer", "0210", "380000", "00", v, text};
  };

  // The inquiry request's label is spelled Phonenum, so kPhone can't replace it. In a declined
  // inquiry the one-character value is a status and the longer one a phone number. An answer
  // without response code is read the same way, so 2abc isn't taken for two bills. With nine bills
  // announced in 30 characters, the missing entries are still printed, empty.
  std::vector<KeyRow> rows = {
      {"request: bill list", "0200", "180000", std::nullopt, list36,
       Items(list36, {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}})},
      {"inquiry request: phone", "0200", "380000", std::nullopt, list36,
       Items(list36, {{"   Phonenum : [", 1, 13}})},
      {"payment response with location code", "0210", "180000", "00", located,
       located50 + Items(located, {{"   Loc-Code : [", 47, 50}})},
      {"declined payment response: no location code", "0210", "180000", "05", located, located50},
      {"approved payment response without location code", "0210", "180000", "00", list46,
       Items(list46, {{kRef1, 1, 11}, {kAmt1, 12, 23}, {kRef2, 24, 34}, {kAmt2, 35, 46}})},
      inquiry(93),
      inquiry(94),
      inquiry(100),
      {"inquiry answer without bills", "0210", "380000", "00", noBill,
       Items(noBill, {{"   Status   : [", 1, 1},
                      {"   Nama     : [", 2, 31},
                      {"   NPWP     : [", 32, 46},
                      {"   Loc-Code : [", 47, 50}})},
      {"inquiry answer with more bills than the value holds", "0210", "380000", "00", nineBills,
       Items(nineBills, {{"   Status   : [", 1, 1}, {kRef1, 2, 12},
                         {kAmt1, 13, 24},           {kRef2, 25, 35},
                         {kAmt2, 36, 47},           {" BillRef[3] : [", 0, 0},
                         {" BillAmt[3] : [", 0, 0}, {" BillRef[4] : [", 0, 0},
                         {" BillAmt[4] : [", 0, 0}, {" BillRef[5] : [", 0, 0},
                         {" BillAmt[5] : [", 0, 0}, {" BillRef[6] : [", 0, 0},
                         {" BillAmt[6] : [", 0, 0}, {" BillRef[7] : [", 0, 0},
                         {" BillAmt[7] : [", 0, 0}, {" BillRef[8] : [", 0, 0},
                         {" BillAmt[8] : [", 0, 0}, {" BillRef[9] : [", 0, 0},
                         {" BillAmt[9] : [", 0, 0}, {"   Nama     : [", 0, 0},
                         {"   NPWP     : [", 0, 0}})},
      {"declined inquiry: one status character", "0210", "380000", "05", "1",
       "\r\n   Status   : [1]"},
      {"declined inquiry: the phone number", "0210", "380000", "05", "08123456789",
       "\r\n   PhoneNum : [08123456789]"},
      {"inquiry answer without response code", "0210", "380000", std::nullopt, "2abc",
       "\r\n   PhoneNum : [2abc]"},
      {"reversal: bill list", "0400", "180000", std::nullopt, list46,
       Items(list46, {{kRef1, 1, 11}, {kAmt1, 12, 23}, {kRef2, 24, 34}, {kAmt2, 35, 46}})},
      {"advice", "0220", "180000", "00", list46, ""},
      {"other processing code", "0200", "170000", std::nullopt, list46, ""},
      {"inquiry reversal", "0400", "380000", std::nullopt, list46, ""},
      {"inquiry reversal response", "0410", "380000", "00", list46, ""},
  };
  return rows;
}

TEST(DescribeBillList, Code11And152ByKey) {
  for (const KeyRow& r : TwinRows()) {
    SCOPED_TRACE(r.Name);
    // The rows made by inquiry share one name, so the size tells them apart in a failure message.
    SCOPED_TRACE(r.Value.size());
    EXPECT_EQ(Decode(DescribePrivateData11, r.Type, r.Processing, r.Response, r.Value), r.Expected);
    EXPECT_EQ(Decode(DescribePrivateData152, r.Type, r.Processing, r.Response, r.Value),
              r.Expected);
  }
}

TEST(DescribeBillList, NoProcessingCodeIsNoLayout) {
  const auto message = MakeMessage("0200", {{48, Positions(36)}});
  EXPECT_EQ(DescribePrivateData11(*message), "");
  EXPECT_EQ(DescribePrivateData152(*message), "");
}

// The reversal response is where the twins differ: code 11 reads the location and response
// codes after a list of 6 extra characters, code 152 cuts a location code off the list.
TEST(DescribeBillList, ReversalResponse) {
  const std::string v52 = Positions(52);  // two entries and six more characters
  const std::string v50 = Positions(50);  // two entries and four more characters
  const std::string list52 = Items(
      v52, {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}, {kRef2, 37, 47}, {kAmt2, 48, 59}});
  const std::string list50 = Items(
      v50, {{kPhone, 1, 13}, {kRef1, 14, 24}, {kAmt1, 25, 36}, {kRef2, 37, 47}, {kAmt2, 48, 59}});
  // Once the last four characters are cut off, 46 remain, exactly two entries, so no phone is read
  // and the fields start 13 positions earlier than in list50.
  const std::string first46 =
      Items(v50, {{kRef1, 1, 11}, {kAmt1, 12, 23}, {kRef2, 24, 34}, {kAmt2, 35, 46}});
  struct Row {
    const char* Name;
    Decoder Describe;
    std::optional<std::string> Response;
    std::string Value;
    std::string Expected;
  };
  // Code 11 keeps the whole list and prints positions 47 to 52 again as two codes, but only for
  // the longer value. Code 152 shortens the list first, and only for the 50-character value. The
  // declined rows and the one without response code show the plain list.
  const std::vector<Row> kRows = {
      {"11, six trailing", DescribePrivateData11, "00", v52,
       list52 + Items(v52, {{"   Loc-Code : [", 47, 50}, {"   RespCode : [", 51, 52}})},
      {"152, six trailing", DescribePrivateData152, "00", v52, list52},
      {"11, four trailing", DescribePrivateData11, "00", v50, list50},
      {"152, four trailing", DescribePrivateData152, "00", v50,
       first46 + Items(v50, {{"   Loc-Code : [", 47, 50}})},
      {"11, declined", DescribePrivateData11, "05", v52, list52},
      {"152, declined", DescribePrivateData152, "05", v50, list50},
      {"152, no response code", DescribePrivateData152, std::nullopt, v50, list50},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Decode(r.Describe, "0410", "180000", r.Response, r.Value), r.Expected);
  }
}

}  // namespace
