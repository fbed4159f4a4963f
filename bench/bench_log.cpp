// The console's log view at the scale of a live switch. Records are corpus records (a pool of
// 10,000 made by the console's own capture from seed 8583, about 540 bytes each), appended the
// way AddLog appends them: one AppendLog per record, then the event loop's turn, where the view
// repaints at most once a display frame. Every target is printed as a ratio of two figures of
// the same run:
//  - AppendRecords/N/budget: time per record over the whole run (wall and this thread's CPU,
//    beside the CPU of an idle turn of the event loop) and, for the first and the last 10,000
//    records, flat = last / first in CPU time (target 1.5 at most); memory growth of the process
//    (RSS) per byte of record text, and growth_vs_target = growth / allowed, where allowed is 1.25
//    times the record bytes plus 32 MB below the budget, the budget plus 64 MB above it (target
//    1 at most); clear_left_MB, what "Clear All" leaves of the growth (target 32 MB at most);
//    paints_per_frame (target 1 at most).
//  - ScrollAndPaint: one screen scrolled to a random place and painted, at 1,000,000 records
//    against 10 (ratio; target about 1).
//  - TypeInMiddle: one character, or Enter, typed into the middle of 1,000,000 records and the
//    screen repainted, against the same at 10 records (ratio), with the time itself.
//  - FindAcrossTheLog: a search through 1,000,000 records to a match at the very end, with the
//    longest turn it held the event loop.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The 1,000,000-record
// runs write the text beyond the budget to a temporary file in $TMPDIR or /var/tmp.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/ULogView.h"
#include "bench/BenchCorpus.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::uint64_t kSeed = 8583;
constexpr std::size_t kPoolRecords = 10'000;
constexpr long kFlatWindow = 10'000;
constexpr long kLargeLog = 1'000'000;
constexpr long kSmallLog = 10;
// The log's place in the window: the client area above the command panel.
constexpr QSize kLogSize{379, 521 - 32};
constexpr double kMB = 1024.0 * 1024.0;
constexpr double kFrameMs = 16.0;
constexpr double kGrowthPerByte = 1.25;
constexpr double kGrowthBelowBudgetMB = 32;
constexpr double kGrowthAboveBudgetMB = 64;

double Microseconds(TClock::duration Elapsed) {
  return std::chrono::duration<double, std::micro>(Elapsed).count();
}

// The resident set of the process, from /proc/self/statm.
double ResidentMB() {
  unsigned long size = 0;
  unsigned long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / kMB;
}

// The record texts, made once before anything is measured.
const std::vector<std::string>& Pool() {
  static const std::vector<std::string> pool = [] {
    std::vector<std::string> texts;
    TCorpus corpus(kSeed);
    TCorpusRecords records;
    while (texts.size() < kPoolRecords) {
      for (std::string& text : records.Texts(corpus.Next())) texts.push_back(std::move(text));
    }
    return texts;
  }();
  return pool;
}

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* Widget) { Widget->installEventFilter(this); }
  long Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

std::unique_ptr<TLogView> ShownView() {
  auto view = std::make_unique<TLogView>();
  view->resize(kLogSize);
  view->show();
  QCoreApplication::processEvents();
  return view;
}

// Appends Count pool records, each followed by the event loop's turn; returns the bytes.
double Fill(TLogView& View, long Count) {
  const std::vector<std::string>& pool = Pool();
  double bytes = 0;
  for (long i = 0; i < Count; ++i) {
    const std::string& text = pool[static_cast<std::size_t>(i) % pool.size()];
    View.AppendLog(text);
    bytes += static_cast<double>(text.size());
    QCoreApplication::processEvents();
  }
  return bytes;
}

// This thread's CPU time: the machine may be shared, and its other work should not count.
TClock::duration ThreadCpu() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Wall and CPU time at one moment.
struct TStamp {
  TClock::time_point Wall = TClock::now();
  TClock::duration Cpu = ThreadCpu();
};

// The event loop's turn alone, with nothing appended: what every poke costs anyway.
double IdleTurnCpuUs(TLogView& View, long Turns) {
  View.viewport()->update();
  const TStamp start;
  for (long i = 0; i < Turns; ++i) QCoreApplication::processEvents();
  return Microseconds(ThreadCpu() - start.Cpu) / static_cast<double>(Turns);
}

