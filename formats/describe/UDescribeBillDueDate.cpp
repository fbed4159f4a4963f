// Bill messages of code 162 share the layouts of code 132 and add the due date to the approved
// inquiry response. The leading phone number is 13 characters when the value begins with "0"
// and 14 otherwise; every later field moves with it, so those fields are given at their offset
// from the end of the phone number (w + Pos). A declined or unanswered inquiry response echoes
// the request as it came, and the whole value is shown as the phone number.

#include "formats/describe/UDescribeBillDueDate.h"

#include <algorithm>
#include <array>
#include <span>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;

constexpr std::string_view kNext = "]\r\n";
constexpr std::string_view kLast = "]";
constexpr std::string_view kPhonenum = "   Phonenum : [";
constexpr int kInquiryResponse = 21038;

constexpr std::array kBill = {
    Field{"   BillRef  : [", 1, 11, kNext},
    Field{"   Amount   : [", 12, 12, kNext},
    Field{"   Region   : [", 24, 2},
};

constexpr std::array kBillDueDate = {
    Field{"   BillRef  : [", 1, 11, kNext},
    Field{"   Nama     : [", 12, 30, kNext},
    Field{"   Amount   : [", 42, 12, kNext},
    Field{"   Region   : [", 54, 2, kNext},
    Field{"   DueDate  : [", 56, 8},
};

struct Layout {
  int Key;  // message-type number * 100 + processing code
  std::string_view PhoneClosing;
  std::span<const Field> AfterPhone;
};

constexpr std::array<Layout, 6> kLayouts = {{
    {20018, kNext, kBill},
    {21018, kNext, kBill},
    {40018, kNext, kBill},
    {41018, kNext, kBill},
    {20038, kLast, {}},
    {kInquiryResponse, kNext, kBillDueDate},  // with response 00 only
}};

}  // namespace

std::string DescribePrivateData162(const TAFormatISO8583& Message) {
  const std::string& value = Message.GetBit(48);
  const int w = describe::PhoneWidth(value);
  const int key = describe::CombinedKey(Message);
  const auto layout = std::ranges::find(kLayouts, key, &Layout::Key);
  if (layout == kLayouts.end()) return {};

  describe::Writer out(value);
  out.Text("\r\n");
  if (key == kInquiryResponse && !describe::ResponseApproved(Message))
    return out.Item(kPhonenum, value, kLast).Take();
  return out.Put(Field{kPhonenum, 1, w, layout->PhoneClosing}).Put(layout->AfterPhone, w).Take();
}
