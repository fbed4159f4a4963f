// Feeds arbitrary bytes to the trace capture as a decoded trace: split into lines by the
// splitter, fed in blocks, each line poked into the capture, every event written out by a text
// sink that shows card data and one that hides it.
//
// Byte 0 is the setting: its low six bits plus one the block size in bytes. Byte 0 all ones
// is the costly repeat: the input's last line (after its last LF), cut to its first
// kMaxRepeatedLine bytes, which is more than the capture reads of a line, fed again as a line
// of its own, 2 to the power of the low four bits of byte 1 (then also part of the setting)
// times, but at most 16,384 times: enough to take one message past the capture's limit. The
// repeat stops early once it has made kMaxRepeatedRecords records: a line that makes a record
// each time (a begin line, say) shows nothing new after a few, and 16,384 records through two
// sinks took seconds, which a busy machine turned into false timeouts. The rest is the trace.
//
// Properties: no exception leaves the splitter, the capture or a sink; the message being
// gathered never holds more than the capture's limit; a line handed on holds no line end and
// no NUL.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/UCapture.h"
#include "capture/URecordText.h"
#include "fuzz/FuzzKit.h"

namespace {

constexpr uint8_t kRepeat = 0xFF;
constexpr size_t kMaxRepeats = 16384;
constexpr size_t kMaxRepeatedLine = 96;
constexpr size_t kMaxRepeatedRecords = 64;

// Both ways of showing a record, and their texts counted rather than kept.
class TBothSinks : public TLogSink {
 public:
  TBothSinks() { FShown.SetShowCardData(true); }
  void Write(const TLogEvent& Event) override {
    ++FEvents;
    FHidden.Write(Event);
    FShown.Write(Event);
  }
  size_t Events() const { return FEvents; }

 private:
  size_t FWritten = 0;
  size_t FEvents = 0;
  TTextSink FHidden{[this](const std::string& Text) { FWritten += Text.size(); }};
  TTextSink FShown{[this](const std::string& Text) { FWritten += Text.size(); }};
};

TDateTime FixedClock() {
  return TDateTime{3'600'000};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const size_t block = (Data[0] & 0x3F) + 1u;
  const bool repeat = Data[0] == kRepeat;
  const size_t repeats = repeat ? std::min(size_t{1} << (Data[1] & 0x0F), kMaxRepeats) : 0;
  std::string_view trace(reinterpret_cast<const char*>(Data) + (repeat ? 2 : 1),
                         Size - (repeat ? 2 : 1));
  std::string_view last;
  if (repeat) {
    const size_t lf = trace.rfind('\n');
    last = lf == std::string_view::npos ? trace : trace.substr(lf + 1);
    trace.remove_suffix(last.size());
    last = last.substr(0, kMaxRepeatedLine);
  }

  TBothSinks sinks;
  MustNotThrow("the capture", [&] {
    TTraceCapture capture(sinks, {}, FixedClock);
    TTraceLineSplitter splitter([&capture](std::string_view Line) {
      Check(Line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
            "a line holds a line end or a NUL");
      capture.isoChannelChange(Line);
      Check(capture.CaptureData().size() <= TTraceCapture::kMaxMessage,
            "the message being gathered outgrew the limit");
    });
    for (size_t pos = 0; pos < trace.size(); pos += block) {
      splitter.Feed(trace.substr(pos, std::min(block, trace.size() - pos)));
    }
    const std::string line = std::string(last) + "\n";
    const size_t before = sinks.Events();
    for (size_t i = 0; i < repeats && sinks.Events() - before < kMaxRepeatedRecords; ++i)
      splitter.Feed(line);
    splitter.Finish();
  });
  return 0;
}
