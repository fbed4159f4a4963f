// Bit 90 names the transaction a message refers to (the one a reversal cancels) in 42
// characters, cut three ways by the code of bit 63. Characters past the 42nd are shown as a
// remainder under codes 66 and other, but not under code 0, whose last field already runs to
// the 42nd.

#include "formats/describe/UDescribeOriginalData.h"

#include <array>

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
