// The window hash is a polynomial over the digits, each weighing 1 to 10, in arithmetic modulo
// 2^64: moving the window multiplies by the base, adds the digit coming in and takes away the
// one leaving at its weight, the base to the power of the width. A collision of two windows
// only costs a comparison of their digits, which every user makes before it trusts a match.

#include "masking/UDigitRuns.h"

#include <algorithm>

bool IsAllDigits(std::string_view Text) {
  // 8 bytes at a time, the last word overlapping the one before it.
  const size_t size = Text.size();
  if (size < 8) return std::all_of(Text.begin(), Text.end(), IsDecimalDigit);
  for (size_t at = 0; at + 8 < size; at += 8)
    if (digit_runs::NonDigitFlags(Text.data() + at) != 0) return false;
  return digit_runs::NonDigitFlags(Text.data() + size - 8) == 0;
}

TDigitWindowHash::TDigitWindowHash(size_t Width) : FPower(1) {
  for (size_t i = 0; i < Width; ++i) FPower *= kBase;
}

uint64_t TDigitWindowHash::Of(std::string_view Digits) {
  uint64_t hash = 0;
  for (const char c : Digits) hash = hash * kBase + Value(c);
  return hash;
}