void AppendRecords(benchmark::State& State) {
  const long records = State.range(0);
  const auto budget = static_cast<std::size_t>(State.range(1)) << 20;
  const std::vector<std::string>& pool = Pool();
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<TLogView> view = ShownView();
    view->SetMemoryBudget(budget);
    const double idleUs = IdleTurnCpuUs(*view, kFlatWindow);
    TPaintCounter paints(view->viewport());
    ::malloc_trim(0);
    const double empty = ResidentMB();
    State.ResumeTiming();

    // Time stamps at the ends of the first and of the last kFlatWindow records.
    const long window = std::min(records, kFlatWindow);
    double bytes = 0;
    const TStamp start;
    TStamp firstEnd;
    TStamp lastStart;
    for (long i = 0; i < records; ++i) {
      if (i == records - window) lastStart = TStamp();
      const std::string& text = pool[static_cast<std::size_t>(i) % pool.size()];
      view->AppendLog(text);
      QCoreApplication::processEvents();
      bytes += static_cast<double>(text.size());
      if (i + 1 == window) firstEnd = TStamp();
    }
    const TStamp end;

    State.PauseTiming();
    QCoreApplication::processEvents();
    const double full = ResidentMB();
    const double spilled = static_cast<double>(view->Store().SpilledBytes()) / kMB;
    view->ClearLog();
    QCoreApplication::processEvents();
    const double cleared = ResidentMB();
    view.reset();
    State.ResumeTiming();

    const auto n = static_cast<double>(records);
    const auto w = static_cast<double>(window);
    const double firstCpu = Microseconds(firstEnd.Cpu - start.Cpu) / w;
    const double lastCpu = Microseconds(end.Cpu - lastStart.Cpu) / w;
    const double wallMs = std::chrono::duration<double, std::milli>(end.Wall - start.Wall).count();
    const double growth = full - empty;
    const double recordMB = bytes / kMB;
    const double budgetMB = static_cast<double>(budget) / kMB;
    const double below = recordMB * kGrowthPerByte + kGrowthBelowBudgetMB;
    const double allowed = below <= budgetMB ? below : budgetMB + kGrowthAboveBudgetMB;
    State.counters["us_per_record"] = wallMs * 1000 / n;
    State.counters["cpu_us_per_record"] = Microseconds(end.Cpu - start.Cpu) / n;
    State.counters["idle_turn_cpu_us"] = idleUs;
    State.counters["first10k_cpu_us"] = firstCpu;
    State.counters["last10k_cpu_us"] = lastCpu;
    State.counters["flat"] = lastCpu / firstCpu;
    State.counters["record_MB"] = recordMB;
    State.counters["growth_MB"] = growth;
    State.counters["growth_per_byte"] = growth / recordMB;
    State.counters["growth_vs_target"] = growth / allowed;
    State.counters["spilled_MB"] = spilled;
    State.counters["clear_left_MB"] = cleared - empty;
    State.counters["paints_per_frame"] =
        static_cast<double>(paints.Paints) / std::max(1.0, wallMs / kFrameMs);
  }
}

// A shown view holding Records pool records.
struct TFilledLog {
  explicit TFilledLog(long Records) : View(ShownView()) {
    Fill(*View, Records);
    View->AppendLog("Tarvex Channel Closed");
    QCoreApplication::processEvents();
  }
  std::unique_ptr<TLogView> View;
};

std::unique_ptr<TFilledLog> gSmall;
std::unique_ptr<TFilledLog> gLarge;

TFilledLog& SmallLog() {
  if (!gSmall) gSmall = std::make_unique<TFilledLog>(kSmallLog);
  return *gSmall;
}

TFilledLog& LargeLog() {
  if (!gLarge) gLarge = std::make_unique<TFilledLog>(kLargeLog);
  return *gLarge;
}

// Scrolls to Places random lines of View and repaints the screen each time; CPU time per
// screen.
double ScrollAndPaintOnce(TLogView& View, int Places) {
  std::mt19937_64 random(kSeed);
  QScrollBar* bar = View.verticalScrollBar();
  const TClock::duration start = ThreadCpu();
  for (int i = 0; i < Places; ++i) {
    bar->setValue(static_cast<int>(random() % static_cast<std::uint64_t>(bar->maximum() + 1)));
    View.viewport()->repaint();
  }
  return Microseconds(ThreadCpu() - start) / Places;
}

void ScrollAndPaint(benchmark::State& State) {
  constexpr int kPlaces = 500;
  TLogView& small = *SmallLog().View;
  TLogView& large = *LargeLog().View;
  double smallUs = 0;
  double largeUs = 0;
  for (auto _ : State) {
    smallUs = ScrollAndPaintOnce(small, kPlaces);
    largeUs = ScrollAndPaintOnce(large, kPlaces);
  }
  State.counters["small_us"] = smallUs;
  State.counters["large_us"] = largeUs;
  State.counters["large_vs_small"] = largeUs / smallUs;
}

