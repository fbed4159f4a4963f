#pragma once
// The four field-length tables of the ISO 8583 format, written out in the tests from the
// format's own table, not read from the library. Tests compare GetFieldSpec against them,
// and the test message builder (TestMessages.h) writes its length prefixes from them, so that a
// wrong row in the library cannot also shape the messages that test it.

#include <array>
#include <cstdint>
#include <string_view>

// The table of Dialect as text: "bit:entry" for bits 1 to 128 in order, separated by blanks,
// eight to a line, each line ending in "\n". An entry is a fixed length (> 0), the digit count
// of a length prefix (< 0), or 0 for a bit without data. Dialects 2, 3 and 4 have tables of
// their own; every other value selects the first.
std::string_view SpecifiedFieldLengthText(uint8_t Dialect);

// SpecifiedFieldLengthText(Dialect) as numbers: entry n-1 for bit n.
std::array<int32_t, 128> SpecifiedFieldLengths(uint8_t Dialect);
