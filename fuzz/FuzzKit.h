#pragma once
// What the fuzz targets share: reading their setting from the first bytes of an input, and
// stopping the run loudly when a property fails, so that libFuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The setting of a message input: byte 0 is the dialect (every value 0 to 255, so that the
// values falling back to the first table are reached too), bit 0 of byte 1 the raw-byte
// bitmap. Text is the rest, the wire text.
struct TMessageInput {
  uint8_t Dialect = 0;
  bool BinaryBitmap = false;
  std::string_view Text;
};

// False when Size is below 2: too short to carry a setting.
bool ReadMessageInput(const uint8_t* Data, size_t Size, TMessageInput& Input);

// Aborts with What on standard error when Condition is false.
void Check(bool Condition, const char* What);

// Whether Text is one the parser may throw: a fixed text, or one of the texts that end in the
// number of the bit concerned (2 to 128, decimal, no leading zero).
bool IsParseErrorText(std::string_view Text);

// Aborts naming Where and the exception in flight; for the catch blocks of MustNotThrow.
[[noreturn]] void ThrewUnexpectedly(const char* Where);

// Aborts, naming Where and the exception, when Action throws anything.
template <class F>
void MustNotThrow(const char* Where, F&& Action) {
  try {
    Action();
  } catch (...) {
    ThrewUnexpectedly(Where);
  }
}
