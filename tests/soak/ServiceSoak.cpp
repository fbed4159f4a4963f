// The fault soak of the conversation service: each case drives the service with real client
// processes over its Unix domain socket for a bounded time and checks what must hold however
// long it runs (no line lost, reordered or duplicated; slow peers dropped; descriptors given
// back; the name held by exactly one server), printing its figures as it goes.
//
//   soak_service [--short] [CASE...]     every case when none is named
//
// The full forms are what scripts/soak runs, and only they check figures that depend on the
// machine (memory growth, event-loop lateness, time to listen, linear time); the short forms,
// run by ctest in every build, check counts, order, descriptors and name ownership alone.
//
// Where the service runs in this process (the console with its capture, as the window and
// tarvexctl serve hold it), the soak sees the change handler and the records directly, its
// heartbeat timer shares the service's event loop, and this process's memory is the service's.
// Where starting, killing and restarting is the point, it runs tarvexctl serve.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "console/UConsole.h"
#include "formats/UAFormatISO8583.h"
#include "platform/dde/DdeClient.h"
#include "platform/dde/DdeServer.h"
#include "tests/platform/dde/ServiceTestKit.h"
#include "tests/soak/SoakClients.h"
#include "tests/soak/SoakKit.h"

namespace {

using namespace Soak;

// Bounds that only keep a broken run from hanging; no figure is checked against them.
constexpr int kStartMs = 10000;
constexpr int kSlackMs = 120000;

struct TRun {
  bool Full = true;
  int Failures = 0;

  void Check(bool Holds, const std::string& What) {
    if (Holds) return;
    ++Failures;
    std::printf("  FAIL: %s\n", What.c_str());
  }
};

std::string Figure(const char* Format, double Value) {
  char text[64];
  std::snprintf(text, sizeof text, Format, Value);
  return text;
}

std::string MiB(long Bytes) {
  return Figure("%.2f MiB", static_cast<double>(Bytes) / kMiB);
}

int Occurrences(const std::string& Text, const std::string& Needle) {
  int n = 0;
  for (size_t at = Text.find(Needle); at != std::string::npos; at = Text.find(Needle, at + 1)) ++n;
  return n;
}

// The console's log events, counted; with Ordered, every record checked against the trace of
// client 0: record n is its message n, so a record lost, reordered or duplicated shows.
class TLogCheck : public TLogSink {
 public:
  explicit TLogCheck(bool Ordered) : FOrdered(Ordered) {}
  void Write(const TLogEvent& Event) override {
    if (std::holds_alternative<TChannelOpenEvent>(Event)) ++Opened;
    if (std::holds_alternative<TChannelClosedEvent>(Event)) ++Closed;
    const auto* record = std::get_if<TRecordEvent>(&Event);
    if (!record) return;
    const long n = Records++;
    LastData = record->Data;
    if (!FOrdered) return;
    const bool expected = record->Message && record->Source == Tag(0, 5 * n + 1) &&
                          std::string(record->Message->GetBit(11)) == Stan(n);
    if (!expected && Wrong++ == 0) FirstWrong = n;
  }
  long Records = 0;
  long Wrong = 0;
  long FirstWrong = -1;
  long Opened = 0;
  long Closed = 0;
  std::string LastData;

