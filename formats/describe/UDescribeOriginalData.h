#pragma once
// Original data decoders: bit 90, by the code of bit 63 (0, 66, any other).

#include <string>
#include <string_view>
#include <vector>

class TAFormatISO8583;

std::string DescribeOriginalData0(const TAFormatISO8583& Message);
std::string DescribeOriginalData66(const TAFormatISO8583& Message);
std::string DescribeOriginalDataOther(const TAFormatISO8583& Message);

// The layout the listing cuts bit 90 of Message by: DescribeOriginalData0 for code 0 of bit 63
// (also what an absent bit 63 or one that is not a number gives), DescribeOriginalData66 for
// code 66, DescribeOriginalDataOther for every other code.
std::string DescribeOriginalData(const TAFormatISO8583& Message);

// One value that bit 90 carries of the transaction it refers to: the bit of that transaction
// it stands for (0 for its message type) and the sub-field as the layout cuts it (short or
// empty when bit 90 is).
struct OriginalElement {
  int Bit;
  std::string_view Value;
};
// The elements of bit 90 of Message under the layout DescribeOriginalData picks, in the
// layout's order. The identification code and the dummy data name no bit of the earlier
// transaction and are left out. The values are views into Message.
std::vector<OriginalElement> OriginalDataElements(const TAFormatISO8583& Message);
