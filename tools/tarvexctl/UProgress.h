#pragma once
// The progress line of long runs on standard error: bytes read (of the total when it is
// known), messages so far and their rate, redrawn in place at most ten times a second. Shown
// only where someone watches it and it cannot mix with the output: standard error a terminal,
// standard output not. Standard library and POSIX only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TProgressLine {
 public:
  // Milliseconds from any fixed point: a steady clock, so that tests can step it.
  using TClock = std::function<int64_t()>;
  using TWrite = std::function<void(std::string_view Text)>;

  static constexpr int64_t kRedrawMs = 100;

  // Total: the bytes the run will read, when known. Write takes what goes to standard error.
  TProgressLine(std::optional<uint64_t> Total, TWrite Write, TClock Clock = SteadyMs);

  // Where a run is at. Draws when kRedrawMs have passed since the last drawing (since the
  // start for the first), otherwise does nothing.
  void Update(uint64_t Bytes, int64_t Messages);
  // Erases the line when one was drawn, so that what follows starts on a clean line.
  void Finish();

  // "52.4 MB of 104.9 MB (50%), 123456 messages, 61728 messages/s"; without a total
  // "52.4 MB, 123456 messages, 61728 messages/s". MB are 10^6 bytes.
  static std::string Text(uint64_t Bytes, std::optional<uint64_t> Total, int64_t Messages,
                          int64_t ElapsedMs);

  // Whether the line is wanted: not Quiet, standard error a terminal, standard output not.
  static bool Wanted(bool Quiet);
  // The sum of the sizes of Files when each is a regular file; nothing when any is standard
  // input ("-"), not regular or cannot be looked at.
  static std::optional<uint64_t> TotalSize(const std::vector<std::string>& Files);
  static int64_t SteadyMs();
  // Writes to standard error.
  static void ToStandardError(std::string_view Text);

 private:
  std::optional<uint64_t> FTotal;
  TWrite FWrite;
  TClock FClock;
  int64_t FStart;
  int64_t FLastDrawn;
  size_t FDrawnWidth = 0;  // of the line on screen; 0 when none is
};