 private:
  bool FOrdered;
};

// The console of this process, registered in a runtime directory of the soak's own.
struct TService {
  explicit TService(bool Ordered) : Log(Ordered) {
    Console.AddSink(Log);
    Registered = Console.Register(kService);
  }
  TTempRuntimeDir Dir;
  TLogCheck Log;  // outlives the console that writes to it
  TDdeMgr Mgr{QString()};
  TConsole Console{Mgr};
  bool Registered = false;
};

std::unique_ptr<TBackgroundProcess> StartSelf(const std::vector<std::string>& Args) {
  return std::make_unique<TBackgroundProcess>(SelfPath(), Args);
}

bool AllEnded(std::vector<std::unique_ptr<TBackgroundProcess>>& Processes) {
  return std::all_of(Processes.begin(), Processes.end(), [](auto& p) { return !p->Running(); });
}

// --- Acknowledged pokes ---

void Pokes(TRun& Run, int Clients, long Rate, double Seconds) {
  std::printf("pokes: %d client(s) x %ld pokes/s for %.0f s, complete traced messages\n", Clients,
              Rate, Seconds);
  const long total = static_cast<long>(Rate * Seconds) / 5 * 5;
  TService service(Clients == 1);
  Run.Check(service.Registered, "the service registers its name");
  // Each client's lines in the order the change handler saw them.
  std::array<long, 10> next{};
  std::array<long, 10> seen{};
  long disorder = 0;
  long untagged = 0;
  TDdeServerItem& channel = service.Console.isoChannel();
  QObject::connect(&channel, &TDdeServerItem::OnChange, [&] {
    const std::optional<TTagged> tag = ReadTag(channel.Text().toStdString());
    if (!tag || tag->Client >= Clients) {
      ++untagged;
      return;
    }
    if (tag->Line != next[tag->Client]) ++disorder;
    next[tag->Client] = tag->Line + 1;
    ++seen[tag->Client];
  });
  THeartbeat heartbeat(Seconds + 10);
  // The same timer in an idle process beside it: what the machine alone does to a timer.
  auto idle = StartSelf({"idle-heartbeat", std::to_string(Seconds)});
  const long before = ResidentBytes(::getpid());
  QElapsedTimer clock;
  clock.start();
  std::vector<std::unique_ptr<TBackgroundProcess>> clients;
  for (int c = 0; c < Clients; ++c)
    clients.push_back(
        StartSelf({"poke-client", std::to_string(c), std::to_string(total), std::to_string(Rate)}));
  Run.Check(
      RunUntil([&] { return AllEnded(clients); }, static_cast<int>(Seconds * 1000) + kSlackMs),
      "the clients end");
  const double elapsed = clock.nsecsElapsed() / 1e9;
  heartbeat.Stop();
  const long growth = ResidentBytes(::getpid()) - before;

  long acked = 0;
  for (int c = 0; c < Clients; ++c) {
    const int status = clients[c]->Wait(0);
    Run.Check(status == 0, "client " + std::to_string(c) + " ends well: " + clients[c]->Err());
    Run.Check(clients[c]->Out() == "acked " + std::to_string(total) + "\n",
              "client " + std::to_string(c) + " has every poke acknowledged");
    acked += std::atol(clients[c]->Out().c_str() + std::min<size_t>(6, clients[c]->Out().size()));
    Run.Check(seen[c] == total, "client " + std::to_string(c) + ": every line reaches the item");
  }
  std::printf("  acknowledged     %ld of %ld pokes in %.2f s (%.0f/s)\n", acked, total * Clients,
              elapsed, acked / elapsed);
  std::printf("  change handler   %ld lines, %ld out of their client's order, %ld untagged\n",
              seen[0] + seen[1] + seen[2] + seen[3], disorder, untagged);
  Run.Check(disorder == 0 && untagged == 0, "each client's lines reach the item in order");
  const long history = service.Console.HistoryCount();
  if (Clients == 1) {
    std::printf("  records          %ld of %ld messages, %ld wrong (first at %ld)\n",
                service.Log.Records, total / 5, service.Log.Wrong, service.Log.FirstWrong);
    Run.Check(service.Log.Records == total / 5 && service.Log.Wrong == 0,
              "one record per message, in order, none lost or duplicated");
  } else {
    std::printf("  records          %ld (the clients' lines interleave in one capture)\n",
                service.Log.Records);
  }
  const long allowed = history * kHistoryBytesPerEntry + 2 * kMiB;
  std::printf("  memory growth    %s (allowed %s: %ld history entries x %ld B + 2 MiB)\n",
              MiB(growth).c_str(), MiB(allowed).c_str(), history, kHistoryBytesPerEntry);
  std::printf("  heartbeat 10 ms  lateness %s (target p99.9 <= 50 ms)\n",
              heartbeat.Report().c_str());
  idle->Wait(kStartMs);
  std::printf("  idle process     lateness %s", idle->Out().c_str());
  if (Run.Full) {
    Run.Check(growth <= allowed, "memory growth within the history's cost + 2 MiB");
    Run.Check(heartbeat.P999() <= 50, "event-loop lateness p99.9 at most 50 ms");
  }
}

// --- A client that never reads ---

void SlowReader(TRun& Run, long Rate, double Seconds, int Padding) {
  const long total = static_cast<long>(Rate * Seconds);
  std::printf(
      "slow-reader: %ld notifications/s of %d bytes for %.0f s; one client never reads, two do\n",
      Rate, static_cast<int>(Notification(Rate * static_cast<long>(Seconds), Padding).size()),
      Seconds);
  TService service(false);
  Run.Check(service.Registered, "the service registers its name");
  std::vector<std::unique_ptr<TBackgroundProcess>> watchers;
  watchers.push_back(StartSelf({"watch-client", std::to_string(Padding)}));
  watchers.push_back(StartSelf({"watch-client", std::to_string(Padding)}));
  auto stall = StartSelf({"stall-client"});
  const bool ready = RunUntil(
      [&] {
        return stall->Out() == "ready\n" && watchers[0]->Out() == "ready\n" &&
               watchers[1]->Out() == "ready\n";
      },
      kStartMs);
  Run.Check(ready, "three clients hold their links");
  if (!ready) return;

  TDdeServerItem& command = service.Console.txtCRTCmd();
  const long before = ResidentBytes(::getpid());
  long peak = before;
  long posted = 0;
  long openWhenDropped = -1;
  long droppedAt = 0;  // notifications posted by then
  QElapsedTimer clock;
  clock.start();
  QTimer post;
  post.setTimerType(Qt::PreciseTimer);
  QObject::connect(&post, &QTimer::timeout, [&] {
    const long due = std::min(total, static_cast<long>(clock.nsecsElapsed() * Rate / 1000000000));
    while (posted < due) command.SetText(Notification(++posted, Padding));
    if (openWhenDropped < 0 && service.Log.Closed > 0) {
      openWhenDropped = service.Mgr.OpenConversations();
      droppedAt = posted;
    }
  });
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout,
                   [&] { peak = std::max(peak, ResidentBytes(::getpid())); });
  post.start(1);
  sample.start(50);
  RunUntil([&] { return posted == total; }, static_cast<int>(Seconds * 1000) + kSlackMs);
  post.stop();
  const double elapsed = clock.nsecsElapsed() / 1e9;
  const long closedWhilePosting = service.Log.Closed;
  const bool stallAlive = stall->Running();
  command.SetText("Send end");
  const bool watchersEnded = RunUntil([&] { return AllEnded(watchers); }, kSlackMs);
  sample.stop();
  RunUntil([&] { return service.Log.Closed == 3; }, kStartMs);
  const long growth = ResidentBytes(::getpid()) - before;

