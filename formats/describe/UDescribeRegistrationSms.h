#pragma once
// Registration and SMS decoders: bit 48 of codes 511, 512 and 521 (the PIN masked).

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribePrivateData511(const TAFormatISO8583& Message);
std::string DescribePrivateData512(const TAFormatISO8583& Message);
std::string DescribePrivateData521(const TAFormatISO8583& Message);
