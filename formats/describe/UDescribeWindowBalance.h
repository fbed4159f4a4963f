#pragma once
// Phone and amount decoders with window and balance: bit 48 of codes 131 and 161.

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribePrivateData131(const TAFormatISO8583& Message);
std::string DescribePrivateData161(const TAFormatISO8583& Message);