  std::printf("  posted           %ld notifications in %.2f s\n", posted, elapsed);
  std::printf(
      "  dropped          %ld conversation(s) while posting, after %ld notifications; %ld "
      "left open then\n",
      closedWhilePosting, droppedAt, openWhenDropped);
  for (auto& w : watchers) std::printf("  reader           %s", w->Out().substr(6).c_str());
  std::printf("  memory growth    %s at the end, %s at the peak (pending output limit 1 MiB)\n",
              MiB(growth).c_str(), MiB(peak - before).c_str());
  Run.Check(posted == total, "every notification posted");
  Run.Check(closedWhilePosting == 1 && stallAlive && openWhenDropped == 2,
            "the client that never reads is dropped, alive, and only it");
  Run.Check(watchersEnded, "the readers end");
  for (auto& w : watchers) {
    Run.Check(w->Wait(0) == 0 &&
                  w->Out() == "ready\nreceived " + std::to_string(total) + " out-of-order 0\n",
              "a reader gets every notification in order: " + w->Out() + w->Err());
  }
  if (Run.Full) Run.Check(growth <= 2 * kMiB, "memory growth within 2 MiB");
}

// --- Partial frames ---

// How a peer ends after its partial frame.
enum class TEnding { Kill, HalfClose, Close };

