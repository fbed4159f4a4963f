#pragma once
// Bill-list decoders: bit 48 of codes 11 and 152, and the bill list they share.

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribeBillList(std::string_view Text);
std::string DescribePrivateData11(const TAFormatISO8583& Message);
std::string DescribePrivateData152(const TAFormatISO8583& Message);