// Types Key (with Text) at Line of View, Times times, each followed by a repaint of the
// screen; CPU time per key.
double TypeOnce(TLogView& View, std::size_t Line, Qt::Key Key, const QString& Text, int Times) {
  View.SetCaretPos({Line, 3});
  QCoreApplication::processEvents();
  const TClock::duration start = ThreadCpu();
  for (int i = 0; i < Times; ++i) {
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(&View, &press);
    View.viewport()->repaint();
  }
  return Microseconds(ThreadCpu() - start) / Times;
}

void TypeInMiddle(benchmark::State& State) {
  constexpr int kKeys = 200;
  TLogView& small = *SmallLog().View;
  TLogView& large = *LargeLog().View;
  double results[5] = {};
  for (auto _ : State) {
    results[0] = TypeOnce(small, small.LineCount() / 2, Qt::Key_X, QStringLiteral("x"), kKeys);
    results[1] = TypeOnce(large, large.LineCount() / 2, Qt::Key_X, QStringLiteral("x"), kKeys);
    results[2] =
        TypeOnce(small, small.LineCount() / 2, Qt::Key_Return, QStringLiteral("\r"), kKeys);
    results[3] =
        TypeOnce(large, large.LineCount() / 2, Qt::Key_Return, QStringLiteral("\r"), kKeys);
    // Near the start, in text that has moved to the temporary file.
    results[4] = TypeOnce(large, 1'000, Qt::Key_X, QStringLiteral("x"), kKeys);
  }
  State.counters["char_small_us"] = results[0];
  State.counters["char_large_us"] = results[1];
  State.counters["char_large_vs_small"] = results[1] / results[0];
  State.counters["enter_small_us"] = results[2];
  State.counters["enter_large_us"] = results[3];
  State.counters["enter_large_vs_small"] = results[3] / results[2];
  State.counters["char_moved_out_us"] = results[4];
}

void FindAcrossTheLog(benchmark::State& State) {
  TLogView& large = *LargeLog().View;
  double totalMs = 0;
  double cpuMs = 0;
  double longestMs = 0;
  bool found = false;
  for (auto _ : State) {
    large.SetCaretPos({0, 0});
    large.ShowFind();
    QLineEdit* text = large.findChild<QLineEdit*>(QStringLiteral("edFind"));
    text->setText(QStringLiteral("channel closed"));
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(&large, &TLogView::FindFinished, [&](bool Found) {
          done = true;
          found = Found;
        });
    const TClock::time_point start = TClock::now();
    const TClock::duration startCpu = ThreadCpu();
    TClock::duration longest{};
    {
      const TClock::time_point before = TClock::now();
      large.FindNext();
      longest = TClock::now() - before;
    }
    while (!done) {
      const TClock::time_point before = TClock::now();
      QCoreApplication::processEvents();
      longest = std::max(longest, TClock::now() - before);
    }
    totalMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    cpuMs = std::chrono::duration<double, std::milli>(ThreadCpu() - startCpu).count();
    longestMs = std::chrono::duration<double, std::milli>(longest).count();
    QObject::disconnect(connection);
    large.HideFind();
  }
  State.counters["search_ms"] = totalMs;
  State.counters["search_cpu_ms"] = cpuMs;
  State.counters["longest_turn_ms"] = longestMs;
  State.counters["found"] = found ? 1 : 0;
  State.counters["text_MB"] = static_cast<double>(large.Store().ByteCount()) / kMB;
}

void Register() {
  constexpr long kDefaultBudgetMB = static_cast<long>(TLogStore::kDefaultMemoryBudget >> 20);
  for (const long records : {10'000L, 100'000L, 1'000'000L}) {
    benchmark::RegisterBenchmark("AppendRecords", AppendRecords)
        ->Args({records, kDefaultBudgetMB})
        ->ArgNames({"records", "budget_MB"})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  // Far above a small budget: what stays in memory is the budget, not the log.
  benchmark::RegisterBenchmark("AppendRecords", AppendRecords)
      ->Args({1'000'000L, 64})
      ->ArgNames({"records", "budget_MB"})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ScrollAndPaint", ScrollAndPaint)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TypeInMiddle", TypeInMiddle)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FindAcrossTheLog", FindAcrossTheLog)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  Pool();
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gLarge.reset();
  gSmall.reset();
  return 0;
}
