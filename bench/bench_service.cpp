// The conversation service under load:
//  - FeedIntoServe: acknowledged pokes per second from one `tarvexctl feed` into a
//    `tarvexctl serve` (both real processes), one poke at a time and pipelined;
//  - ServeAgainstEcho: the same pipelined feed into serve and into a bare Unix-socket echo that
//    answers every frame at once, in one run, and their ratio: what the service costs over
//    the socket and the feeder themselves;
//  - PokeRoundTrip: one poke and its acknowledgement, client in this process, serve in another;
//  - LatenessDuringFlood: the worst lateness of a 10 ms timer beside the service while a peer
//    floods it with pipelined pokes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dde/DdeClient.h"
#include "platform/dde/DdeServer.h"
#include "tests/platform/dde/ServiceTestKit.h"

namespace {

constexpr int kMessages = 4000;  // five lines each

// A trace of distinct messages, so no iteration's pokes are dropped as duplicates.
std::string MakeTrace(const std::string& Path) {
  std::ofstream out(Path, std::ios::binary);
  for (int i = 0; i < kMessages; ++i) {
    char begin[64];
    std::snprintf(begin, sizeof begin, "<Begin>               10/06/15 %02d:%02d:%02d.%02d",
                  i / 6000 % 24, i / 100 % 60, i / 10 % 60, i % 10 * 10);
    out << begin << "\nSOUR : SWITCH\nDEST : HOST\n"
        << "DATA : 0800822000000000000004000000000000000615080000000001001\n<End>\n";
  }
  return Path;
}

struct TServeProcess {
  TServeProcess(const TTempRuntimeDir& Dir)
      : Process(TarvexctlBesideMe(), {"serve"}), Ready(WaitForService(Dir.Socket("tarvex"))) {}
  TBackgroundProcess Process;
  bool Ready;
};

void FeedIntoServe(benchmark::State& State) {
  TTempRuntimeDir dir;
  if (!std::filesystem::exists(TarvexctlBesideMe())) {
    State.SkipWithError("tarvexctl is not built beside this benchmark");
    return;
  }
  const std::string trace = MakeTrace(dir.Path() + "/trace");
  const std::string window = std::to_string(State.range(0));
  for (auto _ : State) {
    TServeProcess serve(dir);  // fresh history each time: every message is processed
    if (!serve.Ready) {
      State.SkipWithError("serve did not start");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    TBackgroundProcess feed(TarvexctlBesideMe(), {"feed", "--window", window, trace});
    const int status = feed.Wait(60000);
    State.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) {
      State.SkipWithError("feed failed");
      return;
    }
  }
  State.SetItemsProcessed(State.iterations() * kMessages * 5);
  State.SetLabel("items = acknowledged pokes");
}
BENCHMARK(FeedIntoServe)
    ->Arg(1)
    ->Arg(64)
    ->ArgName("window")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The floor the service is measured against: listens where the service would and answers
// every frame with the service's acknowledgement as soon as its line end is read, doing nothing
// else. System calls only: it runs in a forked child, until killed.
[[noreturn]] void BareEcho(const std::string& Path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (listener < 0 || Path.size() >= sizeof addr.sun_path) ::_exit(2);
  std::memcpy(addr.sun_path, Path.c_str(), Path.size() + 1);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 8) != 0)
    ::_exit(2);
  char buf[65536];
  std::string answers;
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    for (;;) {
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) break;
      answers.clear();
      for (ssize_t i = 0; i < got; ++i)
        if (buf[i] == '\n') answers += "ACK\n";
      if (!answers.empty() && ::send(fd, answers.data(), answers.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(fd);
  }
}

