/*
 * Checks the texts that DescribePrivateData122 and DescribePrivateData132 build from field 48 for
 * payments, inquiries and reversals. Tests fill tables of Row and hand them to Check, which builds
 * the message, runs the decoder and compares its text with the one Items makes from the same
 * value. Many layouts come in two variants, because a phone starting with 0 is 13 characters wide
 * and one starting with 6 is 14, which moves the fields behind it by one.
 */
#include "formats/describe/UDescribeCustomerBill.h"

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

struct Row {
  const char* Name;
  const char* Type;
  const char* Processing;
  std::optional<std::string> Response;
  std::string Value;
  std::vector<Item> Expected;  // no item: the empty text
};

// Expected positions are applied to the row's own value, so a row states where fields lie and not
// what they contain. Field 39 is set only when the row has a response code; leaving it out is a
// case of its own.
void Check(Decoder Describe, const std::vector<Row>& Rows) {
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.Name);
    const auto message =
        r.Response ? MakeMessage(r.Type, {{3, r.Processing}, {39, *r.Response}, {48, r.Value}})
                   : MakeMessage(r.Type, {{3, r.Processing}, {48, r.Value}});
    EXPECT_EQ(Describe(*message), Items(r.Value, r.Expected));
  }
}

// A value of Length characters that begins with First.
std::string From(const char* First, int Length) {
  return With(Positions(Length), 1, First);
}

// The padding and the colon without a blank before it are part of the expected output. Code 132
// formats its labels differently, so its test defines its own set.
constexpr std::string_view kMsisdn = "      MSISDN: [";
constexpr std::string_view kNumber = "  Nomor PLGN: [";
constexpr std::string_view kName = "   Nama PLGN: [";
constexpr std::string_view kBill = "     Tagihan: [";
constexpr std::string_view kCheque = "      Cheque: [";
constexpr std::string_view kDue = "     DueDate: [";
constexpr std::string_view kAppv = "    AppvCode: [";
constexpr std::string_view kReason = "   RevReason: [";

TEST(DescribeCustomerBill, Code122PaymentsMoveWithThePhoneWidth) {
  // After the phone come widths of 16, 30, 12 and 20. With a 13-character phone they end at 91 and
  // with a 14-character phone at 92, so an approval code starts at 92 or 93.
  const std::vector<Item> payment0 = {
      {kMsisdn, 1, 13}, {kNumber, 14, 29}, {kName, 30, 59}, {kBill, 60, 71}, {kCheque, 72, 91}};
  const std::vector<Item> payment6 = {
      {kMsisdn, 1, 14}, {kNumber, 15, 30}, {kName, 31, 60}, {kBill, 61, 72}, {kCheque, 73, 92}};
  // The vector is taken by value, so payment0 and payment6 stay unchanged for the rows that expect
  // no approval code. Inside the lambda, Items is the parameter and hides the function of that
  // name.
  auto approved = [](std::vector<Item> Items, Item Code) {
    Items.push_back(Code);
    return Items;
  };
  // The approval code needs a 0210 with response code 00; a declined answer and one without field
  // 39 show the same fields as the request. An empty value still prints the five labels, whereas
  // an advice has no layout and gives no text at all.
  Check(DescribePrivateData122,
        {
            {"payment from 0", "0200", "180000", std::nullopt, From("0", 100), payment0},
            {"payment from 6", "0200", "180000", std::nullopt, From("6", 100), payment6},
            {"payment 50 from 6", "0200", "500000", std::nullopt, From("6", 100), payment6},
            {"inquiry from 0", "0200", "380000", std::nullopt, From("0", 100), {{kMsisdn, 1, 13}}},
            {"inquiry from 6", "0200", "380000", std::nullopt, From("6", 100), {{kMsisdn, 1, 14}}},
            {"approved payment from 0", "0210", "180000", "00", From("0", 100),
             approved(payment0, {kAppv, 92, 97})},
            {"declined payment from 0", "0210", "180000", "05", From("0", 100), payment0},
            {"approved payment 50 from 6", "0210", "500000", "00", From("6", 100),
             approved(payment6, {kAppv, 93, 98})},
            {"payment answer without response code", "0210", "500000", std::nullopt, From("6", 100),
             payment6},
            {"advice", "0220", "180000", "00", From("0", 100), {}},
            {"empty value",
             "0200",
             "180000",
             std::nullopt,
             "",
             {{kMsisdn, 0, 0}, {kNumber, 0, 0}, {kName, 0, 0}, {kBill, 0, 0}, {kCheque, 0, 0}}},
        });
}

TEST(DescribeCustomerBill, Code122InquiryAnswerShowsApprovalCodeOnlyWhenThere) {
  const std::vector<Item> answer0 = {
      {kMsisdn, 1, 13}, {kNumber, 14, 29}, {kName, 30, 59}, {kBill, 60, 71}, {kDue, 72, 79}};
  const std::vector<Item> answer6 = {
      {kMsisdn, 1, 14}, {kNumber, 15, 30}, {kName, 31, 60}, {kBill, 61, 72}, {kDue, 73, 80}};
  auto with = [](std::vector<Item> Items, Item Code) {
    Items.push_back(Code);
    return Items;
  };
  // The approval code appears as soon as its first character exists, and that point moves with the
  // phone: 80 characters are enough after a 0, but after a 6 it takes 81. At 80 the single
  // character is shown, although the field is six wide. A declined answer is reduced to the phone,
  // whatever else the value holds.
  Check(DescribePrivateData122,
        {
            {"from 0, 79", "0210", "380000", "00", From("0", 79), answer0},
            {"from 0, 80", "0210", "380000", "00", From("0", 80), with(answer0, {kAppv, 80, 85})},
            {"from 0, 90", "0210", "380000", "00", From("0", 90), with(answer0, {kAppv, 80, 85})},
            {"from 6, 80", "0210", "380000", "00", From("6", 80), answer6},
            {"from 6, 81", "0210", "380000", "00", From("6", 81), with(answer6, {kAppv, 81, 86})},
            {"declined from 0", "0210", "380000", "05", From("0", 90), {{kMsisdn, 1, 13}}},
            {"declined from 6", "0210", "380000", "51", From("6", 90), {{kMsisdn, 1, 14}}},
        });
}

