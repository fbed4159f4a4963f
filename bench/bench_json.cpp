// JSON records against the text records, on the corpus's traffic. The JSON writer may cost
// no more than a third of what decoding costs, or a writer of our own should replace the
// library's: BM_ShareOfDecode/json:1 measures both in the same iterations and reports share,
// the time spent in the JSON sink (masking and formatting) over the time of the whole decode
// that writes JSON (capture, parse, sink); json:0 gives the same for the text record. The
// other benchmarks give the formatting alone, text against JSON, over the same record events.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchCorpus.h"
#include "capture/UCapture.h"
#include "capture/URecordText.h"
#include "report/UJsonRecord.h"

namespace {

constexpr std::uint64_t kSeed = 8583;
constexpr int kMessages = 5000;

// The corpus as poked lines.
const std::vector<std::string>& CorpusLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    TCorpus corpus(kSeed);
    for (int i = 0; i < kMessages; ++i)
      for (std::string& line : CorpusTraceLines(corpus.Next())) all.push_back(std::move(line));
    return all;
  }();
  return lines;
}

class TCollect : public TLogSink {
 public:
  void Write(const TLogEvent& Event) override {
    if (const auto* record = std::get_if<TRecordEvent>(&Event)) Records.push_back(*record);
  }
  std::vector<TRecordEvent> Records;
};

// The corpus's record events, made once.
const std::vector<TRecordEvent>& CorpusRecords() {
  static const std::vector<TRecordEvent> records = [] {
    TCollect collect;
    TTraceCapture capture(collect);
    for (const std::string& line : CorpusLines()) capture.isoChannelChange(line);
    return collect.Records;
  }();
  return records;
}

void BM_FormatText(benchmark::State& State) {
  const std::vector<TRecordEvent>& records = CorpusRecords();
  std::string out;
  TTextSink text([&out](const std::string& Text) {
    out += Text;
    out += "\r\n";
  });
  for (auto _ : State) {
    out.clear();
    for (const TRecordEvent& record : records) text.Write(record);
    benchmark::DoNotOptimize(out.data());
  }
  State.counters["records/s"] = benchmark::Counter(static_cast<double>(records.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  State.counters["bytes/record"] = static_cast<double>(out.size()) / records.size();
}
BENCHMARK(BM_FormatText)->Unit(benchmark::kMillisecond);

void BM_FormatJson(benchmark::State& State) {
  const std::vector<TRecordEvent>& records = CorpusRecords();
  const TJsonOptions options{.ShowCardData = false, .Names = State.range(0) != 0};
  std::string out;
  for (auto _ : State) {
    out.clear();
    for (const TRecordEvent& record : records) AppendRecordJson(out, record, options);
    benchmark::DoNotOptimize(out.data());
  }
  State.counters["records/s"] = benchmark::Counter(static_cast<double>(records.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  State.counters["bytes/record"] = static_cast<double>(out.size()) / records.size();
}
BENCHMARK(BM_FormatJson)->ArgName("names")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The decode of the whole corpus with JSON out (or text, with Arg 0), timing the sink inside
// it: share is the sink's part of the whole decode.
void BM_ShareOfDecode(benchmark::State& State) {
  using TClock = std::chrono::steady_clock;
  const std::vector<std::string>& lines = CorpusLines();
  TClock::duration total{};
  TClock::duration formatting{};
  std::string out;
  for (auto _ : State) {
    out.clear();
    const TClock::time_point start = TClock::now();
    TJsonSink json([&out](const std::string& Line) { out += Line; },
                   {.ShowCardData = false, .Names = false});
    TTextSink text([&out](const std::string& Text) {
      out += Text;
      out += "\r\n";
    });
    TLogSink& sink = State.range(0) != 0 ? static_cast<TLogSink&>(json) : text;
    // Times the sink alone: formatting and the copy of its line.
    class TTimed : public TLogSink {
     public:
      TTimed(TLogSink& Next, TClock::duration& Spent) : FNext(Next), FSpent(Spent) {}
      void Write(const TLogEvent& Event) override {
        const TClock::time_point from = TClock::now();
        FNext.Write(Event);
        FSpent += TClock::now() - from;
      }

     private:
      TLogSink& FNext;
      TClock::duration& FSpent;
    } timed(sink, formatting);
    TTraceCapture capture(timed);
    for (const std::string& line : lines) capture.isoChannelChange(line);
    total += TClock::now() - start;
    benchmark::DoNotOptimize(out.data());
  }
  State.counters["share"] = std::chrono::duration<double>(formatting).count() /
                            std::chrono::duration<double>(total).count();
  State.counters["messages/s"] = benchmark::Counter(static_cast<double>(kMessages),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShareOfDecode)->ArgName("json")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same decode with the text record, for the messages/s beside it.
void BM_TextDecode(benchmark::State& State) {
  const std::vector<std::string>& lines = CorpusLines();
  std::string out;
  for (auto _ : State) {
    out.clear();
    TTextSink text([&out](const std::string& Text) {
      out += Text;
      out += "\r\n";
    });
    TTraceCapture capture(text);
    for (const std::string& line : lines) capture.isoChannelChange(line);
    benchmark::DoNotOptimize(out.data());
  }
  State.counters["messages/s"] = benchmark::Counter(static_cast<double>(kMessages),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TextDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
