#include "util/UAUtils.h"

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

std::string_view Trim(std::string_view Text) {
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!Text.empty() && isBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && isBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

std::string PercentEscape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '%') {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string PadRight(std::string_view Text, int Width) {
  if (Width <= 0) return {};
  const auto width = static_cast<size_t>(Width);
  std::string out(Text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The dump is built into a string that is sized up front, so the only failure left is the
// allocation itself; it is swallowed as the contract says, leaving whatever was built.
std::string HexDump(std::string_view Text) {
  std::string out;
  try {
    out.reserve(Text.empty() ? 0 : Text.size() * 3 - 1);
    for (size_t i = 0; i < Text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(Text[i]);
      if (i > 0) out += ' ';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    }
  } catch (...) {
  }
  return out;
}