TEST(DescribeCustomerBill, Code122Reversals) {
  // For processing code 18 the phone width shifts the amount and the reason, and an approved 0410
  // adds the approval code right after the reason, at 29 or 30. Processing code 50 has neither of
  // these last two fields, even when the response is approved. An inquiry has no reversal layout.
  Check(DescribePrivateData122,
        {
            {"reversal from 0",
             "0400",
             "180000",
             std::nullopt,
             From("0", 40),
             {{kMsisdn, 1, 13}, {kBill, 14, 25}, {kReason, 26, 28}}},
            {"approved reversal from 0",
             "0410",
             "180000",
             "00",
             From("0", 40),
             {{kMsisdn, 1, 13}, {kBill, 14, 25}, {kReason, 26, 28}, {kAppv, 29, 34}}},
            {"approved reversal from 6",
             "0410",
             "180000",
             "00",
             From("6", 40),
             {{kMsisdn, 1, 14}, {kBill, 15, 26}, {kReason, 27, 29}, {kAppv, 30, 35}}},
            {"declined reversal from 0",
             "0410",
             "180000",
             "05",
             From("0", 40),
             {{kMsisdn, 1, 13}, {kBill, 14, 25}, {kReason, 26, 28}}},
            // Payment reversals never move with the first character.
            {"payment reversal from 0",
             "0420",
             "500000",
             std::nullopt,
             From("0", 40),
             {{kMsisdn, 1, 14}, {kBill, 15, 26}}},
            {"payment reversal from 6",
             "0420",
             "500000",
             std::nullopt,
             From("6", 40),
             {{kMsisdn, 1, 14}, {kBill, 15, 26}}},
            {"payment reversal response from 6",
             "0430",
             "500000",
             "00",
             From("6", 40),
             {{kMsisdn, 1, 14}, {kBill, 15, 26}}},
            {"reversal of an inquiry", "0400", "380000", std::nullopt, From("0", 40), {}},
        });
}

TEST(DescribeCustomerBill, Code132ByKey) {
  constexpr std::string_view kPhone = "   Phonenum : [";
  constexpr std::string_view kRef = "   BillRef  : [";
  constexpr std::string_view kAmount = "   Amount   : [";
  constexpr std::string_view kRegion = "   Region   : [";
  // The fields after the phone are 11, 12 and 2 wide. The values used have 80 characters, so what
  // follows the region must not show up.
  const std::vector<Item> bill0 = {
      {kPhone, 1, 13}, {kRef, 14, 24}, {kAmount, 25, 36}, {kRegion, 37, 38}};
  const std::vector<Item> bill6 = {
      {kPhone, 1, 14}, {kRef, 15, 25}, {kAmount, 26, 37}, {kRegion, 38, 39}};
  std::vector<Row> rows;
  // Requests, responses and reversals for processing code 18 share one layout, so the type doubles
  // as the row's name.
  for (const char* type : {"0200", "0210", "0400", "0410"}) {
    rows.push_back({type, type, "180000", "00", From("0", 80), bill0});
    rows.push_back({type, type, "180000", "00", From("6", 80), bill6});
  }
  // An approved inquiry inserts a 30-character name before the amount, which moves from 25 to 55
  // after a 0. Declined, or without a response code, the answer is shown whole up to kEnd under
  // the phone label, with no 13 or 14 character limit. Unlike code 122, code 132 has no layout for
  // 0420. A four-character value fills part of the phone and leaves the other labels empty.
  const std::vector<Row> more = {
      {"inquiry from 0", "0200", "380000", std::nullopt, From("0", 80), {{kPhone, 1, 13}}},
      {"inquiry from 6", "0200", "380000", std::nullopt, From("6", 80), {{kPhone, 1, 14}}},
      {"approved inquiry from 0",
       "0210",
       "380000",
       "00",
       From("0", 80),
       {{kPhone, 1, 13},
        {kRef, 14, 24},
        {"   Nama     : [", 25, 54},
        {kAmount, 55, 66},
        {kRegion, 67, 68}}},
      {"approved inquiry from 6",
       "0210",
       "380000",
       "00",
       From("6", 80),
       {{kPhone, 1, 14},
        {kRef, 15, 25},
        {"   Nama     : [", 26, 55},
        {kAmount, 56, 67},
        {kRegion, 68, 69}}},
      {"declined inquiry shows the whole value",
       "0210",
       "380000",
       "05",
       From("6", 80),
       {{kPhone, 1, kEnd}}},
      {"inquiry answer without response code",
       "0210",
       "380000",
       std::nullopt,
       From("0", 20),
       {{kPhone, 1, kEnd}}},
      {"reversal of an inquiry", "0400", "380000", std::nullopt, From("0", 80), {}},
      {"payment reversal", "0420", "500000", std::nullopt, From("0", 80), {}},
      {"short value",
       "0200",
       "180000",
       std::nullopt,
       "6812",
       {{kPhone, 1, 4}, {kRef, 0, 0}, {kAmount, 0, 0}, {kRegion, 0, 0}}},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  Check(DescribePrivateData132, rows);
}

}  // namespace
