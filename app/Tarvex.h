#pragma once
// The program: the conversation service first, then the main window, the options dialog and
// the About box, one of each for the whole run. Destroyed in the reverse order, so the windows
// are gone before the service name is withdrawn.

#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ULogStore.h"

class TDdeMgr;
class TdlgOption;
class TfrmAbout;
class TfrmUtama;

// The command line, read before the application object is made. The program's own options are
// "--log-memory MB" (or "--log-memory=MB"), "--version" and "-h" or "--help", read in order
// until one ends the program; every other argument is left to Qt, which takes its own
// ("-platform", "-display", ...) and ignores the rest.
struct TCommandLine {
  // The memory the log's text may take before its oldest part moves to a temporary file.
  std::size_t LogMemory = TLogStore::kDefaultMemoryBudget;
  // Set when the program ends before any window, after Text is written: 0 for the help and the
  // version (standard output), 2 for a usage error (standard error).
  std::optional<int> ExitStatus;
  std::string Text;
};

// Args are the arguments after the program's name.
TCommandLine ReadCommandLine(const std::vector<std::string>& Args);

// Whether a window can be shown: Qt's platform is chosen (QT_QPA_PLATFORM, or "-platform" among
// Args), a Wayland display is named, or the X display ("-display" among Args, else DISPLAY)
// opens. A named X display counts as found when the X library cannot be loaded to try it.
bool DisplayFound(const std::vector<std::string>& Args);

// The command line's answer when there is no display: exit status 2 and the message.
TCommandLine NoDisplay();

// Writes Text where ExitStatus says and returns ExitStatus (2 when standard output fails).
int Finish(const TCommandLine& Line);

// SIGINT and SIGTERM end the event loop, so the program ends as when its window is closed:
// the windows go and the service name is withdrawn. Needs a QCoreApplication; once only.
void QuitOnTerminationSignals();

// For bench/log_throughput, which measures how the window keeps up with a fast client: when the
// environment variable TARVEX_HEARTBEAT_LOG names a file, a 10 ms timer on the event loop's
// thread notes how late each of its ticks comes, and when the event loop ends the file gets
// three lines, "ticks N", "p99.9_ms X" and "max_ms Y". Does nothing when the variable is unset
// or empty. Needs a QCoreApplication; once only.
void LogHeartbeatIfAsked();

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
