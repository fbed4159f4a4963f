#include "formats/describe/UDescribePhoneAmount.h"

#include <gtest/gtest.h>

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

// One case for Check. Ranges in Expected are 1-based and inclusive, and 0, 0 marks an item that is
// still written although the value ends before it.
struct Row {
  const char* Name;
  Decoder Describe;
  const char* Type;
  const char* Processing;
  std::string Value;
  std::vector<Item> Expected;  // no item: the empty text
};

// Bit 63 is not set, so a row tests the decoder it names and not the choice between decoders. The
// trace names the failing row, as a failed EXPECT does not stop the loop.
void Check(const std::vector<Row>& Rows) {
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.Name);
    const auto message = MakeMessage(r.Type, {{3, r.Processing}, {48, r.Value}});
    EXPECT_EQ(r.Describe(*message), Items(r.Value, r.Expected));
  }
}

// The comparison is exact, so the leading blanks that line up the colons are part of the expected
// text.
constexpr std::string_view kPhone = "   PhoneNum : [";
constexpr std::string_view kAmount = "     Amount : [";
constexpr std::string_view kMrp = "        MRP : [";
constexpr std::string_view kWindow = "     Window : [";
constexpr std::string_view kSerial = "   V-Serial : [";
constexpr std::string_view kRest = "        ??? : [";

TEST(DescribePhoneAmount, Code121ByKey) {
  // Position 14 holds the number of MRPs in an inquiry response; Positions alone puts the letter D
  // there, which counts as no entries. An entry takes 18 characters, 2 for the code and 16 for the
  // name, so two entries fill 15..50 and the rest starts at 15 + 2 * 18 = 51. With a count of 0
  // the rest starts at 15.
  const std::string mrp2 = With(Positions(60), 14, "2");
  const std::string mrp0 = With(Positions(20), 14, "0");
  Check({
      {"purchase",
       DescribePrivateData121,
       "0200",
       "180000",
       Positions(27),
       {{kPhone, 1, 13}, {kAmount, 14, 25}, {kMrp, 26, 27}}},
      {"purchase with one more character",
       DescribePrivateData121,
       "0200",
       "180000",
       Positions(28),
       {{kPhone, 1, 13}, {kAmount, 14, 25}, {kMrp, 26, 27}, {kRest, 28, 28}}},
      {"reversal",
       DescribePrivateData121,
       "0400",
       "180000",
       Positions(30),
       {{kPhone, 1, 13}, {kAmount, 14, 25}, {kMrp, 26, 27}, {kRest, 28, 30}}},
      {"reversal response keeps the short layout",
       DescribePrivateData121,
       "0410",
       "180000",
       Positions(60),
       {{kPhone, 1, 13}, {kAmount, 14, 25}, {kMrp, 26, 27}, {kRest, 28, 60}}},
      {"inquiry", DescribePrivateData121, "0200", "380000", Positions(13), {{kPhone, 1, 13}}},
      {"inquiry with one more character",
       DescribePrivateData121,
       "0200",
       "380000",
       Positions(14),
       {{kPhone, 1, 13}, {kRest, 14, 14}}},
      {"purchase response",
       DescribePrivateData121,
       "0210",
       "180000",
       Positions(60),
       {{kPhone, 1, 13},
        {kAmount, 14, 25},
        {kWindow, 26, 33},
        {kSerial, 34, 49},
        {kMrp, 50, 51},
        {kRest, 52, 60}}},
      {"purchase response cut short",
       DescribePrivateData121,
       "0210",
       "180000",
       Positions(30),
       {{kPhone, 1, 13}, {kAmount, 14, 25}, {kWindow, 26, 30}, {kSerial, 0, 0}, {kMrp, 0, 0}}},
      {"inquiry response with two MRPs",
       DescribePrivateData121,
       "0210",
       "380000",
       mrp2,
       {{kPhone, 1, 13},
        {"      Count : [", 14, 14},
        {"MRP-code[1] : [", 15, 16},
        {"MRP-name[1] : [", 17, 32},
        {"MRP-code[2] : [", 33, 34},
        {"MRP-name[2] : [", 35, 50},
        {kRest, 51, 60}}},
      {"inquiry response without MRP",
       DescribePrivateData121,
       "0210",
       "380000",
       mrp0,
       {{kPhone, 1, 13}, {"      Count : [", 14, 14}, {kRest, 15, 20}}},
      {"inquiry response with a letter for the count",
       DescribePrivateData121,
       "0210",
       "380000",
       Positions(14),
       {{kPhone, 1, 13}, {"      Count : [", 14, 14}}},
      {"advice", DescribePrivateData121, "0220", "180000", Positions(30), {}},
      {"code 66 keys", DescribePrivateData121, "0200", "570000", Positions(30), {}},
  });
}

