#pragma once
// Phone and amount decoders: bit 48 of codes 121, 66, 151 and 141.

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribePrivateData121(const TAFormatISO8583& Message);
std::string DescribePrivateData66(const TAFormatISO8583& Message);
std::string DescribePrivateData151(const TAFormatISO8583& Message);
std::string DescribePrivateData141(const TAFormatISO8583& Message);