// Seconds one pipelined feed of Trace takes, from its start to its exit; negative on failure.
double TimedFeed(const std::string& Trace) {
  const auto start = std::chrono::steady_clock::now();
  TBackgroundProcess feed(TarvexctlBesideMe(), {"feed", "--window", "64", Trace});
  if (feed.Wait(60000) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ServeAgainstEcho(benchmark::State& State) {
  TTempRuntimeDir dir;
  if (!std::filesystem::exists(TarvexctlBesideMe())) {
    State.SkipWithError("tarvexctl is not built beside this benchmark");
    return;
  }
  const std::string trace = MakeTrace(dir.Path() + "/trace");
  const double lines = kMessages * 5.0;
  double serveSeconds = 0;
  double echoSeconds = 0;
  for (auto _ : State) {
    {
      TServeProcess serve(dir);
      if (!serve.Ready) {
        State.SkipWithError("serve did not start");
        return;
      }
      const double took = TimedFeed(trace);
      if (took < 0) {
        State.SkipWithError("feed into serve failed");
        return;
      }
      serveSeconds += took;
    }
    // serve is gone and its socket with it: the echo takes the same place.
    const std::string socket = dir.Socket("tarvex");
    ::mkdir((dir.Path() + "/tarvex").c_str(), 0700);
    ::unlink(socket.c_str());
    const pid_t echo = ::fork();
    if (echo == 0) BareEcho(socket);
    const bool listening = WaitForService(socket);
    const double took = listening ? TimedFeed(trace) : -1;
    ::kill(echo, SIGKILL);
    ::waitpid(echo, nullptr, 0);
    ::unlink(socket.c_str());
    if (took < 0) {
      State.SkipWithError("feed into the echo failed");
      return;
    }
    echoSeconds += took;
  }
  const double runs = static_cast<double>(State.iterations());
  State.counters["serve_lines_per_s"] = lines * runs / serveSeconds;
  State.counters["echo_lines_per_s"] = lines * runs / echoSeconds;
  // The target: at least 0.5.
  State.counters["serve_vs_echo"] = echoSeconds / serveSeconds;
}
BENCHMARK(ServeAgainstEcho)->Iterations(3)->Unit(benchmark::kMillisecond);

void PokeRoundTrip(benchmark::State& State) {
  TTempRuntimeDir dir;
  if (!std::filesystem::exists(TarvexctlBesideMe())) {
    State.SkipWithError("tarvexctl is not built beside this benchmark");
    return;
  }
  TServeProcess serve(dir);
  TDdeClientConv conv;
  if (!serve.Ready || !conv.Connect("Tarvex", "Data")) {
    State.SkipWithError("no service");
    return;
  }
  // A line the capture ignores while it waits for a message: the cost is the round trip.
  for (auto _ : State) {
    if (!conv.Poke("isoChannel", "DATA : 0800").Ok()) {
      State.SkipWithError("poke failed");
      return;
    }
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(PokeRoundTrip)->Unit(benchmark::kMicrosecond);

// The flooding peer: writes Pokes pipelined pokes as fast as the service takes them and reads
// the answers as they come. System calls only: it runs in a forked child.
[[noreturn]] void Flood(const std::string& Path, int Pokes) {
  TRawPeer peer;
  if (!peer.Connect(Path)) ::_exit(2);
  const int fd = peer.Fd();
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string out = "CONNECT Data\n";
  const std::string poke = "POKE isoChannel CF_TEXT DATA : 08008220000000000000040000000000000\n";
  for (int i = 0; i < Pokes; ++i) out += poke;
  size_t sent = 0;
  long answers = 0;
  char buf[65536];
  while (answers < Pokes + 1) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
    ::poll(&p, 1, 1000);
    if (sent < out.size()) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got == 0) ::_exit(3);
    for (ssize_t i = 0; i < got; ++i) answers += buf[i] == '\n';
  }
  ::_exit(0);
}

void LatenessDuringFlood(benchmark::State& State) {
  TTempRuntimeDir dir;
  const int pokes = static_cast<int>(State.range(0));
  double worstMs = 0;
  double pokesPerSecond = 0;
  for (auto _ : State) {
    TDdeMgr mgr("");
    mgr.SetAppName("Tarvex");
    TDdeServerConv data(mgr, "Data");
    TDdeServerItem channel(data, "isoChannel");
    long changes = 0;
    QObject::connect(&channel, &TDdeServerItem::OnChange, [&] { ++changes; });

    QElapsedTimer clock;
    clock.start();
    qint64 due = 10;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      worstMs = std::max(worstMs, static_cast<double>(now - due));
      due = now + 10;
    });
    tick.start(10);

    const pid_t child = ::fork();
    if (child == 0) Flood(dir.Socket("tarvex"), pokes);
    int status = 0;
    QElapsedTimer flood;
    flood.start();
    while (::waitpid(child, &status, WNOHANG) != child)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    pokesPerSecond = pokes / (flood.nsecsElapsed() / 1e9);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || changes != pokes) {
      State.SkipWithError("the flood did not get all its answers");
      return;
    }
  }
  State.counters["worst_lateness_ms"] = worstMs;
  State.counters["pokes_per_s"] = pokesPerSecond;
}
BENCHMARK(LatenessDuringFlood)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
