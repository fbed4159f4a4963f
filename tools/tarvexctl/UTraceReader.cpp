/*
 * Pushes each input block by block into the caller's splitter, while one byte count runs on across
 * inputs for the progress callback.
 */
#include "tools/tarvexctl/UTraceReader.h"

#include <string_view>
#include <utility>
#include <vector>

#include "tools/tarvexctl/UInputFile.h"

TTraceReader::TTraceReader(TTraceLineSplitter& Splitter, TReadProgress Progress)
    : FSplitter(Splitter), FProgress(std::move(Progress)) {}

bool TTraceReader::Feed(const std::string& Name, const std::function<bool()>& Stop) {
  std::optional<TInputFile> file = TInputFile::Open(Name);
  if (!file) return false;
  std::vector<char> block(kBlock);
  for (;;) {
    if (Stop && Stop()) break;
    const ssize_t got = file->Read(block.data(), block.size());
    // Returns before Finish, which would end the cut line; a stop or the end of input breaks out
    // and reaches it.
    if (got < 0) return false;
    if (got == 0) break;
    FSplitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
    FBytes += static_cast<uint64_t>(got);
    if (FProgress) FProgress(FBytes);
  }
  FSplitter.Finish();
  return true;
}
