// Requests and reversals carry only the user identifier; responses carry the name and address
// of one party, or of the issuer and the destination under processing codes 40 and 48. The
// two-character "baris cetak" (printed line) travels only with processing codes 01, 21 and 40.
// Reversal responses (0410) and the reversal of processing code 39 carry nothing to show.

#include "formats/describe/UDescribeNameAddress.h"

#include <array>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;
using describe::KeyedLayout;

constexpr std::string_view kNext = "]\r\n";

constexpr std::array kUserId = {
    Field{"   user_id  : [", 1, 6},
};

constexpr std::array kNameAddressLine = {
    Field{"       nama : [", 1, 20, kNext},
    Field{"     alamat : [", 21, 40, kNext},
    Field{"baris cetak : [", 61, 2},
};

constexpr std::array kNameAddress = {
    Field{"       nama : [", 1, 20, kNext},
    Field{"     alamat : [", 21, 40},
};

constexpr std::array kTwoPartiesLine = {
    Field{"   iss nama : [", 1, 20, kNext},  Field{" iss alamat : [", 21, 40, kNext},
    Field{"   dst nama : [", 61, 20, kNext}, Field{" dst alamat : [", 81, 40, kNext},
    Field{"baris cetak : [", 121, 2},
};

constexpr std::array kTwoParties = {
    Field{"   iss nama : [", 1, 20, kNext},
    Field{" iss alamat : [", 21, 40, kNext},
    Field{"   dst nama : [", 61, 20, kNext},
    Field{" dst alamat : [", 81, 40},
};

// By combined key: message-type number * 100 + processing code.
constexpr std::array<KeyedLayout, 14> kLayouts = {{
    {20001, kUserId},
    {20021, kUserId},
    {20039, kUserId},
    {20040, kUserId},
    {20048, kUserId},
    {40001, kUserId},
    {40021, kUserId},
    {40040, kUserId},
    {40048, kUserId},
    {21001, kNameAddressLine},
    {21021, kNameAddressLine},
    {21039, kNameAddress},
    {21040, kTwoPartiesLine},
    {21048, kTwoParties},
}};

}  // namespace

std::string DescribePrivateData300(const TAFormatISO8583& Message) {
  return describe::LayoutText(Message.GetBit(48),
                              describe::FindLayout(kLayouts, describe::CombinedKey(Message)));
}
