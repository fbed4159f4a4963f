// Offline decoding of the benchmarks' corpus (BenchCorpus: 100,000 dialect-1 messages of seed
// 8583, written as a trace), the way tarvexctl decode does it: the trace file is read in
// blocks, split into lines, fed to the capture, and its records go through the decode
// pipeline into a buffer written to /dev/null in 64 KiB pieces. Every figure is measured
// beside the floor of the machine in the same run: a one-pass scan of the same messages in
// memory (memchr for each line end plus a byte sum), as the format benchmarks measure it.
//
// - BM_Decode: one job, CPU time of this thread per message, and vs_scan, that time over the
//   scan's (lower is better).
// - BM_DecodeJobs/N: wall time of one job and of N jobs over the same trace, one after the
//   other in each iteration; speedup is the first over the second, cpu_vs_one_job the process
//   CPU time of N jobs over one's (what the hand-overs cost), ordered_share the CPU time of the
//   reading thread's own work (reading, splitting, the capture: the work that depends on the
//   order of the lines) over a whole one-job decode. The card memory, also taken in order,
//   runs on the jobs one batch after the other and is not in that share. On a busy machine
//   the wall times say more about the other work than about the program: cpu_split_speedup is
//   the speedup the division of the work allows, one job's CPU time over that of the busiest
//   thread of the N-job run (the reading thread, or a worker on average), were each thread
//   given a processor of its own. independent_speedup is what N whole one-job decodes run at
//   once get over one: the ceiling this machine puts on any split of the work.
// - BM_DuplicateCheck: the capture's duplicate check and record for a message, with 10 and
//   with 10,000,000 timestamps already in the history; large_vs_small is the second over the
//   first (check_large_vs_small the same for the check alone), bytes_per_entry what the long
//   history holds per timestamp.
// - BM_OpenMessage: a message that never ends must not make the capture's memory follow the
//   input.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchCorpus.h"
#include "capture/UCapture.h"
#include "capture/UDecodePipeline.h"
#include "capture/URecentCards.h"
#include "capture/URecordText.h"
#include "capture/UTimestampHistory.h"
#include "formats/UAFormatISO8583.h"