void Partial(TRun& Run, int Cycles) {
  std::printf("partial: %d cycles of connect, a partial frame, then kill -9, half-close or close\n",
              Cycles);
  TService service(false);
  Run.Check(service.Registered, "the service registers its name");
  const std::string path = service.Dir.Socket(kSocketName);
  // A message under way: its end line comes after the cycles, so any line that slipped in
  // from a partial frame would show in its record, or end it early.
  TDdeClientConv feeder;
  Run.Check(feeder.Connect(kService, "Data"), "the feeder connects");
  for (long line = 0; line < 4; ++line)
    Run.Check(feeder.Poke("isoChannel", QByteArray::fromStdString(TraceLine(0, line))).Ok(),
              "the feeder's line is acknowledged");
  const long baseDescriptors = OpenDescriptors(::getpid());
  const long baseLines = service.Console.Capture().LineCount();
  // Cut short before a conversation is open, inside a poke that would end the message, and
  // inside one whose CR has come but not its LF.
  const std::string partials[] = {
      "CONNECT Da",
      "CONNECT Data\nPOKE isoChannel CF_TEXT <End>",
      "CONNECT Data\nPOKE isoChannel CF_TEXT <End>\r",
  };
  const auto pump = [] { QCoreApplication::processEvents(); };
  long leaked = 0;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < Cycles; ++i) {
    const std::string& bytes = partials[i % 3];
    switch (static_cast<TEnding>(i / 3 % 3)) {
      case TEnding::Kill: {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) break;
        const pid_t child = ::fork();
        if (child == 0) {
          TRawPeer peer;
          if (peer.Connect(path)) peer.Send(bytes);
          const char sent = 1;
          (void)!::write(ready[1], &sent, 1);
          for (;;) ::pause();
        }
        ::close(ready[1]);
        char sent = 0;
        (void)!::read(ready[0], &sent, 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        break;
      }
      case TEnding::HalfClose: {
        TRawPeer peer(pump);
        if (peer.Connect(path)) {
          peer.Send(bytes);
          peer.ShutdownWrite();
          peer.WaitClosed(kStartMs);
        }
        break;
      }
      case TEnding::Close: {
        TRawPeer peer;
        if (peer.Connect(path)) peer.Send(bytes);
        break;
      }
    }
    if (!RunUntil([&] { return OpenDescriptors(::getpid()) == baseDescriptors; }, kStartMs))
      ++leaked;
  }
  const double elapsed = clock.nsecsElapsed() / 1e9;
  const long lines = service.Console.Capture().LineCount() - baseLines;
  const long recordsBefore = service.Log.Records;
  Run.Check(feeder.Poke("isoChannel", QByteArray::fromStdString(TraceLine(0, 4))).Ok(),
            "the feeder's end line is acknowledged");
  std::printf("  cycles           %d in %.2f s\n", Cycles, elapsed);
  std::printf(
      "  descriptors      %ld at the start, %ld cycle(s) after which they did not come back "
      "to it\n",
      baseDescriptors, leaked);
  std::printf("  conversations    %ld opened and %ld closed by the partial peers, %d open after\n",
              service.Log.Opened - 1, service.Log.Closed, service.Mgr.OpenConversations());
  std::printf(
      "  capture          %ld line(s) from the partial frames, %ld record(s) before the "
      "end line, %ld after\n",
      lines, recordsBefore, service.Log.Records);
  Run.Check(leaked == 0, "descriptors back to where they were after every cycle");
  Run.Check(service.Log.Opened - 1 == service.Log.Closed && service.Mgr.OpenConversations() == 1,
            "every conversation a partial peer opened is closed, the feeder's stays");
  Run.Check(lines == 0 && recordsBefore == 0, "no partial frame reaches the capture");
  Run.Check(service.Log.Records == 1 && service.Log.LastData ==
                                            "0800"
                                            "82200000000000000400000000000000"
                                            "0615080000"
                                            "000000"
                                            "001"
                                            "                  ",
            "the message under way is recorded as it was traced");
}

// --- tarvexctl serve killed and started again ---

