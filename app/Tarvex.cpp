// The order of construction is the order of start-up: the service exists before any window,
// the main window before the dialogs that report to it. The options dialog is a child window
// of the main window (it centres over it and stacks above it), so it must go before it; the
// explicit resets in the destructor keep that order whatever the members' order becomes.
//
// A termination signal reaches the event loop through a pipe: the handler only writes one
// byte, which is all a handler may safely do, and a socket notifier turns it into a quit.

#include "app/Tarvex.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include "app/UDlgOption.h"
#include "app/UFrmAbout.h"
#include "app/UMain.h"
#include "platform/dde/DdeServer.h"

namespace {

const QString kApplicationTitle = QStringLiteral("Tarvex");

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

void QuitOnTerminationSignals() {
  if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier =
      new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char drain[16];
    while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

TTarvexApp::TTarvexApp(const QString& ProgramFile)
    : FDdeMgr(std::make_unique<TDdeMgr>(ProgramFile)) {
  QCoreApplication::setApplicationName(kApplicationTitle);
  FfrmUtama = std::make_unique<TfrmUtama>(*FDdeMgr);
  FdlgOption = std::make_unique<TdlgOption>(*FfrmUtama);
  FfrmAbout = std::make_unique<TfrmAbout>();
  FfrmUtama->SetOptionDialog(FdlgOption.get());
  FdlgOption->SetAboutBox(FfrmAbout.get());
  // A topic named after a window's caption is accepted but reaches nothing.
  FDdeMgr->SetCaptionTopics([this] {
    return QStringList{FfrmUtama->windowTitle(), FdlgOption->windowTitle(),
                       FfrmAbout->windowTitle()};
  });
}

TTarvexApp::~TTarvexApp() {
  FDdeMgr->SetCaptionTopics({});
  FdlgOption->SetAboutBox(nullptr);
  FfrmUtama->SetOptionDialog(nullptr);
  FfrmAbout.reset();
  FdlgOption.reset();
  FfrmUtama.reset();
  FDdeMgr.reset();
}

void TTarvexApp::Show() {
  FfrmUtama->show();
}
