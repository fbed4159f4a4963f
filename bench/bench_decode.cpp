// Offline decoding of a generated trace, the way tarvexctl decode does it: the file is read in
// blocks, split into lines, fed to the capture, and every logged text is written through a
// fully buffered stream (to /dev/null here). Reports messages/s, bytes/s of trace read, and
// the peak resident memory of the process. Two trace sizes show whether the cost per message
// grows with the history. A message that never ends shows whether the capture's memory
// follows the input.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/UCapture.h"
#include "capture/URecordText.h"
#include "tests/support/TestMessages.h"

namespace {

// A mix of the kinds a switch traces: bill inquiry and answer, prepaid sale, reversal with
// original data, network management with a secondary bitmap, and now and then a rejected text.
std::string MessageText(int I) {
  switch (I % 8) {
    case 0:
      return WireText("0200", {{2, "4111111111111111"},
                               {3, "380000"},
                               {4, "000000000000"},
                               {7, "0615090501"},
                               {11, "000101"},
                               {37, "061509000101"},
                               {41, "TERM0001"},
                               {48, "0215550100001"},
                               {49, "360"},
                               {63, "11"}});
    case 1:
      return WireText("0210", {{2, "4111111111111111"},
                               {3, "380000"},
                               {4, "000000000000"},
                               {7, "0615090501"},
                               {11, "000101"},
                               {39, "00"},
                               {48,
                                "21001234567800000015000010012345679000000075000"
                                "BUDI SANTOSO (TEST CUSTOMER)  012345678901000JKT1"},
                               {63, "11"}});
    case 2:
    case 3:
      return WireText("0200", {{2, "4111111111111111"},
                               {3, "180000"},
                               {4, "000000050000"},
                               {11, "000103"},
                               {41, "TERM0001"},
                               {48, "021555010000200000005000005"},
                               {63, "121"}});
    case 4:
      return WireText("0400", {{2, "4111111111111111"},
                               {3, "180000"},
                               {4, "000000050000"},
                               {11, "000107"},
                               {39, "00"},
                               {63, "121"},
                               {90, "020000010306150910020000000000800000000000"}});
    case 5:
      return WireText("0800", {{7, "0615100000"}, {11, "000009"}, {70, "301"}});
    case 6:
      return WireText("0810", {{7, "0615100000"}, {11, "000009"}, {39, "00"}, {70, "301"}});
    default:
      return I % 64 == 7 ? "0200ZZZZ 4111111111111111" : WireText("0800", {{11, "000010"}});
  }
}

// Every message gets a timestamp of its own, so none is dropped as a duplicate.
std::string WriteTrace(int Messages) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tarvex_bench_" + std::to_string(Messages) + ".trace"))
                               .string();
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < Messages; ++i) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "<Begin> #%06d       10/06/%02d %02d:%02d:%02d.%02d", i,
                  1 + i / 360000, i / 360000 % 24, i / 6000 % 60, i / 100 % 60, i % 100);
    out << stamp << "\r\nSOUR : SWITCH\r\nDEST : HOST\r\n";
    const std::string text = MessageText(i);
    for (size_t p = 0; p < text.size(); p += 73) out << "DATA : " << text.substr(p, 73) << "\r\n";
    out << "<End>\r\n";
  }
  return path;
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void BM_DecodeTrace(benchmark::State& State) {
  const int messages = static_cast<int>(State.range(0));
  const std::string path = WriteTrace(messages);
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  std::FILE* sink = std::fopen("/dev/null", "wb");
  std::setvbuf(sink, nullptr, _IOFBF, 64 * 1024);
  std::vector<char> block(64 * 1024);
  int64_t records = 0;

  for (auto _ : State) {
    TTextSink text([&](const std::string& Text) {
      std::fwrite(Text.data(), 1, Text.size(), sink);
      std::fwrite("\r\n", 1, 2, sink);
    });
    TTraceCapture capture(text);
    TTraceLineSplitter splitter([&](std::string_view Line) { capture.isoChannelChange(Line); });
    const int fd = open(path.c_str(), O_RDONLY);
    for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;)
      splitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
    splitter.Finish();
    close(fd);
    std::fflush(sink);
    records = capture.HistoryCount();
  }

  if (records != messages) State.SkipWithError("messages were lost");
  State.SetBytesProcessed(State.iterations() * bytes);
  State.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  State.counters["trace_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  State.counters["peak_rss_MiB"] = PeakRssMiB();
  std::fclose(sink);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecodeTrace)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// A message whose end line never comes: body lines for 8 MiB of trace, then for 16 times as
// much. The heap the capture holds must not follow the input: heap_ratio, the most heap in
// use during the long run over the most during the short one (each above what was in use
// before), stays near 1 whatever the sizes.
void BM_OpenMessage(benchmark::State& State) {
  struct TNullSink : TLogSink {
    void Write(const TLogEvent&) override {}
  } sink;
  const std::string line = "DATA : " + std::string(73, '7');
  // Feeds Bytes of body lines to a new capture; the most heap in use meanwhile, above Base.
  const auto peak = [&](size_t Bytes, size_t Base) {
    TTraceCapture capture(sink);
    for (const char* header :
         {"<Begin> #000001       10/06/15 13:45:07.25", "SOUR : A", "DEST : B"})
      capture.isoChannelChange(header);
    size_t most = 0;
    for (size_t fed = 0; fed < Bytes; fed += line.size()) {
      capture.isoChannelChange(line);
      if (fed % (64 * 1024) < line.size()) most = std::max(most, HeapInUse() - Base);
    }
    return most;
  };
  constexpr size_t kShort = 8u << 20;
  double ratio = 0;
  for (auto _ : State) {
    const size_t base = HeapInUse();
    const size_t shortPeak = peak(kShort, base);
    const size_t longPeak = peak(16 * kShort, base);
    ratio = static_cast<double>(longPeak) / static_cast<double>(std::max<size_t>(shortPeak, 1));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(17 * kShort));
  State.counters["heap_ratio"] = ratio;
}
BENCHMARK(BM_OpenMessage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