// Whether a service answers a conversation at Path.
bool Answers(const std::string& Path) {
  TRawPeer peer;
  if (!peer.Connect(Path)) return false;
  peer.Send("CONNECT Data Soak\n");
  if (peer.ReadLine(kStartMs) != "ACK") return false;
  peer.Send("DISCONNECT\n");
  return peer.ReadLine(kStartMs) == "ACK";
}

std::unique_ptr<TBackgroundProcess> StartServe() {
  return std::make_unique<TBackgroundProcess>(
      TarvexctlBesideMe(), std::vector<std::string>{"serve", "--service", "Soak"});
}

void Restart(TRun& Run, int Cycles) {
  std::printf("restart: %d cycles of tarvexctl serve killed with SIGKILL and started again\n",
              Cycles);
  TTempRuntimeDir dir;
  const std::string path = dir.Socket(kSocketName);
  std::vector<double> listenMs;
  long failed = 0;
  long leftBehind = 0;
  for (int i = 0; i < Cycles; ++i) {
    QElapsedTimer clock;
    clock.start();
    auto serve = StartServe();
    if (!Eventually([&] { return Answers(path); }, kStartMs)) {
      ++failed;
      std::printf("  cycle %d: no answer; %s\n", i, serve->Err().c_str());
      continue;
    }
    listenMs.push_back(clock.nsecsElapsed() / 1e6);
    serve->Stop(SIGKILL);
    struct stat st {};
    leftBehind += ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  std::printf(
      "  listening again  %zu of %d; from start to a conversation: p50 %.0f ms, max "
      "%.0f ms (target <= 1000 ms)\n",
      listenMs.size(), Cycles, Percentile(listenMs, 0.5), Percentile(listenMs, 1.0));
  std::printf("  sockets left     %ld by the killed servers, each taken over\n", leftBehind);
  Run.Check(failed == 0, "every start listens over the socket the killed one left");
  Run.Check(leftBehind == Cycles, "every kill left its socket behind (the case tests a take-over)");
  if (Run.Full) Run.Check(Percentile(listenMs, 1.0) <= 1000, "each listens within 1 s");
}

void SecondStart(TRun& Run, int Starts) {
  std::printf("second-start: %d starts of tarvexctl serve while one holds the name\n", Starts);
  TTempRuntimeDir dir;
  const std::string path = dir.Socket(kSocketName);
  auto first = StartServe();
  Run.Check(Eventually([&] { return Answers(path); }, kStartMs), "the first serve listens");
  struct stat st {};
  ::lstat(path.c_str(), &st);
  const ino_t inode = st.st_ino;
  long refused = 0;
  long answered = 0;
  for (int i = 0; i < Starts; ++i) {
    auto second = StartServe();
    const int status = second->Wait(kStartMs);
    refused += status == 1 &&
               second->Err().find("already registered by a running server") != std::string::npos;
    answered += Answers(path);
  }
  const bool same = ::lstat(path.c_str(), &st) == 0 && st.st_ino == inode;
  const int opens = Occurrences(first->Out(), "Tarvex Channel Open");
  std::printf("  refused          %ld of %d with status 1 and the reason\n", refused, Starts);
  std::printf(
      "  first serve      %s, socket file %s, %d of %ld conversations after a start "
      "were its own\n",
      first->Running() ? "running" : "gone", same ? "unchanged" : "replaced", opens - 1, answered);
  Run.Check(refused == Starts, "every second start is refused");
  Run.Check(first->Running() && same && answered == Starts && opens == Starts + 1,
            "the first serve keeps the name and answers every conversation");
}

void TakeoverRace(TRun& Run, int Rounds, int Racers) {
  std::printf("takeover-race: %d rounds of %d serves started at once over a killed one's socket\n",
              Rounds, Racers);
  TTempRuntimeDir dir;
  const std::string path = dir.Socket(kSocketName);
  auto holder = StartServe();
  Run.Check(Eventually([&] { return Answers(path); }, kStartMs), "the first serve listens");
  long single = 0;
  for (int r = 0; r < Rounds; ++r) {
    holder->Stop(SIGKILL);
    std::vector<std::unique_ptr<TBackgroundProcess>> racers;
    for (int i = 0; i < Racers; ++i) racers.push_back(StartServe());
    const auto running = [&] {
      return std::count_if(racers.begin(), racers.end(), [](auto& p) { return p->Running(); });
    };
    // The losers end at once; a loser that removed the winner's socket and bound its own would
    // run on, and the winner too, one of them unreachable: that is what is counted here.
    Eventually([&] { return running() <= 1; }, 3000);
    bool named = Answers(path);
    // Both servers watch their socket file each second: wait through two checks for either to
    // notice it lost a socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto winner =
        std::find_if(racers.begin(), racers.end(), [](auto& p) { return p->Running(); });
    const bool losersRefused = std::all_of(racers.begin(), racers.end(),
                                           [](auto& p) { return p->Running() || p->Wait(0) == 1; });
    if (running() == 1 && losersRefused && named && (*winner)->Err().empty())
      ++single;
    else
      std::printf("  round %d: %ld running, answered %d; %s\n", r, static_cast<long>(running()),
                  named, winner == racers.end() ? "" : (*winner)->Err().c_str());
    if (winner == racers.end()) break;
    holder = std::move(*winner);
  }
  std::printf("  rounds           %ld of %d with exactly one server holding the name\n", single,
              Rounds);
  Run.Check(single == Rounds, "exactly one racer takes the name, the others are refused");
}

// --- A message without an end ---

void LongMessage(TRun& Run, long BodyLines) {
  std::printf("long-message: %ld body lines without an end line into tarvexctl serve\n", BodyLines);
  TTempRuntimeDir dir;
  auto serve = StartServe();
  Run.Check(WaitForService(dir.Socket(kSocketName), kStartMs), "serve listens");
  TDdeClientConv conv;
  Run.Check(conv.Connect(kService, "Data"), "the client connects");
  const long total = BodyLines + 3;
  const long block = std::max(1L, BodyLines / 10);
  const QByteArray body = "DATA : " + QByteArray(73, '7');
  long posted = 0;
  long acked = 0;
  bool failed = false;
  std::vector<double> blockMs;
  std::vector<long> blockRss;
  QElapsedTimer clock;
  clock.start();
  qint64 blockStart = 0;
  const auto post = [&] {
    while (posted < total && conv.Outstanding() < 256) {
      conv.PostPoke("isoChannel",
                    posted < 3 ? QByteArray::fromStdString(TraceLine(0, posted)) : body);
      ++posted;
    }
  };
  QObject::connect(&conv, &TDdeClientConv::Answered, [&](quint64, const TDdeAnswer& Answer) {
    failed = failed || Answer.Kind != TDdeAnswer::Ack;
    if (++acked > 3 && (acked - 3) % block == 0) {
      const qint64 now = clock.nsecsElapsed();
      blockMs.push_back((now - blockStart) / 1e6);
      blockStart = now;
      blockRss.push_back(ResidentBytes(serve->Pid()));
    }
    post();
  });
  post();
  RunUntil([&] { return acked == total || failed || !conv.IsOpen(); }, 3600 * 1000);
  const double elapsed = clock.nsecsElapsed() / 1e9;
  QObject::disconnect(&conv, &TDdeClientConv::Answered, nullptr, nullptr);
  const bool alive = serve->Running() && conv.Request("isoChannel").Ok();
  conv.Disconnect();
  Eventually([&] { return Occurrences(serve->Out(), "Tarvex Channel Closed") == 1; }, kStartMs);
  const int rejected = Occurrences(serve->Out(), "Message larger than 1048576 bytes");

  std::printf("  acknowledged     %ld of %ld pokes in %.2f s (%.0f/s)\n", acked, total, elapsed,
              acked / elapsed);
  std::printf("  per %ld lines     ", block);
  for (double ms : blockMs) std::printf(" %.0f", ms);
  std::printf(" ms\n  serve's memory   ");
  for (long rss : blockRss) std::printf(" %.1f", static_cast<double>(rss) / kMiB);
  std::printf(" MiB\n");
  // Halves rather than single blocks: a shared machine makes any one block slow, while time
  // growing with the message would show as a second half slower than the first (three times
  // for time quadratic in the lines).
  const size_t half = blockMs.size() / 2;
  double first = 0, second = 0;
  for (size_t i = 0; i < blockMs.size(); ++i) (i < half ? first : second) += blockMs[i];
  const double ratio = first > 0 && half > 0 ? second / first : 0;
  const long rise =
      blockRss.empty() ? 0 : *std::max_element(blockRss.begin(), blockRss.end()) - blockRss.front();
  std::printf(
      "  linear           second half / first half %.2f (target <= 2); memory rise after "
      "the first block %s (target <= 2 MiB)\n",
      ratio, MiB(rise).c_str());
  Run.Check(acked == total && !failed, "every line acknowledged");
  Run.Check(alive, "serve still runs and answers");
  Run.Check(rejected == 1, "one record: the message that outgrew the capture");
  if (Run.Full) {
    Run.Check(ratio > 0 && ratio <= 2, "time linear in the lines");
    Run.Check(rise <= 2 * kMiB, "memory flat");
  }
  serve->Stop();
}

struct TCase {
  const char* Name;
  void (*Full)(TRun&);
  void (*Short)(TRun&);
};

const TCase kCases[] = {
    {"pokes", [](TRun& R) { Pokes(R, 1, 5000, 60); }, [](TRun& R) { Pokes(R, 1, 5000, 2); }},
    {"pokes4", [](TRun& R) { Pokes(R, 4, 1250, 60); }, [](TRun& R) { Pokes(R, 4, 1250, 2); }},
    // The short form fills the silent client's share with fewer, larger notifications, which
    // readers slowed by a sanitizer and a busy machine still keep up with.
    {"slow-reader", [](TRun& R) { SlowReader(R, 1000, 60, 0); },
     [](TRun& R) { SlowReader(R, 1000, 3, 1000); }},
    {"partial", [](TRun& R) { Partial(R, 1000); }, [](TRun& R) { Partial(R, 90); }},
    {"restart", [](TRun& R) { Restart(R, 100); }, [](TRun& R) { Restart(R, 5); }},
    {"second-start", [](TRun& R) { SecondStart(R, 100); }, [](TRun& R) { SecondStart(R, 5); }},
    {"takeover-race", [](TRun& R) { TakeoverRace(R, 20, 4); },
     [](TRun& R) { TakeoverRace(R, 2, 4); }},
    {"long-message", [](TRun& R) { LongMessage(R, 1000000); },
     [](TRun& R) { LongMessage(R, 30000); }},
};

int Usage() {
  std::fprintf(stderr, "usage: soak_service [--short] [CASE...]\ncases:");
  for (const TCase& c : kCases) std::fprintf(stderr, " %s", c.Name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "poke-client" && args.size() == 4)
    return RunPokeClient(std::stoi(args[1]), std::stol(args[2]), std::stol(args[3]));
  if (args.size() == 2 && args[0] == "watch-client") return RunWatchClient(std::stoi(args[1]));
  if (args.size() == 1 && args[0] == "stall-client") return RunStallClient();
  if (args.size() == 2 && args[0] == "idle-heartbeat") return RunIdleHeartbeat(std::stod(args[1]));

  TRun run;
  std::vector<const TCase*> chosen;
  for (const std::string& arg : args) {
    if (arg == "--short") {
      run.Full = false;
      continue;
    }
    const auto* found = std::find_if(std::begin(kCases), std::end(kCases),
                                     [&](const TCase& c) { return arg == c.Name; });
    if (found == std::end(kCases)) return Usage();
    chosen.push_back(found);
  }
  if (chosen.empty())
    for (const TCase& c : kCases) chosen.push_back(&c);
  for (const TCase* c : chosen) {
    const int before = run.Failures;
    (run.Full ? c->Full : c->Short)(run);
    std::printf("  %s\n", run.Failures == before ? "PASS" : "FAILED");
    std::fflush(stdout);
  }
  return run.Failures == 0 ? 0 : 1;
}
