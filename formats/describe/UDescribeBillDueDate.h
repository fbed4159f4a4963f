#pragma once
// Bill reference decoder with due date: bit 48 of code 162.

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribePrivateData162(const TAFormatISO8583& Message);
