#include "platform/IntConv.h"

// One pass over the text, the way the run-time library reads it: blanks, sign, radix prefix,
// digits to the very end. The value is accumulated in 64 bits so that overflow is detected
// before it can wrap; a hexadecimal value is a 32-bit pattern, a decimal one a signed number.

std::optional<int32_t> TryStrToInt(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';

  bool hex = false;
  if (i < Text.size() && (Text[i] == '$' || Text[i] == 'x' || Text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == Text.size()) return std::nullopt;  // nothing, a lone sign or a lone prefix

  uint64_t value = 0;
  for (; i < Text.size(); ++i) {
    int digit = hex ? HexDigit(Text[i]) : (Text[i] >= '0' && Text[i] <= '9' ? Text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return std::nullopt;
  }

  if (hex) {
    uint32_t pattern = static_cast<uint32_t>(value);
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
  }
  if (negative) return static_cast<int32_t>(-static_cast<int64_t>(value));
  if (value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t StrToIntDef(std::string_view Text, int32_t Default) {
  return TryStrToInt(Text).value_or(Default);
}
