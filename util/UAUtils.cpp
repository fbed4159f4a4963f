#include "util/UAUtils.h"

#include <array>
#include <cstring>

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

void AppendBytes(std::string& To, std::string_view Text) {
  To += Text;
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

// Every description of a message dumps the whole message: the dump is sized up front, so the
// only failure left is the allocation, and each byte is written as one ready-made pair.
namespace {
constexpr auto kHexPairs = [] {
  std::array<std::array<char, 2>, 256> pairs{};
  for (size_t b = 0; b < 256; ++b) pairs[b] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
  return pairs;
}();
}  // namespace

void AppendHexDump(std::string& Out, std::string_view Text) {
  if (Text.empty()) return;
  const size_t start = Out.size();
  Out.resize(start + Text.size() * 3 - 1, ' ');
  // Pair i starts at 3 * i; the blanks between the pairs are already in place.
  char* w = Out.data() + start;
  for (size_t i = 0; i < Text.size(); ++i) {
    std::memcpy(w + 3 * i, kHexPairs[static_cast<unsigned char>(Text[i])].data(), 2);
  }
}

// The failure is swallowed as the contract says, leaving whatever was built (nothing).
std::string HexDump(std::string_view Text) {
  std::string out;
  try {
    AppendHexDump(out, Text);
  } catch (...) {
  }
  return out;
}
