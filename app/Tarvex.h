#pragma once
// The program: the conversation service first, then the main window, the options dialog and
// the About box, one of each for the whole run. Destroyed in the reverse order, so the windows
// are gone before the service name is withdrawn.

#include <QString>
#include <memory>

class TDdeMgr;
class TdlgOption;
class TfrmAbout;
class TfrmUtama;

// SIGINT and SIGTERM end the event loop, so the program ends as when its window is closed:
// the windows go and the service name is withdrawn. Needs a QCoreApplication; once only.
void QuitOnTerminationSignals();

class TTarvexApp {
 public:
  // Needs a QApplication. ProgramFile names the service until the main window is shown (the
  // file name up to its first full stop); the application name becomes "Tarvex".
  explicit TTarvexApp(const QString& ProgramFile);
  ~TTarvexApp();
  TTarvexApp(const TTarvexApp&) = delete;
  TTarvexApp& operator=(const TTarvexApp&) = delete;

  // Shows the main window, which registers the service name "Tarvex".
  void Show();

  TDdeMgr& DdeMgr() { return *FDdeMgr; }
  TfrmUtama& frmUtama() { return *FfrmUtama; }
  TdlgOption& dlgOption() { return *FdlgOption; }
  TfrmAbout& frmAbout() { return *FfrmAbout; }

 private:
  std::unique_ptr<TDdeMgr> FDdeMgr;
  std::unique_ptr<TfrmUtama> FfrmUtama;
  std::unique_ptr<TdlgOption> FdlgOption;
  std::unique_ptr<TfrmAbout> FfrmAbout;
};
