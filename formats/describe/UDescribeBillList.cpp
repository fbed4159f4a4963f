// Bill payments carry their bills as entries of 23 characters (an 11-character reference, a
// 12-character amount), after a 13-character phone number when there is one: a list whose
// length is not a multiple of 23 has it. Responses append a location code (and reversal
// responses a response code) after the list. The bill list is still read over the whole value,
// so those trailing characters show twice, inside the list and in the items after it; code 152
// differs from code 11 only in the reversal response, where it cuts the location code off the
// list first.
//
// The answer to an inquiry is not a bill list: its first character is both a status and the
// number of bills, and the holder's name and tax number (NPWP) follow the bills.

#include "formats/describe/UDescribeBillList.h"

#include <algorithm>
#include <array>
#include <span>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;
using describe::Writer;

constexpr int kBillWidth = 23;
constexpr Field kListPhone{"\r\n   PhoneNum : [", 1, 13};
constexpr int kBillsAfterPhone = 14;
constexpr std::array kBill = {
    Field{"\r\n BillRef[", 1, 11},
    Field{"\r\n BillAmt[", 12, 12},
};

// Fields at the end of the value, placed by its length: Put(F, length) cuts C(length + Pos, w).
constexpr Field kTrailingLocCode{"\r\n   Loc-Code : [", -3, 4};
constexpr std::array kTrailingLocAndRespCode = {
    Field{"\r\n   Loc-Code : [", -5, 4},
    Field{"\r\n   RespCode : [", -1, 2},
};

constexpr Field kPhonenum{"   Phonenum : [", 1, 13};

// Inquiry answer. The holder's fields are placed from q, the position after the last bill.
constexpr Field kStatus{"\r\n   Status   : [", 1, 1};
constexpr int kFirstInquiryBill = 2;
constexpr std::array kHolder = {
    Field{"\r\n   Nama     : [", 0, 30},
    Field{"\r\n   NPWP     : [", 30, 15},
};
constexpr Field kHolderLocCode{"\r\n   Loc-Code : [", 45, 4};
// A declined inquiry echoes what was asked: one status character, or the phone number.
constexpr std::string_view kEchoedStatus = "\r\n   Status   : [";
constexpr std::string_view kEchoedPhone = "\r\n   PhoneNum : [";

// What each key writes; Approved tells whether bit 39 is exactly "00".
using Items = void (*)(Writer& Out, bool Approved);

void BillList(Writer& Out, bool /*Approved*/) {
  Out.Text(DescribeBillList(Out.Value()));
}

void Phone(Writer& Out, bool /*Approved*/) {
  Out.Text("\r\n").Put(kPhonenum);
}

void BillListAndLocCode(Writer& Out, bool Approved) {
  BillList(Out, Approved);
  if (Approved && Out.Length() % kBillWidth == 4) Out.Put(kTrailingLocCode, Out.Length());
}

void BillListAndLocAndRespCode(Writer& Out, bool Approved) {
  BillList(Out, Approved);
  if (Approved && Out.Length() % kBillWidth == 6) Out.Put(kTrailingLocAndRespCode, Out.Length());
}

void BillListBeforeLocCode(Writer& Out, bool Approved) {
  if (!Approved || Out.Length() % kBillWidth != 4) return BillList(Out, Approved);
  Out.Text(DescribeBillList(describe::Cut(Out.Value(), 1, Out.Length() - 4)));
  Out.Put(kTrailingLocCode, Out.Length());
}

void InquiryAnswer(Writer& Out, bool Approved) {
  if (!Approved) {
    Out.Item(Out.Length() == 1 ? kEchoedStatus : kEchoedPhone, Out.Value());
    return;
  }
  Out.Put(kStatus);
  const int bills = describe::ToInt(describe::Cut(Out.Value(), kStatus.Pos, kStatus.Width));
  const int q = describe::PutEntries(Out, kBill, kBillWidth, kFirstInquiryBill, bills);
  Out.Put(kHolder, q);
  // The location code is shown only when at least two of its characters are there.
  if (Out.Length() > q + kHolderLocCode.Pos) Out.Put(kHolderLocCode, q);
}

struct Layout {
  int Key;  // message-type number * 100 + processing code
  Items Write;
};

constexpr std::array<Layout, 6> kLayouts11 = {{
    {20018, BillList},
    {20038, Phone},
    {21018, BillListAndLocCode},
    {21038, InquiryAnswer},
    {40018, BillList},
    {41018, BillListAndLocAndRespCode},
}};

constexpr std::array<Layout, 6> kLayouts152 = {{
    {20018, BillList},
    {20038, Phone},
    {21018, BillListAndLocCode},
    {21038, InquiryAnswer},
    {40018, BillList},
    {41018, BillListBeforeLocCode},
}};

std::string Describe(const TAFormatISO8583& Message, std::span<const Layout> Layouts) {
  const auto layout = std::ranges::find(Layouts, describe::CombinedKey(Message), &Layout::Key);
  if (layout == Layouts.end()) return {};
  Writer out(Message.GetBit(48));
  layout->Write(out, describe::ResponseApproved(Message));
  return out.Take();
}

}  // namespace

std::string DescribeBillList(std::string_view Text) {
  Writer out(Text);
  int first = 1;
  if (out.Length() % kBillWidth != 0) {
    out.Put(kListPhone);
    first = kBillsAfterPhone;
  }
  // An entry begins wherever at least two characters are left; a last entry cut short shows
  // what there is of it.
  const int bills = out.Length() > first ? (out.Length() - first - 1) / kBillWidth + 1 : 0;
  describe::PutEntries(out, kBill, kBillWidth, first, bills);
  return out.Take();
}

std::string DescribePrivateData11(const TAFormatISO8583& Message) {
  return Describe(Message, kLayouts11);
}

std::string DescribePrivateData152(const TAFormatISO8583& Message) {
  return Describe(Message, kLayouts152);
}
