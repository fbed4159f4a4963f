// tarvexctl stats against tarvexctl decode on one generated trace: both read it in blocks,
// split it into lines and run the capture; decode writes every record's text (to /dev/null
// here), stats counts, pairs and times instead. The target is stats_over_decode, the time of
// the statistics pass over the time of the decode pass in the same run, at most 2. Memory:
// heap_MiB, the most heap the statistics held, beside open_requests, what it follows (the
// corpus draws its messages independently, so few of its requests find their response), and
// heap_ratio, the same heap over that on a trace a tenth as long: no more than the ratio of
// their open requests, open_ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "capture/UCapture.h"
#include "capture/URecordText.h"
#include "report/UTraceStats.h"

namespace {

constexpr uint64_t kSeed = 8583;

std::string CorpusTrace(uint64_t Messages) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tarvex_bench_stats_" + std::to_string(Messages) + ".trace"))
                               .string();
  std::ofstream out(path, std::ios::binary);
  WriteCorpusTrace(out, kSeed, Messages);
  return path;
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// Reads Path through a capture logging into Sink; calls Sample every 1024 blocks.
void ReadTrace(const std::string& Path, TLogSink& Sink, const std::function<void()>& Sample = {}) {
  TTraceCapture capture(Sink);
  TTraceLineSplitter splitter([&](std::string_view Line) { capture.isoChannelChange(Line); });
  std::vector<char> block(64 * 1024);
  const int fd = open(Path.c_str(), O_RDONLY);
  size_t blocks = 0;
  for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;) {
    splitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
    if (Sample && ++blocks % 16 == 0) Sample();
  }
  splitter.Finish();
  close(fd);
}

double Seconds(const std::function<void()>& Run) {
  const auto start = std::chrono::steady_clock::now();
  Run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StatsAgainstDecode(benchmark::State& State) {
  const auto messages = static_cast<uint64_t>(State.range(0));
  const std::string path = CorpusTrace(messages);
  const std::string tenth = CorpusTrace(messages / 10);
  std::FILE* devNull = std::fopen("/dev/null", "wb");
  std::setvbuf(devNull, nullptr, _IOFBF, 64 * 1024);
  double decodeSeconds = 0, statsSeconds = 0;
  int64_t counted = 0;
  size_t heap = 0, tenthHeap = 0;
  int64_t open = 0, tenthOpen = 0;

  for (auto _ : State) {
    decodeSeconds += Seconds([&] {
      TTextSink text([&](const std::string& Text) {
        std::fwrite(Text.data(), 1, Text.size(), devNull);
        std::fwrite("\r\n", 1, 2, devNull);
      });
      ReadTrace(path, text);
      std::fflush(devNull);
    });
    statsSeconds += Seconds([&] {
      TTraceStats stats;
      ReadTrace(path, stats);
      counted = stats.Messages();
    });
    // The most heap in use while the statistics read a trace, above what was in use before.
    const auto peak = [](const std::string& Path, size_t& Most, int64_t& Open) {
      const size_t base = HeapInUse();
      Most = 0;
      TTraceStats stats;
      ReadTrace(Path, stats, [&] { Most = std::max(Most, HeapInUse() - base); });
      Open = stats.Unanswered();
    };
    peak(path, heap, open);
    peak(tenth, tenthHeap, tenthOpen);
  }

  if (counted != static_cast<int64_t>(messages)) State.SkipWithError("messages were lost");
  State.counters["messages"] = static_cast<double>(messages);
  State.counters["decode_s"] = decodeSeconds / static_cast<double>(State.iterations());
  State.counters["stats_s"] = statsSeconds / static_cast<double>(State.iterations());
  State.counters["stats_over_decode"] = statsSeconds / decodeSeconds;
  State.counters["heap_MiB"] = static_cast<double>(heap) / (1024.0 * 1024.0);
  State.counters["open_requests"] = static_cast<double>(open);
  State.counters["heap_ratio"] =
      static_cast<double>(heap) / static_cast<double>(std::max<size_t>(tenthHeap, 1));
  State.counters["open_ratio"] =
      static_cast<double>(open) / static_cast<double>(std::max<int64_t>(tenthOpen, 1));
  std::fclose(devNull);
  std::filesystem::remove(path);
  std::filesystem::remove(tenth);
}
BENCHMARK(BM_StatsAgainstDecode)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
