/*
 * Splits a fuzz input into setting and wire text, and turns a failed property or a stray exception
 * into one line on standard error followed by an abort.
 */
#include "fuzz/FuzzKit.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

// Written out here rather than taken from the parser, so that a changed text shows up.
constexpr std::array<std::string_view, 3> kFixedTexts = {
    "Invalid Bitmap Data",
    "Primary Bitmap Length is Invalid",
    "Secondary Bitmap Length is Invalid",
};
constexpr std::array<std::string_view, 3> kBitTexts = {
    "Data not Enough for Length of Bit ",
    "Length Info Not Valid",
    "Data not Enough for Bit ",
};

// The length cap comes before the loop, so value stays at or below 999 and cannot overflow: "128"
// passes, while "129", "1" and "007" fail.
bool IsBitNumber(std::string_view Text) {
  if (Text.empty() || Text.size() > 3 || Text[0] == '0') return false;
  int value = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 2 && value <= 128;
}

}  // namespace

bool ReadMessageInput(const uint8_t* Data, size_t Size, TMessageInput& Input) {
  if (Size < 2) return false;
  Input.Dialect = Data[0];
  Input.BinaryBitmap = (Data[1] & 0x01) != 0;
  // A view into Data, not a copy, so Input must not outlive that buffer; Size 2 gives an empty
  // text.
  Input.Text = std::string_view(reinterpret_cast<const char*>(Data) + 2, Size - 2);
  return true;
}

void Check(bool Condition, const char* What) {
  if (Condition) return;
  std::fprintf(stderr, "property violated: %s\n", What);
  std::abort();
}

bool IsParseErrorText(std::string_view Text) {
  for (const std::string_view fixed : kFixedTexts) {
    if (Text == fixed) return true;
  }
  for (const std::string_view prefix : kBitTexts) {
    // The whole rest after the prefix must be the number, so trailing characters make the text
    // fail.
    if (Text.starts_with(prefix) && IsBitNumber(Text.substr(prefix.size()))) return true;
  }
  return false;
}

void ThrewUnexpectedly(const char* Where) {
  try {
    // Rethrows the exception being handled to recover its type; with none in flight this would
    // call std::terminate before anything is printed.
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s threw: %s\n", Where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s threw something that is no std::exception\n", Where);
  }
  std::abort();
}
