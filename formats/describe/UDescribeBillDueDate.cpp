// Bill messages of code 162 share the layouts of code 132 and add the due date to the approved
// inquiry response. The leading phone number is 13 characters when the value begins with "0"
// and 14 otherwise, and every later field moves with it: the tables give the positions of a
// value that begins with "0" and mark the phone field, and the writer applies the width. A
// declined or unanswered inquiry echoes the request, shown whole as the phone number.

#include "formats/describe/UDescribeBillDueDate.h"

#include <array>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;
using describe::FieldKind;
using describe::ResponseLayout;

constexpr std::string_view kNext = "]\r\n";
constexpr std::string_view kPhonenum = "   Phonenum : [";

constexpr std::array kBill = {
    Field{kPhonenum, 1, 13, kNext, FieldKind::Phone},
    Field{"   BillRef  : [", 14, 11, kNext},
    Field{"   Amount   : [", 25, 12, kNext},
    Field{"   Region   : [", 37, 2},
};
constexpr std::array kPhoneOnly = {Field{kPhonenum, 1, 13, "]", FieldKind::Phone}};
constexpr std::array kBillDueDate = {
    Field{kPhonenum, 1, 13, kNext, FieldKind::Phone}, Field{"   BillRef  : [", 14, 11, kNext},
    Field{"   Nama     : [", 25, 30, kNext},          Field{"   Amount   : [", 55, 12, kNext},
    Field{"   Region   : [", 67, 2, kNext},           Field{"   DueDate  : [", 69, 8},
};
constexpr std::array kWholeValue = {Field{kPhonenum, 1, describe::kToEnd}};

// Key: message-type number * 100 + processing code; without response 00, with it.
constexpr std::array<ResponseLayout, 6> kLayouts = {{
    {20018, kBill, kBill},
    {20038, kPhoneOnly, kPhoneOnly},
    {21018, kBill, kBill},
    {21038, kWholeValue, kBillDueDate},
    {40018, kBill, kBill},
    {41018, kBill, kBill},
}};

}  // namespace

std::string DescribePrivateData162(const TAFormatISO8583& Message) {
  return describe::LayoutText(Message.GetBit(48),
                              describe::FindLayout(kLayouts, describe::CombinedKey(Message),
                                                   describe::ResponseApproved(Message)));
}
