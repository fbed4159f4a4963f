#pragma once
// Customer bill decoders: bit 48 of codes 122, 132 and 142, and of dialect 4.

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribePrivateData122(const TAFormatISO8583& Message);
std::string DescribePrivateData132(const TAFormatISO8583& Message);
