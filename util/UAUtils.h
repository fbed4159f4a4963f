#pragma once
// Shared text helpers. Texts are byte strings that may hold any byte, NUL included.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/IntConv.h"  // StrToIntDef: the integer conversion with a default

// Removes every leading and trailing byte whose code is 32 or less.
std::string_view Trim(std::string_view Text);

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
