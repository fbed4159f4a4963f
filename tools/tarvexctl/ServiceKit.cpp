// Signals reach the event loop through a pipe: the handler only writes the signal's number as
// one byte, which is all a handler may safely do, and a socket notifier turns it into a quit.
// A signal that comes while nothing runs the loop yet stays in the pipe until the loop runs,
// and StopSignal lets a caller see it before it starts the loop at all.
//
// A reader of standard output that goes away while a command has nothing to write would go
// unnoticed until the next write, which may never come (watch on a quiet item, serve with no
// client), so a timer looks at the descriptor now and then.

#include "tools/tarvexctl/ServiceKit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <vector>

namespace {

constexpr int kReaderCheckMs = 250;

int gSignalPipe[2] = {-1, -1};
std::vector<int> gHandled;
char gProgramName[] = "tarvexctl";

void OnSignal(int Signal) {
  const char byte = static_cast<char>(Signal);
  [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

TCommandApp::TCommandApp() : FArgv{gProgramName, nullptr} {
  FApp = std::make_unique<QCoreApplication>(FArgc, FArgv);
}

TCommandApp::~TCommandApp() {
  if (gSignalPipe[0] >= 0) {
    for (const int signal : gHandled) ::signal(signal, SIG_DFL);
    gHandled.clear();
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
  }
}

void TCommandApp::QuitOnSignals(std::initializer_list<int> Signals) {
  if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, FApp.get());
  QObject::connect(notifier, &QSocketNotifier::activated, FApp.get(), [this] {
    char drain[16];
    ssize_t got;
    while ((got = ::read(gSignalPipe[0], drain, sizeof drain)) > 0)
      if (FStopSignal == 0) FStopSignal = static_cast<unsigned char>(drain[0]);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : Signals) {
    ::sigaction(signal, &action, nullptr);
    gHandled.push_back(signal);
  }
}

void TCommandApp::QuitWhenOutputFails(TStandardOutput& Out, QObject& Scope) {
  auto* timer = new QTimer(&Scope);
  QObject::connect(timer, &QTimer::timeout, &Scope, [&Out] {
    Out.ReaderGone();
    QuitIfFailed(Out);
  });
  timer->start(kReaderCheckMs);
}

bool TCommandApp::QuitIfFailed(const TStandardOutput& Out) {
  if (Out.Failed()) QCoreApplication::quit();
  return Out.Failed();
}
