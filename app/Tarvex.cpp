// The order of construction is the order of start-up: the service exists before any window,
// the main window before the dialogs that report to it. The options dialog is a child window
// of the main window (it centres over it and stacks above it), so it must go before it; the
// explicit resets in the destructor keep that order whatever the members' order becomes.

#include "app/Tarvex.h"

#include <QCoreApplication>
#include <QStringList>

#include "app/UDlgOption.h"
#include "app/UFrmAbout.h"
#include "app/UMain.h"
#include "platform/dde/DdeServer.h"

namespace {
const QString kApplicationTitle = QStringLiteral("Tarvex");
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

void TTarvexApp::Show() { FfrmUtama->show(); }
