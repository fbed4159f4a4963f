// One pass over the text, line by line, with a pending high digit as the only state carried
// from one character to the next, so any size of text is read in memory proportional to its
// output. Each line is first told apart as an xxd line or a plain one: only an xxd line has a
// text column that must not be read as digits, and only the shape of its start says so.

#include "tools/tarvexctl/UHexInput.h"

#include "platform/IntConv.h"

namespace {

constexpr size_t kXxdOffsetDigits = 8;  // xxd writes its offsets with at least 8 digits

bool IsSeparator(char C) {
  switch (C) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\v':
    case '\f':
    case ':':
    case ',':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

class THexReader {
 public:
  explicit THexReader(std::string_view Text) : FText(Text) {}

  THexInput Read() {
    size_t from = 0;
    size_t to = FText.size();
    if (const size_t open = FText.find('{'); open != std::string_view::npos) {
      from = open + 1;
      const size_t close = FText.find('}', from);
      if (close != std::string_view::npos) to = close;
    }
    while (from < to && FResult.BadCharacter == 0) {
      size_t end = FText.find('\n', from);
      if (end == std::string_view::npos || end > to) end = to;
      if (IsXxdLine(from, end))
        ReadXxdLine(from, end);
      else
        ReadPlainLine(from, end);
      from = end + 1;
    }
    if (FResult.BadCharacter == 0 && FHigh >= 0) FResult.OddDigits = true;
    if (!FResult.Ok()) FResult.Bytes.clear();
    return std::move(FResult);
  }

 private:
  bool IsXxdLine(size_t From, size_t End) const {
    while (From < End && (FText[From] == ' ' || FText[From] == '\t')) ++From;
    size_t at = From;
    while (at < End && HexDigit(FText[at]) >= 0) ++at;
    return at - From >= kXxdOffsetDigits && at + 1 < End && FText[at] == ':' &&
           FText[at + 1] == ' ';
  }

  void ReadXxdLine(size_t From, size_t End) {
    size_t at = FText.find(':', From) + 2;
    while (at < End) {
      const char c = FText[at];
      if (c == ' ') {
        if (at + 1 >= End || FText[at + 1] == ' ') return;  // the text column follows
      } else if (c == '\r') {
        return;
      } else if (!Digit(c)) {
        return Bad(at);
      }
      ++at;
    }
  }

  void ReadPlainLine(size_t From, size_t End) {
    for (size_t at = From; at < End; ++at) {
      const char c = FText[at];
      if (IsSeparator(c)) continue;
      if (c == '0' && at + 1 < End && (FText[at + 1] == 'x' || FText[at + 1] == 'X') &&
          (at == From || HexDigit(FText[at - 1]) < 0)) {
        ++at;
        continue;
      }
      if (!Digit(c)) return Bad(at);
    }
  }

  // Takes C as the next digit; false when it is none.
  bool Digit(char C) {
    const int digit = HexDigit(C);
    if (digit < 0) return false;
    if (FHigh < 0) {
      FHigh = digit;
    } else {
      FResult.Bytes += static_cast<char>(FHigh * 16 + digit);
      FHigh = -1;
    }
    return true;
  }

  void Bad(size_t At) { FResult.BadCharacter = At + 1; }

  std::string_view FText;
  THexInput FResult;
  int FHigh = -1;
};

}  // namespace

THexInput ReadHexInput(std::string_view Text) {
  return THexReader(Text).Read();
}