// Here the phone takes 14 characters and the amount 8, against 13 and 12 under code 121, so the
// MRP sits at 23..24. The purchase response has window and serial in its place and ends at 44. The
// last row uses a processing code that belongs to code 121 and expects nothing.
TEST(DescribePhoneAmount, Code66ByKey) {
  Check({
      {"purchase",
       DescribePrivateData66,
       "0200",
       "570000",
       Positions(30),
       {{kPhone, 1, 14}, {kAmount, 15, 22}, {kMrp, 23, 24}, {kRest, 25, 30}}},
      {"reversal",
       DescribePrivateData66,
       "0400",
       "570000",
       Positions(24),
       {{kPhone, 1, 14}, {kAmount, 15, 22}, {kMrp, 23, 24}}},
      {"reversal response",
       DescribePrivateData66,
       "0410",
       "570000",
       Positions(25),
       {{kPhone, 1, 14}, {kAmount, 15, 22}, {kMrp, 23, 24}, {kRest, 25, 25}}},
      {"purchase response has no MRP",
       DescribePrivateData66,
       "0210",
       "570000",
       Positions(44),
       {{kPhone, 1, 14}, {kAmount, 15, 22}, {kWindow, 23, 30}, {kSerial, 31, 44}}},
      {"purchase response with more",
       DescribePrivateData66,
       "0210",
       "570000",
       Positions(50),
       {{kPhone, 1, 14}, {kAmount, 15, 22}, {kWindow, 23, 30}, {kSerial, 31, 44}, {kRest, 45, 50}}},
      {"code 121 keys", DescribePrivateData66, "0200", "180000", Positions(30), {}},
  });
}

TEST(DescribePhoneAmount, Codes151And141ByMessageType) {
  constexpr std::string_view kPhonenum = "   Phonenum : [";
  constexpr std::string_view kAmountLeft = "   Amount   : [";
  const std::string v = Positions(60);
  const std::vector<Item> request = {{kPhonenum, 1, 13}, {kAmountLeft, 14, 25}};
  std::vector<Row> rows;
  // Both decoders share the two-item layout for 0200, 0400 and 0410 and give nothing for the other
  // three types. The type doubles as the row name, so a failure trace does not tell 151 from 141.
  for (Decoder d : {DescribePrivateData151, DescribePrivateData141}) {
    for (const char* type : {"0200", "0400", "0410"})
      rows.push_back({type, d, type, "180000", v, request});
    for (const char* type : {"0220", "0420", "0800"})
      rows.push_back({type, d, type, "180000", v, {}});
  }
  // Only 0210 sets the two codes apart: 151 shows 26..49 as one filler of 24 characters, where 141
  // splits the same span into 8 of filler and 16 of V-ref.
  rows.push_back({"151 response",
                  DescribePrivateData151,
                  "0210",
                  "180000",
                  v,
                  {{kPhonenum, 1, 13}, {kAmountLeft, 14, 25}, {"   Filler   : [", 26, 49}}});
  rows.push_back({"141 response",
                  DescribePrivateData141,
                  "0210",
                  "180000",
                  v,
                  {{kPhonenum, 1, 13},
                   {kAmountLeft, 14, 25},
                   {"   Filler   : [", 26, 33},
                   {"   V-ref    : [", 34, 49}}});
  // Twenty characters end inside the amount, 14..20, and the two items after it are written empty.
  rows.push_back({"141 response cut short",
                  DescribePrivateData141,
                  "0210",
                  "180000",
                  Positions(20),
                  {{kPhonenum, 1, 13},
                   {kAmountLeft, 14, 20},
                   {"   Filler   : [", 0, 0},
                   {"   V-ref    : [", 0, 0}}});
  Check(rows);
}

}  // namespace
