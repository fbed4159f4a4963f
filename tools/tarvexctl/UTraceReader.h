#pragma once
// Trace files into the capture's line splitter, as decode reads them: FILEs in order, "-" for
// standard input, in blocks, every failure reported as "tarvexctl: NAME: REASON".

#include <cstdint>
#include <functional>
#include <string>

#include "capture/UCapture.h"

// Called after each block with the bytes read so far by this reader (all files).
using TReadProgress = std::function<void(uint64_t Bytes)>;

class TTraceReader {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  TTraceReader(TTraceLineSplitter& Splitter, TReadProgress Progress = {});

  // Feeds Name to its end, then ends its last line (Finish). False, after reporting why, when
  // it could not be opened or a read failed: a line cut short by a failed read is not handed
  // on. Stop, when given, is asked before each block; reading ends early when it says so.
  bool Feed(const std::string& Name, const std::function<bool()>& Stop = {});

  uint64_t Bytes() const { return FBytes; }

 private:
  TTraceLineSplitter& FSplitter;
  TReadProgress FProgress;
  uint64_t FBytes = 0;
};
