/*
 * Turns a list of bit values into the wire text of a message by sorting the bits, deriving the
 * bitmap from those present and putting length prefixes before variable values. The
 * initializer-list overload hands over to the vector one, and MakeMessage parses the result under
 * the same Dialect it was built with. Bits must lie between 1 and 128, as they index fixed arrays.
 */
#include "tests/support/TestMessages.h"

#include <array>
#include <cstdio>
#include <map>

#include "tests/support/FieldLengths.h"

std::string WireText(const std::string& MessageType, std::initializer_list<TestBit> Bits,
                     uint8_t Dialect, const std::string& Header, const std::string& Tailer) {
  return WireText(MessageType, std::vector<TestBit>(Bits), Dialect, Header, Tailer);
}

std::string WireText(const std::string& MessageType, const std::vector<TestBit>& Bits,
                     uint8_t Dialect, const std::string& Header, const std::string& Tailer) {
  std::map<int, std::string> present;
  // The map puts the values in bit order whatever order they were given in; a bit given twice
  // keeps its last value.
  for (const TestBit& b : Bits) present[b.Bit] = b.Value;
  bool secondary = false;
  for (const auto& [bit, value] : present) secondary |= bit > 64;
  if (secondary) present.emplace(1, std::string());

  std::array<bool, 129> flag{};
  for (const auto& [bit, value] : present) flag[bit] = true;
  std::string bitmap;
  const int halves = secondary ? 2 : 1;
  for (int i = 1; i <= 64 * halves; i += 4) {
    // Four flags make one digit, the lowest bit number weighing most: bits 1, 7 and 11 give the
    // digits 8, 2, 2.
    int v = 8 * flag[i] + 4 * flag[i + 1] + 2 * flag[i + 2] + flag[i + 3];
    bitmap += "0123456789ABCDEF"[v];
  }

  std::string text = Header + MessageType + bitmap;
  // The widths come from the written-out tables, never from the library under test.
  const std::array<int32_t, 128> spec = SpecifiedFieldLengths(Dialect);
  for (const auto& [bit, value] : present) {
    if (bit == 1) continue;
    int e = spec[bit - 1];
    if (e < 0) {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "%0*zu", -e, value.size());
      text += prefix;
    }
    text += value;
  }
  return text + Tailer;
}

std::unique_ptr<TAFormatISO8583> MakeMessage(const std::string& MessageType,
                                             std::initializer_list<TestBit> Bits, uint8_t Dialect) {
  return TAFormatISO8583::CreateFromData(WireText(MessageType, Bits, Dialect), Dialect);
}

std::string Crlf(std::string_view Text) {
  std::string out;
  for (char c : Text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
