#pragma once
// Name and address decoder: bit 48 of code 300.

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribePrivateData300(const TAFormatISO8583& Message);