namespace {

constexpr uint64_t kMessages = 100'000;
constexpr uint64_t kSeed = 8583;
constexpr size_t kBlock = 64 * 1024;

struct TCorpusFiles {
  std::string TracePath;
  std::string Wire;  // every message's wire text followed by a line break, in memory
};

const TCorpusFiles& Corpus() {
  static const TCorpusFiles files = [] {
    TCorpusFiles f;
    f.TracePath = (std::filesystem::temp_directory_path() / "tarvex_bench_decode.trace").string();
    std::ofstream trace(f.TracePath, std::ios::binary);
    WriteCorpusTrace(trace, kSeed, kMessages);
    trace.close();
    SettleFile(f.TracePath);
    std::ostringstream wire;
    WriteCorpusWire(wire, kSeed, kMessages);
    f.Wire = wire.str();
    return f;
  }();
  return files;
}

double Clock(clockid_t Which) {
  timespec now{};
  clock_gettime(Which, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The best of three passes of every copy of the scan, in ns per message of CPU time.
double ScanNsPerMessage() {
  return BestScanNsPerMessage(Corpus().Wire, kMessages);
}

// One decode of the corpus trace as tarvexctl decode runs it; the number of records.
int DecodeOnce(int Jobs) {
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string kept;
  const auto flush = [&] {
    benchmark::DoNotOptimize(write(out, kept.data(), kept.size()));
    kept.clear();
  };
  int records = 0;
  {
    TDecodePipeline pipeline(
        Jobs,
        [](const TRecordEvent& Record, std::string& Out) {
          AppendRecordLines(Record, /*ShowCardData=*/false, Out);
        },
        [&](std::string_view Bytes) {
          ++records;
          kept.append(Bytes);
          if (kept.size() >= kBlock) flush();
          return true;
        });
    TLogFanOut noLog;
    TTraceCapture capture(noLog);
    capture.HandOffRecords(
        [&](TRecordEvent&& Record, bool Parse) { pipeline.Take(std::move(Record), Parse); });
    TTraceLineSplitter splitter(capture);
    const int in = open(Corpus().TracePath.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> block(kBlock);
    for (ssize_t got; (got = read(in, block.data(), block.size())) > 0;) {
      splitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
      // As decode does: what was read goes on early only when the input pauses.
      if (static_cast<size_t>(got) < block.size()) pipeline.Submit();
    }
    splitter.Finish();
    close(in);
    pipeline.Finish();
    records = capture.HistoryCount();
  }
  flush();
  close(out);
  return records;
}

// The reading thread's own share of a decode: reading, splitting and the capture (timestamps,
// the duplicate check), the records handed off and dropped. CPU time of this thread.
double CaptureOnlyCpu() {
  const double start = Clock(CLOCK_THREAD_CPUTIME_ID);
  TLogFanOut noLog;
  TTraceCapture capture(noLog);
  capture.HandOffRecords([](TRecordEvent&& Record, bool) { benchmark::DoNotOptimize(Record); });
  TTraceLineSplitter splitter(capture);
  const int in = open(Corpus().TracePath.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> block(kBlock);
  for (ssize_t got; (got = read(in, block.data(), block.size())) > 0;)
    splitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
  splitter.Finish();
  close(in);
  return Clock(CLOCK_THREAD_CPUTIME_ID) - start;
}

void BM_Decode(benchmark::State& State) {
  Corpus();
  DecodeOnce(1);  // warm: the file in the page cache, the allocator's pools
  double best = std::numeric_limits<double>::max();
  int records = 0;
  for (auto _ : State) {
    const double start = Clock(CLOCK_THREAD_CPUTIME_ID);
    records = DecodeOnce(1);
    best = std::min(best, (Clock(CLOCK_THREAD_CPUTIME_ID) - start) / kMessages);
  }
  if (records != static_cast<int>(kMessages)) State.SkipWithError("messages were lost");
  const double scan = ScanNsPerMessage();
  State.counters["ns_per_message"] = best;
  State.counters["scan_ns_per_message"] = scan;
  State.counters["vs_scan"] = best / scan;
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodeJobs(benchmark::State& State) {
  const int jobs = static_cast<int>(State.range(0));
  Corpus();
  DecodeOnce(1);
  double bestOne = std::numeric_limits<double>::max();
  double bestMany = std::numeric_limits<double>::max();
  double cpuOne = std::numeric_limits<double>::max();
  double cpuMany = std::numeric_limits<double>::max();
  double captureOnly = std::numeric_limits<double>::max();
  double busiest = 0;  // CPU time of the busiest thread of the N-job run (workers averaged)
  double bestIndependent = std::numeric_limits<double>::max();
  for (auto _ : State) {
    double start = Clock(CLOCK_MONOTONIC);
    double processStart = Clock(CLOCK_PROCESS_CPUTIME_ID);
    DecodeOnce(1);
    bestOne = std::min(bestOne, Clock(CLOCK_MONOTONIC) - start);
    cpuOne = std::min(cpuOne, Clock(CLOCK_PROCESS_CPUTIME_ID) - processStart);

    start = Clock(CLOCK_MONOTONIC);
    processStart = Clock(CLOCK_PROCESS_CPUTIME_ID);
    const double threadStart = Clock(CLOCK_THREAD_CPUTIME_ID);
    DecodeOnce(jobs);
    bestMany = std::min(bestMany, Clock(CLOCK_MONOTONIC) - start);
    const double process = Clock(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const double reader = Clock(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    if (process < cpuMany) {
      cpuMany = process;
      busiest = std::max(reader, (process - reader) / (jobs - 1));
    }

    captureOnly = std::min(captureOnly, CaptureOnlyCpu());

    // N whole one-job decodes at once share nothing but the machine: what they get over one
    // is the most any split of one decode could get here (virtual processors may share a
    // physical core, caches and memory bandwidth).
    start = Clock(CLOCK_MONOTONIC);
    {
      std::vector<std::jthread> decodes;
      for (int i = 0; i < jobs; ++i) decodes.emplace_back([] { DecodeOnce(1); });
    }
    bestIndependent = std::min(bestIndependent, Clock(CLOCK_MONOTONIC) - start);
  }
  State.counters["one_job_msgs_per_s"] = kMessages / bestOne * 1e9;
  State.counters["msgs_per_s"] = kMessages / bestMany * 1e9;
  State.counters["speedup"] = bestOne / bestMany;
  State.counters["cpu_vs_one_job"] = cpuMany / cpuOne;
  State.counters["cpu_split_speedup"] = cpuOne / busiest;
  State.counters["ordered_share"] = captureOnly / cpuOne;
  State.counters["independent_speedup"] = jobs * bestOne / bestIndependent;
}
BENCHMARK(BM_DecodeJobs)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// One round of Count new timestamps, ascending from From as a trace's are: each checked, and
// recorded when not seen. CPU ns per message, and of the check alone.
struct TCheckCost {
  double CheckAndRecord;
  double Check;
};

TCheckCost CheckRound(TTimestampHistory& History, int64_t From, int Count) {
  double start = Clock(CLOCK_THREAD_CPUTIME_ID);
  int seen = 0;
  for (int i = 0; i < Count; ++i) seen += History.Seen(TDateTime{From + i * 10});
  benchmark::DoNotOptimize(seen);
  const double check = (Clock(CLOCK_THREAD_CPUTIME_ID) - start) / Count;
  start = Clock(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < Count; ++i) {
    const TDateTime stamp{From + i * 10};
    if (!History.Seen(stamp)) History.Record(stamp, true);
  }
  return {(Clock(CLOCK_THREAD_CPUTIME_ID) - start) / Count, check};
}

void BM_DuplicateCheck(benchmark::State& State) {
  constexpr int64_t kLarge = 10'000'000;
  constexpr int kChecks = 100'000;
  TCheckCost small{};
  TCheckCost large{};
  double perEntry = 0;
  for (auto _ : State) {
    TTimestampHistory few;
    for (int64_t i = 0; i < 10; ++i) few.Record(TDateTime{i * 10}, true);
    TTimestampHistory many;
    for (int64_t i = 0; i < kLarge; ++i) many.Record(TDateTime{i * 10}, true);
    perEntry = static_cast<double>(many.MemoryBytes()) / static_cast<double>(kLarge);
    // Rounds alternate between the two histories, so that a busy moment of the machine falls
    // on both alike; the best round of each counts. Each round gives both the same new
    // timestamps, so both grow by as many entries (and fresh memory) per round.
    small = large = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int round = 0; round < 10; ++round) {
      const int64_t from = (kLarge + round * kChecks) * 10;
      const TCheckCost s = CheckRound(few, from, kChecks);
      const TCheckCost l = CheckRound(many, from, kChecks);
      small = {std::min(small.CheckAndRecord, s.CheckAndRecord), std::min(small.Check, s.Check)};
      large = {std::min(large.CheckAndRecord, l.CheckAndRecord), std::min(large.Check, l.Check)};
    }
  }
  State.counters["ns_with_10"] = small.CheckAndRecord;
  State.counters["ns_with_10M"] = large.CheckAndRecord;
  State.counters["large_vs_small"] = large.CheckAndRecord / small.CheckAndRecord;
  State.counters["check_large_vs_small"] = large.Check / small.Check;
  State.counters["bytes_per_entry"] = perEntry;
}
BENCHMARK(BM_DuplicateCheck)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// The card memory (TRecentCards::Remember, as the capture calls it for every record just
// parsed) on the corpus's first 20,000 messages: each pass parses every message into one
// reused object, once alone and once followed by Remember, so that the message is as warm as
// in a decode. ns_per_message is the CPU time of this thread per message of the best second
// pass less the best first; vs_scan that time over the scan's (lower is better); found how many
// numbers Remember reported in a pass.
void BM_RecentCards(benchmark::State& State) {
  constexpr size_t kMessagesUsed = 20'000;
  std::vector<std::string_view> lines;
  const std::string_view wire = Corpus().Wire;
  for (size_t from = 0; from < wire.size() && lines.size() < kMessagesUsed;) {
    const size_t end = wire.find('\n', from);
    lines.push_back(wire.substr(from, end - from));
    from = end + 1;
  }
  const std::shared_ptr<TAFormatISO8583> message = TAFormatISO8583::Create(1);
  TRecordEvent record;
  record.Source = "SWITCH";
  record.Destination = "BANK-A";
  record.Message = message;
  std::string text;
  // One pass over the lines; the CPU time it took.
  const auto pass = [&](bool Remember, size_t& Found) {
    TRecentCards cards;
    const double start = Clock(CLOCK_THREAD_CPUTIME_ID);
    for (const std::string_view line : lines) {
      text.assign(line);
      try {
        message->Unpack(text);
      } catch (const std::exception&) {
        continue;
      }
      if (Remember) Found += cards.Remember(record).size();
      benchmark::DoNotOptimize(message->HasBit(2));
    }
    return Clock(CLOCK_THREAD_CPUTIME_ID) - start;
  };
  double parse = std::numeric_limits<double>::max();
  double both = parse;
  size_t found = 0;
  for (auto _ : State) {
    size_t none = 0;
    parse = std::min(parse, pass(false, none));
    found = 0;
    both = std::min(both, pass(true, found));
  }
  const double best = (both - parse) / static_cast<double>(lines.size());
  State.counters["ns_per_message"] = best;
  State.counters["vs_scan"] = best / ScanNsPerMessage();
  State.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_RecentCards)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
