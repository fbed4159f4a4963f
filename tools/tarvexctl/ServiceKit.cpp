// Signals reach the event loop through a pipe: the handler only writes one byte, which is
// all a handler may safely do, and a socket notifier turns it into a quit.

#include "tools/tarvexctl/ServiceKit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

int gSignalPipe[2] = {-1, -1};
char gProgramName[] = "tarvexctl";

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

TCommandApp::TCommandApp() : FArgv{gProgramName, nullptr} {
  // A peer or a reader that went away must give an error we report, not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
  FApp = std::make_unique<QCoreApplication>(FArgc, FArgv);
}

TCommandApp::~TCommandApp() {
  if (gSignalPipe[0] >= 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
  }
}

void TCommandApp::QuitOnSignals() {
  if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, FApp.get());
  QObject::connect(notifier, &QSocketNotifier::activated, FApp.get(), [] {
    char drain[16];
    while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}
