#pragma once
// Runs of decimal digits in a text, and a hash of a window of digits that moves along a run a
// digit at a time: what the card masks and the card memory share to find card numbers in
// text. Standard library only.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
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

#if defined(__SSE2__)
// Bit I set where byte I of the 16 from P is a decimal digit: bytes 0 to 9 once '0' is taken
// away, those their minimum with 9 leaves as they are.
inline uint64_t DigitBits16(const char* P) {
  const __m128i v =
      _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)), _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v);
  return static_cast<uint16_t>(_mm_movemask_epi8(digit));
}

// Bit I set where byte From + I of Text is a decimal digit, for the up to 64 bytes of Text from
// From; Text has 16 bytes at least, and nothing past its end is read: its last 16 bytes are
// read again for a word that ends short of 16.
inline uint64_t DigitWord(std::string_view Text, size_t From) {
  const char* const text = Text.data();
  const size_t bytes = std::min<size_t>(64, Text.size() - From);
  uint64_t digits = 0;
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) digits |= DigitBits16(text + From + i) << i;
  if (i < bytes) {
    const uint64_t last = DigitBits16(text + Text.size() - 16);
    digits |= bytes >= 16 ? last << (bytes - 16) : last >> (16 - bytes);
  }
  return digits;
}

// The places of Digits (a word as DigitWord gives) where Length set bits in a row begin,
// Length from 1 to 63: windows of doubled widths overlaid; the bits past the top count clear.
inline uint64_t RunStarts(uint64_t Digits, size_t Length) {
  size_t width = 1;
  for (; width * 2 <= Length; width *= 2) Digits &= Digits >> width;
  if (Length > width) Digits &= Digits >> (Length - width);
  return Digits;
}

// ForEachDigitRun for a text of 16 bytes or more, 64 bytes a word: a run inside a word is found
// from its bits alone, and only a run that reaches the end of a word goes on into the next.
template <typename F>
void ForEachDigitRunByWords(std::string_view Text, size_t MinLength, F& Visit) {
  const size_t size = Text.size();
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t open = kNone;  // where the run that reached the end of the word before began
  for (size_t word = 0; word < size; word += 64) {
    uint64_t digits = DigitWord(Text, word);
    if (open != kNone) {
      const int lead = std::countr_one(digits);
      if (lead == 64) continue;
      const size_t end = word + static_cast<size_t>(lead);
      if (end - open >= MinLength) Visit(open, Text.substr(open, end - open));
      open = kNone;
      digits &= ~uint64_t{0} << lead;
    }
    // Digits up to the word's last bit begin a run that may go on: a word short of 64 bytes
    // is the text's last, and its top bits are clear.
    if (const int top = std::countl_one(digits); top > 0) {
      open = word + 64 - static_cast<size_t>(top);
      digits &= top == 64 ? 0 : ~uint64_t{0} >> top;
    }
    if (digits == 0 || MinLength >= 64) continue;
    for (uint64_t starts = RunStarts(digits, MinLength); starts != 0;) {
      const int at = std::countr_zero(starts);
      const int length = std::countr_one(digits >> at);
      Visit(word + static_cast<size_t>(at),
            Text.substr(word + static_cast<size_t>(at), static_cast<size_t>(length)));
      // A run inside the word ends before its last bit.
      starts &= ~uint64_t{0} << (at + length);
    }
  }
  if (open != kNone && size - open >= MinLength) Visit(open, Text.substr(open));
}
#endif

}  // namespace digit_runs

template <typename F>
void ForEachDigitRun(std::string_view Text, size_t MinLength, F&& Visit) {
  using namespace digit_runs;
#if defined(__SSE2__)
  // From 16 bytes on, the bytes are classified 16 at a time and the runs read off the bits,
  // with few branches the processor could guess wrong; a shorter text is walked as below.
  if (Text.size() >= 16 && Text.size() >= MinLength) {
    ForEachDigitRunByWords(Text, MinLength, Visit);
    return;
  }
#endif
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
