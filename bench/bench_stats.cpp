// tarvexctl stats against tarvexctl decode with one job, on the same trace in the same run.
//
// - BM_StatsAgainstDecode: both programs (the tarvexctl built beside this benchmark) read a
//   trace of traffic that answers itself (below); stats_over_decode is the CPU time (user and
//   system) of stats over that of decode, the best of several alternating runs of each. Both
//   split the trace into lines and run the capture; decode then formats and writes every
//   record, stats counts, pairs and times instead. The target is at most 2.
// - BM_StatsMemory: the statistics read the corpus trace itself, whose messages are drawn
//   independently, so few requests find their response and most stay open: heap_MiB is the
//   most heap the statistics held (above what was in use before) beside open_requests, what it
//   follows, and heap_ratio the same heap over that on a trace a tenth as long: no more than
//   the ratio of their open requests, open_ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bench/BenchCorpus.h"
#include "capture/UCapture.h"
#include "report/UTraceStats.h"

extern char** environ;

namespace {

constexpr uint64_t kSeed = 8583;

std::string TracePath(const std::string& Kind, uint64_t Messages) {
  return (std::filesystem::temp_directory_path() /
          ("tarvex_bench_stats_" + Kind + "_" + std::to_string(Messages) + ".trace"))
      .string();
}

std::string CorpusTrace(uint64_t Messages) {
  const std::string path = TracePath("corpus", Messages);
  std::ofstream out(path, std::ios::binary);
  WriteCorpusTrace(out, kSeed, Messages);
  return path;
}

// "10/06/15 08:00:00.00" and on, 100 a second: the begin line's last two digits are read as
// milliseconds, so every message has a timestamp of its own and none is a duplicate.
std::string Stamp(uint64_t Number) {
  const uint64_t seconds = 8 * 3600 + Number / 100;
  char text[32];
  std::snprintf(text, sizeof text, "10/06/%02u %02u:%02u:%02u.%02u",
                static_cast<unsigned>(15 + seconds / 86400),
                static_cast<unsigned>(seconds / 3600 % 24),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                static_cast<unsigned>(Number % 100));
  return text;
}

// The corpus made into traffic that answers itself: each corpus message is sent as a request
// (third digit of its type 0) from its source and answered (third digit 1, the same fields)
// the other way kInFlight messages later, so that several requests are open at once; one in
// a hundred gets no answer. Messages messages in all.
std::string PairedTrace(uint64_t Messages) {
  constexpr size_t kInFlight = 8;
  const std::string path = TracePath("paired", Messages);
  std::ofstream out(path, std::ios::binary);
  TCorpus corpus(kSeed);
  std::deque<TCorpusMessage> waiting;
  uint64_t written = 0;
  const auto write = [&](TCorpusMessage Message) {
    Message.Timestamp = Stamp(written++);
    for (const std::string& line : CorpusTraceLines(Message)) out << line << "\r\n";
  };
  while (written < Messages) {
    TCorpusMessage request = corpus.Next();
    request.Wire[2] = '0';
    if (corpus.Count() % 100 != 0) {
      TCorpusMessage response = request;
      response.Wire[2] = '1';
      std::swap(response.Source, response.Destination);
      waiting.push_back(std::move(response));
    }
    write(std::move(request));
    if (waiting.size() > kInFlight && written < Messages) {
      write(std::move(waiting.front()));
      waiting.pop_front();
    }
  }
  // Read as a trace on disk is read (SettleFile), which needs its bytes written out first.
  out.close();
  SettleFile(path);
  return path;
}

// The tarvexctl built beside this program.
std::string Tarvexctl() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tarvexctl").string();
}

// CPU seconds (user and system) of one tarvexctl run with Args, its output to /dev/null; a
// negative number when it did not run or failed.
double ChildCpuSeconds(const std::vector<std::string>& Args) {
  std::vector<std::string> args = {Tarvexctl()};
  args.insert(args.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  const auto seconds = [](const timeval& T) {
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_StatsAgainstDecode(benchmark::State& State) {
  const auto messages = static_cast<uint64_t>(State.range(0));
  const std::string path = PairedTrace(messages);
  double decode = std::numeric_limits<double>::max();
  double stats = std::numeric_limits<double>::max();
  for (auto _ : State) {
    // Runs alternate, so that a busy moment of the machine falls on both alike; the best run
    // of each counts.
    for (int round = 0; round < 3; ++round) {
      const double d = ChildCpuSeconds({"decode", "--quiet", "--jobs", "1", path});
      const double s = ChildCpuSeconds({"stats", "--quiet", path});
      if (d < 0 || s < 0) {
        State.SkipWithError(("could not run " + Tarvexctl()).c_str());
        break;
      }
      decode = std::min(decode, d);
      stats = std::min(stats, s);
    }
  }
  // What the trace holds, as the statistics see it.
  TTraceStats counted;
  {
    TTraceCapture capture(counted);
    TTraceLineSplitter splitter([&](std::string_view Line) { capture.isoChannelChange(Line); });
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(64 * 1024);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
      splitter.Feed(std::string_view(block.data(), static_cast<size_t>(in.gcount())));
    splitter.Finish();
  }
  if (counted.Messages() != static_cast<int64_t>(messages)) State.SkipWithError("messages lost");
  State.counters["messages"] = static_cast<double>(messages);
  State.counters["answered"] = static_cast<double>(counted.Answered());
  State.counters["open_requests"] = static_cast<double>(counted.Unanswered());
  State.counters["decode_cpu_s"] = decode;
  State.counters["stats_cpu_s"] = stats;
  State.counters["stats_over_decode"] = stats / decode;
  std::filesystem::remove(path);
}
BENCHMARK(BM_StatsAgainstDecode)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// Reads Path through a capture logging into Sink; calls Sample every 16 blocks.
void ReadTrace(const std::string& Path, TLogSink& Sink, const std::function<void()>& Sample) {
  TTraceCapture capture(Sink);
  TTraceLineSplitter splitter([&](std::string_view Line) { capture.isoChannelChange(Line); });
  std::vector<char> block(64 * 1024);
  const int fd = open(Path.c_str(), O_RDONLY);
  size_t blocks = 0;
  for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;) {
    splitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
    if (++blocks % 16 == 0) Sample();
  }
  splitter.Finish();
  close(fd);
}

void BM_StatsMemory(benchmark::State& State) {
  const auto messages = static_cast<uint64_t>(State.range(0));
  const std::string path = CorpusTrace(messages);
  const std::string tenth = CorpusTrace(messages / 10);
  size_t heap = 0, tenthHeap = 0;
  int64_t open = 0, tenthOpen = 0;
  for (auto _ : State) {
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
  State.counters["messages"] = static_cast<double>(messages);
  State.counters["heap_MiB"] = static_cast<double>(heap) / (1024.0 * 1024.0);
  State.counters["open_requests"] = static_cast<double>(open);
  State.counters["heap_ratio"] =
      static_cast<double>(heap) / static_cast<double>(std::max<size_t>(tenthHeap, 1));
  State.counters["open_ratio"] =
      static_cast<double>(open) / static_cast<double>(std::max<int64_t>(tenthOpen, 1));
  std::filesystem::remove(path);
  std::filesystem::remove(tenth);
}
BENCHMARK(BM_StatsMemory)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
