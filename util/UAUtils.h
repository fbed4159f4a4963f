#pragma once
// Shared text helpers. Texts are byte strings that may hold any byte, NUL included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/IntConv.h"  // StrToIntDef: the integer conversion with a default

// Copies Size bytes, at most 16, from From to To (which do not overlap). The hot paths move many
// short texts, for which a library call costs more than the copy: two loads that may overlap
// cover every size from 8 to 16, two of 4 bytes every size from 4 to 7.
inline void CopyShort(char* To, const char* From, size_t Size) {
  if (Size >= 8) {
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, From, 8);
    std::memcpy(&tail, From + Size - 8, 8);
    std::memcpy(To, &head, 8);
    std::memcpy(To + Size - 8, &tail, 8);
  } else if (Size >= 4) {
    uint32_t head = 0, tail = 0;
    std::memcpy(&head, From, 4);
    std::memcpy(&tail, From + Size - 4, 4);
    std::memcpy(To, &head, 4);
    std::memcpy(To + Size - 4, &tail, 4);
  } else if (Size > 0) {
    To[0] = From[0];
    To[Size / 2] = From[Size / 2];
    To[Size - 1] = From[Size - 1];
  }
}

// To += Text, always through the library's copy. Where the compiler sees an append's size
// bounded (a line's columns, say) it copies with a string instruction that is slow to start
// for the few bytes a trace line holds; from another unit the size is one it cannot bound.
void AppendBytes(std::string& To, std::string_view Text);

// Removes every leading and trailing byte whose code is 32 or less. Every traced address goes
// through it, so it is inline.
inline std::string_view Trim(std::string_view Text) {
  const auto blank = [](char C) { return static_cast<unsigned char>(C) <= 32; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// Every byte below 0x20 and every "%" becomes "%" and two upper-case hexadecimal digits;
// every other byte, 0x7F and above included, is copied.
std::string PercentEscape(std::string_view Text);

// Empty when Width <= 0; the first Width bytes of a longer text; else blank-filled to Width.
std::string PadRight(std::string_view Text, int Width);

// Each byte as two upper-case hexadecimal digits, pairs separated by single blanks.
std::string HexDump(std::string_view Text);
// HexDump(Text) appended to Out. Throws std::bad_alloc when Out cannot grow, leaving Out as it
// was.
void AppendHexDump(std::string& Out, std::string_view Text);

// The characters of the bytes 0x80 to 0x9F in Windows-1252, the code page traced text is shown
// in (0xA0 to 0xFF are the Latin-1 characters of the same number). The five bytes the code page
// leaves undefined map to the C1 control of the same number, as Windows maps them.
inline constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};
