#pragma once
// The hexadecimal input of describe --hex, for messages that are hard to type: pairs of
// hexadecimal digits, in either case, in whatever form people paste them.
//
// - Blanks, tabs, line breaks, colons, commas and braces are ignored anywhere, between the two
//   digits of a pair too.
// - "0x" or "0X" before a digit group is ignored (where the "0" does not follow a digit).
// - A line that begins (after any blanks) with 8 or more hexadecimal digits, a colon and a
//   blank is a line of an xxd dump: its offset is ignored, then digit groups separated by single
//   blanks are read up to the first two blanks in a row (or the line's end), and the text column
//   after them is ignored.
// - When the text holds a "{", only what lies between it and the next "}" (or the end) is
//   read: the C declaration around the bytes of an xxd -i dump is ignored.

#include <cstddef>
#include <string>
#include <string_view>

struct THexInput {
  std::string Bytes;        // what the pairs stand for, when the text is good
  size_t BadCharacter = 0;  // 1-based position in the text of the first character not allowed
  bool OddDigits = false;   // the digits do not make whole pairs (and no bad character)
  bool Ok() const { return BadCharacter == 0 && !OddDigits; }
};

// Reads Text; the empty text (or separators alone) is no bytes.
THexInput ReadHexInput(std::string_view Text);
