// A table of the 32 characters where Windows-1252 departs from Latin-1; every other byte is
// its own code point. Each byte becomes at most three UTF-8 bytes.

#include "report/UJsonText.h"

#include <array>
#include <cstdint>

namespace {

// 0x80 to 0x9F; the five undefined bytes map to the C1 control of the same number, as Windows
// maps them.
constexpr std::array<char16_t, 32> kHighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendUtf8(std::string& Out, char16_t C) {
  if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
  } else {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
  }
  Out += static_cast<char>(0x80 | (C & 0x3F));
}

}  // namespace

void AppendWindows1252AsUtf8(std::string& Out, std::string_view Text) {
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      Out += c;
    else if (byte < 0xA0)
      AppendUtf8(Out, kHighControls[byte - 0x80]);
    else
      AppendUtf8(Out, byte);
  }
}

std::string Windows1252ToUtf8(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  AppendWindows1252AsUtf8(out, Text);
  return out;
}

void AppendJsonLine(std::string& Out, std::string_view Json) {
  Out.reserve(Out.size() + Json.size() + 1);
  for (size_t i = 0; i < Json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(Json[i]);
    unsigned code = 0;
    if (byte == 0x7F) {
      code = byte;
    } else if (byte == 0xC2 && i + 1 < Json.size() &&
               static_cast<unsigned char>(Json[i + 1]) < 0xA0) {
      // In UTF-8 0xC2 only ever leads, and U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F.
      code = static_cast<unsigned char>(Json[++i]);
    } else {
      Out += Json[i];
      continue;
    }
    Out += "\\u00";
    Out += kHexDigits[code >> 4];
    Out += kHexDigits[code & 0xF];
  }
  Out += '\n';
}
