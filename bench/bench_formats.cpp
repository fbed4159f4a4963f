// The parser, the builder and the description against the floor of the machine: a one-pass
// scan of the same bytes in memory (memchr for each line end plus a byte sum), measured in the
// same run. Every figure is printed as a ratio to that scan (counter vs_scan: time per message
// divided by the scan's time per message; lower is better), so that a slower or busier machine
// moves both sides alike. Allocations are counted by replacing the global operator new.
//
// The corpus: the benchmarks' shared traffic (BenchCorpus), 100,000 dialect-1 messages of seed
// 8583, kept in memory one string per message.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchCorpus.h"
#include "formats/UAFormatISO8583.h"

// ---- counting allocator

namespace {
// A plain count: the benchmarks run on one thread, and a locked increment would add its own
// cost to every allocation measured.
uint64_t gAllocations = 0;

void* CountedAlloc(std::size_t Size, std::size_t Align) {
  ++gAllocations;
  if (Size == 0) Size = 1;
  if (Align <= alignof(std::max_align_t)) return std::malloc(Size);
  return std::aligned_alloc(Align, (Size + Align - 1) / Align * Align);
}

void* CountedAllocOrThrow(std::size_t Size, std::size_t Align) {
  if (void* p = CountedAlloc(Size, Align)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t Size) {
  return CountedAllocOrThrow(Size, 0);
}
void* operator new[](std::size_t Size) {
  return CountedAllocOrThrow(Size, 0);
}
void* operator new(std::size_t Size, std::align_val_t Align) {
  return CountedAllocOrThrow(Size, static_cast<std::size_t>(Align));
}
void* operator new[](std::size_t Size, std::align_val_t Align) {
  return CountedAllocOrThrow(Size, static_cast<std::size_t>(Align));
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  return CountedAlloc(Size, 0);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
  return CountedAlloc(Size, 0);
}
void* operator new(std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
  return CountedAlloc(Size, static_cast<std::size_t>(Align));
}
void* operator new[](std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
  return CountedAlloc(Size, static_cast<std::size_t>(Align));
}
void operator delete(void* P) noexcept {
  std::free(P);
}
void operator delete[](void* P) noexcept {
  std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
  std::free(P);
}
void operator delete(void* P, std::align_val_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::align_val_t) noexcept {
  std::free(P);
}
void operator delete(void* P, std::size_t, std::align_val_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept {
  std::free(P);
}
void operator delete(void* P, const std::nothrow_t&) noexcept {
  std::free(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept {
  std::free(P);
}
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(P);
}

namespace {

uint64_t Allocations() {
  return gAllocations;
}

// ---- corpus

constexpr size_t kMessages = 100'000;
constexpr uint64_t kSeed = 8583;

struct Corpus {
  std::vector<std::string> Messages;
  std::string Joined;  // every message followed by a line break, as a wire file keeps them
};

const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    TCorpus draw(kSeed);
    for (size_t i = 0; i < kMessages; ++i) c.Joined.append(draw.Next().Wire).append("\n");
    // The messages as a reader of the file would hold them: one string per line, allocated
    // one after the other, not scattered among the generator's own allocations.
    c.Messages.reserve(kMessages);
    std::string_view rest = c.Joined;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      c.Messages.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    return c;
  }();
  return corpus;
}

// ---- the floor and the ratios

// CPU time of this thread, in nanoseconds: on a machine shared with other work, wall time
// would count their turns too.
double CpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The best scan pass of the run so far, in ns per message. Best of several passes on both
// sides: the least disturbed pass is the one that says what the code costs.
double gBestScan = std::numeric_limits<double>::max();

double ScanNsPerMessage() {
  const Corpus& corpus = TheCorpus();
  gBestScan = std::min(gBestScan, BestScanNsPerMessage(corpus.Joined, corpus.Messages.size()));
  return gBestScan;
}

// The best pass of parsing alone into one reused object, in ns per message, kept like the
// scan's.
double gBestUnpack = std::numeric_limits<double>::max();

double UnpackNsPerMessage() {
  const Corpus& corpus = TheCorpus();
  TAFormatISO8583 message(1);
  for (int pass = 0; pass < 5; ++pass) {
    const double start = CpuNow();
    for (const std::string& text : corpus.Messages) message.Unpack(text);
    benchmark::DoNotOptimize(message);
    gBestUnpack = std::min(gBestUnpack, (CpuNow() - start) / corpus.Messages.size());
  }
  return gBestUnpack;
}

// Runs Pass once per benchmark iteration, each a pass over Count messages, and prints the
// best pass against the scan, and the allocations of one pass per message.
// Returns the best time per message.
template <class F>
double MeasurePasses(benchmark::State& State, size_t Count, F&& Pass) {
  Pass();  // warm: first use of reused buffers
  double best = std::numeric_limits<double>::max();
  uint64_t allocations = 0;
  for (auto _ : State) {
    const uint64_t before = Allocations();
    const double start = CpuNow();
    Pass();
    best = std::min(best, CpuNow() - start);
    allocations = Allocations() - before;
  }
  const double perMessage = best / static_cast<double>(Count);
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Count));
  State.counters["ns_per_msg"] = perMessage;
  State.counters["vs_scan"] = perMessage / ScanNsPerMessage();
  State.counters["allocs_per_msg"] = static_cast<double>(allocations) / static_cast<double>(Count);
  return perMessage;
}

// ---- benchmarks

void BM_Scan(benchmark::State& State) {
  const Corpus& corpus = TheCorpus();
  // Each iteration takes the next copy of the scan, so the best of them is what is kept.
  size_t place = 0;
  gBestScan =
      std::min(gBestScan, MeasurePasses(State, corpus.Messages.size(), [&] {
                 benchmark::DoNotOptimize(ScanPasses()[place++ % kScanPlaces](corpus.Joined));
               }));
  State.counters["vs_scan"] = 1;
  State.counters["bytes_per_msg"] =
      static_cast<double>(corpus.Joined.size()) / static_cast<double>(corpus.Messages.size());
  size_t bits = 0;
  for (const std::string& text : corpus.Messages) {
    TAFormatISO8583::CreateFromData(text, 1)->ForEachBit(
        [&bits](int, std::string_view) { ++bits; });
  }
  State.counters["bits_per_msg"] =
      static_cast<double>(bits) / static_cast<double>(corpus.Messages.size());
}

// Parsing into one reused object and reading every present bit through the visitor.
void BM_UnpackVisit(benchmark::State& State) {
  const Corpus& corpus = TheCorpus();
  TAFormatISO8583 message(1);
  MeasurePasses(State, corpus.Messages.size(), [&] {
    size_t sum = 0;
    for (const std::string& text : corpus.Messages) {
      message.Unpack(text);
      message.ForEachBit([&](int Bit, std::string_view Value) { sum += Bit + Value.size(); });
    }
    benchmark::DoNotOptimize(sum);
  });
}

// The same through the accessors, as a caller that asks every bit does.
void BM_UnpackGetBitLoop(benchmark::State& State) {
  const Corpus& corpus = TheCorpus();
  TAFormatISO8583 message(1);
  MeasurePasses(State, corpus.Messages.size(), [&] {
    size_t sum = 0;
    for (const std::string& text : corpus.Messages) {
      message.Unpack(text);
      for (int n = 2; n <= 128; ++n) {
        if (message.HasBit(n)) sum += n + message.GetBit(n).size();
      }
    }
    benchmark::DoNotOptimize(sum);
  });
}

void BM_CreateFromData(benchmark::State& State) {
  const Corpus& corpus = TheCorpus();
  MeasurePasses(State, corpus.Messages.size(), [&] {
    for (const std::string& text : corpus.Messages) {
      auto message = TAFormatISO8583::CreateFromData(text, 1);
      benchmark::DoNotOptimize(message);
    }
  });
}

// What is done with a message right after it is parsed, as the capture does it: every corpus
// message is parsed into one reused object and then given to Op. The figure is Op's own share:
// the best pass less the best pass of parsing alone, both from this run.
template <class Op>
void MeasureAfterUnpack(benchmark::State& State, Op&& Apply) {
  const Corpus& corpus = TheCorpus();
  TAFormatISO8583 message(1);
  const double withUnpack = MeasurePasses(State, corpus.Messages.size(), [&] {
    for (const std::string& text : corpus.Messages) {
      message.Unpack(text);
      Apply(message);
    }
  });
  const double own = withUnpack - UnpackNsPerMessage();
  const double scan = ScanNsPerMessage();
  State.counters["ns_per_msg"] = own;
  State.counters["vs_scan"] = own / scan;
  State.counters["with_unpack_vs_scan"] = withUnpack / scan;
}

void BM_Pack(benchmark::State& State) {
  MeasureAfterUnpack(State, [](const TAFormatISO8583& Message) {
    std::string text = Message.Pack();
    benchmark::DoNotOptimize(text);
  });
}

// Pack writing every field again, as after a change to the message: ParseBitmap of the
// message's own bitmap ends the one-piece copy of the fields as parsed. Its cost is counted in.
void BM_PackFieldByField(benchmark::State& State) {
  MeasureAfterUnpack(State, [](TAFormatISO8583& Message) {
    Message.ParseBitmap(Message.GetBitmapText());
    std::string packed = Message.Pack();
    benchmark::DoNotOptimize(packed);
  });
}

void BM_GetBitmapText(benchmark::State& State) {
  MeasureAfterUnpack(State, [](const TAFormatISO8583& Message) {
    std::string text = Message.GetBitmapText();
    benchmark::DoNotOptimize(text);
  });
}

void BM_Describe(benchmark::State& State) {
  MeasureAfterUnpack(State, [](const TAFormatISO8583& Message) {
    std::string text = Message.Describe();
    benchmark::DoNotOptimize(text);
  });
}

}  // namespace

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackVisit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackGetBitLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateFromData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackFieldByField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetBitmapText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Describe)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
