// Prepaid purchases: bit 48 opens with a phone number and an amount. Codes 121 and 66 choose
// by message type and processing code and show whatever follows their fields as a remainder,
// so that nothing a peer appends goes unseen; code 121 answers a price inquiry with a list of
// MRP codes and names whose length the count character gives, and the remainder then begins
// after the list. Codes 151 and 141 choose by message type alone and only differ in the fields
// of the response.

#include "formats/describe/UDescribePhoneAmount.h"

#include <algorithm>
#include <array>
#include <span>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;
using describe::KeyedLayout;

// Codes 121 and 66: every label carries its own line break.
struct Layout {
  int Key;  // message-type number * 100 + processing code
  std::span<const Field> Fields;
  int RestFrom;          // the "???" item shows the value from here on
  bool MrpList = false;  // a counted MRP list begins at RestFrom and moves the rest after it
};

constexpr Field kPhone13{"\r\n   PhoneNum : [", 1, 13};
constexpr Field kAmount12{"\r\n     Amount : [", 14, 12};

constexpr std::array kPurchase121 = {
    kPhone13,
    kAmount12,
    Field{"\r\n        MRP : [", 26, 2},
};
constexpr std::array kInquiry121 = {kPhone13};
constexpr std::array kPurchaseResponse121 = {
    kPhone13,
    kAmount12,
    Field{"\r\n     Window : [", 26, 8},
    Field{"\r\n   V-Serial : [", 34, 16},
    Field{"\r\n        MRP : [", 50, 2},
};
constexpr Field kMrpCount{"\r\n      Count : [", 14, 1};
constexpr std::array kInquiryResponse121 = {kPhone13, kMrpCount};
constexpr int kMrpEntryWidth = 18;
constexpr std::array kMrpEntry = {
    Field{"\r\nMRP-code[", 1, 2},
    Field{"\r\nMRP-name[", 3, 16},
};

constexpr std::array<Layout, 6> kLayouts121 = {{
    {20018, kPurchase121, 28},
    {20038, kInquiry121, 14},
    {21018, kPurchaseResponse121, 52},
    {21038, kInquiryResponse121, 15, true},
    {40018, kPurchase121, 28},
    {41018, kPurchase121, 28},
}};

// Code 66: a 14-character phone number and an 8-character amount.
constexpr Field kPhone14{"\r\n   PhoneNum : [", 1, 14};
constexpr Field kAmount8{"\r\n     Amount : [", 15, 8};
constexpr std::array kPurchase66 = {
    kPhone14,
    kAmount8,
    Field{"\r\n        MRP : [", 23, 2},
};
constexpr std::array kPurchaseResponse66 = {
    kPhone14,
    kAmount8,
    Field{"\r\n     Window : [", 23, 8},
    Field{"\r\n   V-Serial : [", 31, 14},
};

constexpr std::array<Layout, 4> kLayouts66 = {{
    {20057, kPurchase66, 25},
    {21057, kPurchaseResponse66, 45},
    {40057, kPurchase66, 25},
    {41057, kPurchase66, 25},
}};

std::string DescribeWithRest(const TAFormatISO8583& Message, std::span<const Layout> Layouts) {
  const auto layout = std::ranges::find(Layouts, describe::CombinedKey(Message), &Layout::Key);
  if (layout == Layouts.end()) return {};
  describe::Writer out(Message.GetBit(48));
  out.Put(layout->Fields);
  int rest = layout->RestFrom;
  if (layout->MrpList) {
    const int count = describe::ToInt(describe::Cut(out.Value(), kMrpCount.Pos, kMrpCount.Width));
    rest = describe::PutEntries(out, kMrpEntry, kMrpEntryWidth, rest, count);
  }
  return out.Remainder(rest).Take();
}

// Codes 151 and 141, by message-type number: the first item follows a separate line break.
constexpr std::string_view kNext = "]\r\n";

constexpr std::array kPhoneAmount = {
    Field{"   Phonenum : [", 1, 13, kNext},
    Field{"   Amount   : [", 14, 12},
};
constexpr std::array kFiller = {
    Field{"   Phonenum : [", 1, 13, kNext},
    Field{"   Amount   : [", 14, 12, kNext},
    Field{"   Filler   : [", 26, 24},
};
constexpr std::array kFillerVoucher = {
    Field{"   Phonenum : [", 1, 13, kNext},
    Field{"   Amount   : [", 14, 12, kNext},
    Field{"   Filler   : [", 26, 8, kNext},
    Field{"   V-ref    : [", 34, 16},
};

constexpr std::array<KeyedLayout, 4> kLayouts151 = {{
    {200, kPhoneAmount},
    {210, kFiller},
    {400, kPhoneAmount},
    {410, kPhoneAmount},
}};

constexpr std::array<KeyedLayout, 4> kLayouts141 = {{
    {200, kPhoneAmount},
    {210, kFillerVoucher},
    {400, kPhoneAmount},
    {410, kPhoneAmount},
}};

std::string DescribeByType(const TAFormatISO8583& Message, std::span<const KeyedLayout> Layouts) {
  return describe::LayoutText(Message.GetBit(48),
                              describe::FindLayout(Layouts, describe::MessageTypeNumber(Message)));
}

}  // namespace

std::string DescribePrivateData121(const TAFormatISO8583& Message) {
  return DescribeWithRest(Message, kLayouts121);
}

std::string DescribePrivateData66(const TAFormatISO8583& Message) {
  return DescribeWithRest(Message, kLayouts66);
}

std::string DescribePrivateData151(const TAFormatISO8583& Message) {
  return DescribeByType(Message, kLayouts151);
}

std::string DescribePrivateData141(const TAFormatISO8583& Message) {
  return DescribeByType(Message, kLayouts141);
}
