#pragma once
// Runs of decimal digits in a text, and a hash of a window of digits that moves along a run a
// digit at a time: what the card masks and the card memory share to find card numbers in
// text. Standard library only.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Whether C is one of '0' to '9'.
constexpr bool IsDecimalDigit(char C) {
  return static_cast<unsigned>(C - '0') < 10;
}

// Whether Text is made of decimal digits only (true for an empty text).
bool IsAllDigits(std::string_view Text);

// Calls Visit(Pos, Run) for every run of at least MinLength decimal digits in Text, in order,
// each whole: the byte before Run (if any) and the byte after it (if any) are no digits.
// MinLength must be 1 or more.
template <typename F>
void ForEachDigitRun(std::string_view Text, size_t MinLength, F&& Visit);

// A hash of the digits of a window of a fixed width that moves along a run of digits: equal
// digits hash equal wherever they are, and a zero moves the hash like any other digit. Moving
// the window one digit costs two multiplications. Digits only: any other byte gives some hash.
class TDigitWindowHash {
 public:
  explicit TDigitWindowHash(size_t Width);

  // The hash of Digits as a whole: that of a window as wide as Digits.
  static uint64_t Of(std::string_view Digits);

  // The hash of the window after Hash's: Out, its first digit, leaves and In comes after its
  // last.
  uint64_t Roll(uint64_t Hash, char Out, char In) const {
    return Hash * kBase + Value(In) - Value(Out) * FPower;
  }

 private:
  // Any odd multiplier spreads the windows; this one is the 64-bit golden ratio.
  static constexpr uint64_t kBase = 0x9E3779B97F4A7C15ULL;
  static uint64_t Value(char Digit) { return static_cast<uint64_t>(Digit - '0') + 1; }

  uint64_t FPower;  // kBase to the power of the width: what the leaving digit weighs
};

namespace digit_runs {

// One flag, the top bit of its byte, for each of the 8 bytes from P that is no decimal digit.
// Bytes are made 0 to 9 for digits only; adding 0x76 to the low 7 bits of each sets the top
// bit from 10 up without a carry into the next byte, and a byte with its top bit set already
// is no digit either.
inline uint64_t NonDigitFlags(const char* P) {
  uint64_t word;
  std::memcpy(&word, P, sizeof word);
  const uint64_t x = word ^ 0x3030303030303030ULL;
  return (x | ((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL)) & 0x8080808080808080ULL;
}

// Where among the 8 bytes the first and the last flagged one lie; Flags is not 0.
inline size_t FirstFlagged(uint64_t Flags) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<size_t>(std::countr_zero(Flags)) / 8;
  else
    return static_cast<size_t>(std::countl_zero(Flags)) / 8;
}
inline size_t LastFlagged(uint64_t Flags) {
  if constexpr (std::endian::native == std::endian::little)
    return 7 - static_cast<size_t>(std::countl_zero(Flags)) / 8;
  else
    return 7 - static_cast<size_t>(std::countr_zero(Flags)) / 8;
}

}  // namespace digit_runs

template <typename F>
void ForEachDigitRun(std::string_view Text, size_t MinLength, F&& Visit) {
  using namespace digit_runs;
  const char* const text = Text.data();
  const size_t size = Text.size();
  // Invariant: the byte before From, if any, is no digit, so a run may start at From. It can
  // only if its next MinLength bytes are all digits; they are looked at from the last one
  // back, 8 at a time where there are so many, and the last that is no digit moves From past
  // it, so in text with few digits most bytes are never looked at.
  size_t from = 0;
  while (size - from >= MinLength) {
    // Most often the window's last byte says it all.
    if (!IsDecimalDigit(text[from + MinLength - 1])) {
      from += MinLength;
      continue;
    }
    size_t blocked = 0;  // the place after the last byte of the window that is no digit
    if (MinLength >= 8) {
      // Words of 8 from the window's end back; the first one starts at From and may overlap
      // the next, whose bytes are digits.
      for (size_t k = from + MinLength;;) {
        const size_t word = k - from >= 8 ? k - 8 : from;
        const uint64_t flags = NonDigitFlags(text + word);
        if (flags != 0) {
          blocked = word + LastFlagged(flags) + 1;
          break;
        }
        if (word == from) break;
        k = word;
      }
    } else {
      size_t k = from + MinLength;
      while (k > from && IsDecimalDigit(text[k - 1])) --k;
      if (k != from) blocked = k;
    }
    if (blocked != 0) {
      from = blocked;
      continue;
    }
    size_t end = from + MinLength;
    for (; size - end >= 8; end += 8) {
      const uint64_t flags = NonDigitFlags(text + end);
      if (flags != 0) {
        end += FirstFlagged(flags);
        break;
      }
    }
    while (end < size && IsDecimalDigit(text[end])) ++end;
    Visit(from, Text.substr(from, end - from));
    if (end == size) return;
    from = end + 1;
  }
}
