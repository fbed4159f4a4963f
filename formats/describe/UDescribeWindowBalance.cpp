// Purchases whose private data opens with a 13-character phone number and a 12-character
// amount. Only the approved-or-declined response (0210) carries more: the window and voucher
// reference of code 131, the expiry and balance of code 161. Unlike the bill decoders, the
// phone number here never changes width with its first character.

#include "formats/describe/UDescribeWindowBalance.h"

#include <array>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;
using describe::KeyedLayout;

constexpr std::string_view kNext = "]\r\n";

constexpr std::array kPhoneAmount = {
    Field{"   Phonenum : [", 1, 13, kNext},
    Field{"   Amount   : [", 14, 12},
};

constexpr std::array kWindowVoucher = {
    Field{"   Phonenum : [", 1, 13, kNext},
    Field{"   Amount   : [", 14, 12, kNext},
    Field{"   Window   : [", 26, 8, kNext},
    Field{"   V-ref    : [", 34, 16},
};

constexpr std::array kExpiryBalance = {
    Field{"   Phonenum : [", 1, 13, kNext},
    Field{"   Amount   : [", 14, 12, kNext},
    Field{"   Expired  : [", 26, 8, kNext},
    Field{"   Balance  : [", 34, 12},
};

// By message-type number.
constexpr std::array<KeyedLayout, 4> kLayouts131 = {{
    {200, kPhoneAmount},
    {400, kPhoneAmount},
    {410, kPhoneAmount},
    {210, kWindowVoucher},
}};

constexpr std::array<KeyedLayout, 4> kLayouts161 = {{
    {200, kPhoneAmount},
    {400, kPhoneAmount},
    {410, kPhoneAmount},
    {210, kExpiryBalance},
}};

std::string Describe(const TAFormatISO8583& Message, std::span<const KeyedLayout> Layouts) {
  return describe::LayoutText(Message.GetBit(48),
                              describe::FindLayout(Layouts, describe::MessageTypeNumber(Message)));
}

}  // namespace

std::string DescribePrivateData131(const TAFormatISO8583& Message) {
  return Describe(Message, kLayouts131);
}

std::string DescribePrivateData161(const TAFormatISO8583& Message) {
  return Describe(Message, kLayouts161);
}
