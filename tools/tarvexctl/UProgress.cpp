// The line is redrawn with a carriage return and padded with blanks over the end of a longer
// line before it, rather than erased with a terminal control sequence: it then works on any
// terminal, and a log of standard error shows plain text.

#include "tools/tarvexctl/UProgress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "tools/tarvexctl/UInputFile.h"

TProgressLine::TProgressLine(std::optional<uint64_t> Total, TWrite Write, TClock Clock)
    : FTotal(Total), FWrite(std::move(Write)), FClock(std::move(Clock)) {
  // Both times come from one clock reading, so the first drawing waits a full kRedrawMs and a run
  // that ends sooner draws nothing.
  FStart = FClock();
  FLastDrawn = FStart;
}

void TProgressLine::Update(uint64_t Bytes, int64_t Messages) {
  const int64_t now = FClock();
  if (now - FLastDrawn < kRedrawMs) return;
  FLastDrawn = now;
  const std::string text = Text(Bytes, FTotal, Messages, now - FStart);
  std::string line = "\r" + text;
  // After a line of 60 characters a text of 57 gets 3 blanks. The width kept below is that of the
  // text alone, as the blanks have already cleared the rest.
  if (text.size() < FDrawnWidth) line.append(FDrawnWidth - text.size(), ' ');
  FDrawnWidth = text.size();
  FWrite(line);
}

void TProgressLine::Finish() {
  // Text never returns an empty string, so 0 means nothing is on screen, and a second Finish
  // writes nothing.
  if (FDrawnWidth == 0) return;
  FWrite("\r" + std::string(FDrawnWidth, ' ') + "\r");
  FDrawnWidth = 0;
}

std::string TProgressLine::Text(uint64_t Bytes, std::optional<uint64_t> Total, int64_t Messages,
                                int64_t ElapsedMs) {
  char text[160];
  const double mb = static_cast<double>(Bytes) / 1e6;
  const long long rate = ElapsedMs > 0 ? static_cast<long long>(Messages * 1000 / ElapsedMs) : 0;
  // A total of 0 takes the form without one, which avoids dividing by zero. Bytes are capped at
  // the total, so a file that grows while being read stays at 100%; the division rounds down, 999
  // of 1000 giving 99%.
  if (Total && *Total > 0)
    std::snprintf(text, sizeof text, "%.1f MB of %.1f MB (%d%%), %lld messages, %lld messages/s",
                  mb, static_cast<double>(*Total) / 1e6,
                  static_cast<int>(std::min<uint64_t>(Bytes, *Total) * 100 / *Total),
                  static_cast<long long>(Messages), rate);
  else
    std::snprintf(text, sizeof text, "%.1f MB, %lld messages, %lld messages/s", mb,
                  static_cast<long long>(Messages), rate);
  return text;
}

bool TProgressLine::Wanted(bool Quiet) {
  return !Quiet && isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
}

std::optional<uint64_t> TProgressLine::TotalSize(const std::vector<std::string>& Files) {
  uint64_t total = 0;
  for (const std::string& name : Files) {
    struct stat st {};
    // One unknown size makes the whole total unknown, since a partial sum would reach 100% too
    // early. An empty list gives 0, which Text shows as no total.
    if (name == kStandardInputName || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

int64_t TProgressLine::SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TProgressLine::ToStandardError(std::string_view Text) {
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fflush(stderr);
}
