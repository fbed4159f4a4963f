// One pass, no look-back: a pending high digit is the only state, so the reader takes any size
// of text in memory proportional to its output.

#include "tools/tarvexctl/UHexInput.h"

#include "platform/IntConv.h"

namespace {

bool IsSpace(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f';
}

}  // namespace

std::optional<std::string> ReadHexInput(std::string_view Text) {
  std::string bytes;
  int high = -1;
  for (char c : Text) {
    if (IsSpace(c)) continue;
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}
