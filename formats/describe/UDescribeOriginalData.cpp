// Bit 90 names the transaction a message refers to (the one a reversal cancels) in 42
// characters, cut three ways by the code of bit 63. Characters past the 42nd are shown as a
// remainder under codes 66 and other, but not under code 0, whose last field already runs to
// the 42nd.

#include "formats/describe/UDescribeOriginalData.h"

#include <array>
#include <span>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;

constexpr std::string_view kNext = "]\r\n";
constexpr int kStandardLength = 42;

constexpr std::array kCode0 = {
    Field{"\r\n   OrigMsg  : [", 1, 4, kNext}, Field{"   OrigBit11: [", 5, 6, kNext},
    Field{"   OrigBit13: [", 11, 4, kNext},    Field{"   OrigBit12: [", 15, 6, kNext},
    Field{"   DummyData: [", 21, 22},
};

constexpr std::array kCode66 = {
    Field{"\r\n   ID Code  : [", 1, 2, kNext}, Field{"   OrigBit13: [", 3, 4, kNext},
    Field{"   OrigBit37: [", 7, 12, kNext},    Field{"   OrigBit41: [", 19, 16, kNext},
    Field{"   DummyData: [", 35, 8},
};

constexpr std::array kOtherCodes = {
    Field{"\r\n   OrigMsg  : [", 1, 4, kNext}, Field{"   OrigBit11: [", 5, 6, kNext},
    Field{"   OrigBit07: [", 11, 10, kNext},   Field{"   OrigBit32: [", 21, 11, kNext},
    Field{"   DummyData: [", 32, 11},
};

// What each field of a layout stands for in the earlier transaction, by the field's place in
// the layout; kNoBit for the fields that name none.
constexpr int kNoBit = -1;
constexpr int kMessageType = 0;
constexpr std::array kCode0Bits = {kMessageType, 11, 13, 12, kNoBit};
constexpr std::array kCode66Bits = {kNoBit, 13, 37, 41, kNoBit};
constexpr std::array kOtherCodesBits = {kMessageType, 11, 7, 32, kNoBit};
static_assert(kCode0Bits.size() == kCode0.size() && kCode66Bits.size() == kCode66.size() &&
              kOtherCodesBits.size() == kOtherCodes.size());

using Decoder = std::string (*)(const TAFormatISO8583&);

struct Layout {
  Decoder Describe;
  std::span<const Field> Fields;
  std::span<const int> Bits;
};

// By the code of bit 63; every code not listed here gets kOtherLayout.
struct CodeLayout {
  int Code;
  Layout Cut;
};
const std::array kLayouts = {
    CodeLayout{0, {DescribeOriginalData0, kCode0, kCode0Bits}},
    CodeLayout{66, {DescribeOriginalData66, kCode66, kCode66Bits}},
};
const Layout kOtherLayout{DescribeOriginalDataOther, kOtherCodes, kOtherCodesBits};

const Layout& LayoutOf(const TAFormatISO8583& Message) {
  const int code = describe::PrivateDataCode(Message);
  for (const CodeLayout& row : kLayouts)
    if (row.Code == code) return row.Cut;
  return kOtherLayout;
}

}  // namespace

std::string DescribeOriginalData0(const TAFormatISO8583& Message) {
  return describe::Writer(Message.GetBit(90)).Put(kCode0).Take();
}

std::string DescribeOriginalData66(const TAFormatISO8583& Message) {
  return describe::Writer(Message.GetBit(90)).Put(kCode66).Remainder(kStandardLength + 1).Take();
}

std::string DescribeOriginalDataOther(const TAFormatISO8583& Message) {
  return describe::Writer(Message.GetBit(90))
      .Put(kOtherCodes)
      .Remainder(kStandardLength + 1)
      .Take();
}

std::string DescribeOriginalData(const TAFormatISO8583& Message) {
  return LayoutOf(Message).Describe(Message);
}

std::vector<OriginalElement> OriginalDataElements(const TAFormatISO8583& Message) {
  const Layout& layout = LayoutOf(Message);
  const std::string_view value = Message.GetBit(90);
  std::vector<OriginalElement> elements;
  for (size_t i = 0; i < layout.Fields.size(); ++i) {
    if (layout.Bits[i] == kNoBit) continue;
    const Field& field = layout.Fields[i];
    elements.push_back({layout.Bits[i], describe::Cut(value, field.Pos, field.Width)});
  }
  return elements;
}
