#pragma once
// The run-time library's text-to-integer conversion.
//
// Accepted: leading blanks (code 32 only), an optional "+" or "-", then either decimal digits
// or hexadecimal digits after one of "$", "x", "X", "0x", "0X". The digits must run to the end
// of the text. Everything else fails: the empty text, a lone sign or prefix, trailing blanks,
// any other character, a decimal value outside the 32-bit signed range, and a hexadecimal value
// wider than 32 bits (up to 32 bits it is taken as the 32-bit pattern, so "$FFFFFFFF" is -1).

#include <cstdint>
#include <optional>
#include <string_view>

std::optional<int32_t> TryStrToInt(std::string_view Text);

// The value of one hexadecimal digit ("0"-"9", "A"-"F", "a"-"f"), or -1 for any other byte.
constexpr int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// TryStrToInt, or Default when the text does not convert.
int32_t StrToIntDef(std::string_view Text, int32_t Default);
