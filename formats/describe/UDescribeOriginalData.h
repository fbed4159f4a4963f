#pragma once
// Original data decoders: bit 90, by the code of bit 63 (0, 66, any other).

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribeOriginalData0(const TAFormatISO8583& Message);
std::string DescribeOriginalData66(const TAFormatISO8583& Message);
std::string DescribeOriginalDataOther(const TAFormatISO8583& Message);
