// Cost of appending one record to the console's log as the log grows to 100,000 records. A
// poke that completes a message appends its record and returns to the event loop, which
// repaints the log; both are timed, since both stand between the client's poke and the next.
// The log only grows across the arguments, so the window is built once and topped up.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <memory>
#include <string>

#include "app/UMain.h"
#include "platform/dde/DdeServer.h"

namespace {

// A record as the capture makes it: nine lines, the last one empty.
const std::string kRecord =
    "Timestamp   : 2010/06/15 09:05:01.20\r\n"
    "Source      : SWITCH\r\n"
    "Destination : BILLER01\r\n"
    "MessageType : 0200\r\n"
    "Bitmap      : 7238000108818002\r\n"
    "Bits[002] = [411111******1111]\r\n"
    "Bits[003] = [380000]\r\n"
    "Bits[004] = [000000000000]\r\n"
    "Bits[007] = [0615090501]\r\n";

struct TLogWindow {
  TLogWindow() : Mgr(QString()), Main(Mgr) {
    Main.show();
    QCoreApplication::processEvents();
  }
  TDdeMgr Mgr;  // no name registered: the log is all that is measured
  TfrmUtama Main;
  long Records = 0;
};

TLogWindow& Window() {
  static TLogWindow window;
  return window;
}

void Append(benchmark::State& State, bool Repaint) {
  TLogWindow& w = Window();
  while (w.Records < State.range(0)) {
    w.Main.AddLog(kRecord);
    ++w.Records;
  }
  QCoreApplication::processEvents();

  for (auto _ : State) {
    w.Main.AddLog(kRecord);
    if (Repaint) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  w.Records += State.iterations();
  State.counters["records_before"] = static_cast<double>(State.range(0));
  State.counters["lines"] = static_cast<double>(w.Main.mmLog->document()->blockCount());
  State.SetItemsProcessed(State.iterations());
}

// At each size: the record alone, then the record and the event loop's turn (layout and
// repaint). Registered size by size, so that both see the same log.
void RegisterSizes() {
  for (const long records : {0L, 10'000L, 50'000L, 100'000L}) {
    benchmark::RegisterBenchmark("BM_AppendRecord", [](benchmark::State& S) { Append(S, false); })
        ->Arg(records)
        ->Iterations(1'000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_AppendRecordAndRepaint",
                                 [](benchmark::State& S) { Append(S, true); })
        ->Arg(records)
        ->Iterations(1'000)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  RegisterSizes();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
