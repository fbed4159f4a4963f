// Bills that name a customer. Both decoders lead with a phone number whose width follows its
// first character (13 after a "0", else 14) and move every later field with it, so the tables
// give the positions of a value that begins with "0" and mark the phone field; the writer
// applies the width. Code 122 is also what a dialect-4 peer sends without a code, and its
// payment reversals (42050, 43050) always carry a 14-character MSISDN.
//
// Approved responses (bit 39 exactly "00") carry more than the request: the approval code, or
// for an inquiry the whole answer. A declined inquiry under code 132 echoes the request, shown
// whole as the phone number.

#include "formats/describe/UDescribeCustomerBill.h"

#include <array>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;
using describe::FieldKind;
using describe::ResponseLayout;

// Code 122 (and dialect 4): every label carries its own line break.
constexpr Field kMsisdn{"\r\n      MSISDN: [", 1, 13, "]", FieldKind::Phone};
constexpr Field kCustomerNumber{"\r\n  Nomor PLGN: [", 14, 16};
constexpr Field kCustomerName{"\r\n   Nama PLGN: [", 30, 30};
constexpr std::string_view kBill = "\r\n     Tagihan: [";
constexpr std::string_view kApprovalCode = "\r\n    AppvCode: [";

constexpr std::array kPayment = {
    kMsisdn,
    kCustomerNumber,
    kCustomerName,
    Field{kBill, 60, 12},
    Field{"\r\n      Cheque: [", 72, 20},
};
constexpr std::array kPaymentApproved = {
    kMsisdn,
    kCustomerNumber,
    kCustomerName,
    Field{kBill, 60, 12},
    Field{"\r\n      Cheque: [", 72, 20},
    Field{kApprovalCode, 92, 6},
};
constexpr std::array kMsisdnOnly = {kMsisdn};
constexpr std::array kInquiryApproved = {
    kMsisdn,
    kCustomerNumber,
    kCustomerName,
    Field{kBill, 60, 12},
    Field{"\r\n     DueDate: [", 72, 8},
    Field{kApprovalCode, 80, 6, "]", FieldKind::IfReached},
};
constexpr Field kRevReason{"\r\n   RevReason: [", 26, 3};
constexpr std::array kReversal = {kMsisdn, Field{kBill, 14, 12}, kRevReason};
constexpr std::array kReversalApproved = {
    kMsisdn,
    Field{kBill, 14, 12},
    kRevReason,
    Field{kApprovalCode, 29, 6},
};
constexpr std::array kPaymentReversal = {
    Field{"\r\n      MSISDN: [", 1, 14},
    Field{kBill, 15, 12},
};

// Key: message-type number * 100 + processing code; without response 00, with it.
constexpr std::array<ResponseLayout, 10> kLayouts122 = {{
    {20018, kPayment, kPayment},
    {20038, kMsisdnOnly, kMsisdnOnly},
    {20050, kPayment, kPayment},
    {21018, kPayment, kPaymentApproved},
    {21038, kMsisdnOnly, kInquiryApproved},
    {21050, kPayment, kPaymentApproved},
    {40018, kReversal, kReversal},
    {41018, kReversal, kReversalApproved},
    {42050, kPaymentReversal, kPaymentReversal},
    {43050, kPaymentReversal, kPaymentReversal},
}};

// Codes 132 and 142: the first item follows a separate line break.
constexpr std::string_view kNext = "]\r\n";
constexpr std::string_view kPhonenum = "   Phonenum : [";

constexpr std::array kBillRegion = {
    Field{kPhonenum, 1, 13, kNext, FieldKind::Phone},
    Field{"   BillRef  : [", 14, 11, kNext},
    Field{"   Amount   : [", 25, 12, kNext},
    Field{"   Region   : [", 37, 2},
};
constexpr std::array kPhoneOnly = {Field{kPhonenum, 1, 13, "]", FieldKind::Phone}};
constexpr std::array kBillInquiryApproved = {
    Field{kPhonenum, 1, 13, kNext, FieldKind::Phone},
    Field{"   BillRef  : [", 14, 11, kNext},
    Field{"   Nama     : [", 25, 30, kNext},
    Field{"   Amount   : [", 55, 12, kNext},
    Field{"   Region   : [", 67, 2},
};
constexpr std::array kWholeValue = {Field{kPhonenum, 1, describe::kToEnd}};

constexpr std::array<ResponseLayout, 6> kLayouts132 = {{
    {20018, kBillRegion, kBillRegion},
    {20038, kPhoneOnly, kPhoneOnly},
    {21018, kBillRegion, kBillRegion},
    {21038, kWholeValue, kBillInquiryApproved},
    {40018, kBillRegion, kBillRegion},
    {41018, kBillRegion, kBillRegion},
}};

std::span<const Field> Choose(const TAFormatISO8583& Message,
                              std::span<const ResponseLayout> Layouts) {
  return describe::FindLayout(Layouts, describe::CombinedKey(Message),
                              describe::ResponseApproved(Message));
}

}  // namespace

std::string DescribePrivateData122(const TAFormatISO8583& Message) {
  return describe::Writer(Message.GetBit(48)).Put(Choose(Message, kLayouts122)).Take();
}

std::string DescribePrivateData132(const TAFormatISO8583& Message) {
  return describe::LayoutText(Message.GetBit(48), Choose(Message, kLayouts132));
}
