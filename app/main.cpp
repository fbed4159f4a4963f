// tarvex: the trace console's window. Its own options and the display are looked at before the
// application object is made, so that the help, the version and a missing display are answered
// without one.

#include <QApplication>
#include <string>
#include <vector>

#include "app/Tarvex.h"
#include "app/UMain.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const TCommandLine commandLine = ReadCommandLine(args);
  if (commandLine.ExitStatus) return Finish(commandLine);
  if (!DisplayFound(args)) return Finish(NoDisplay());

  QApplication application(argc, argv);
  QuitOnTerminationSignals();
  LogHeartbeatIfAsked();
  TTarvexApp tarvex(QCoreApplication::applicationFilePath());
  tarvex.frmUtama().mmLog->SetMemoryBudget(commandLine.LogMemory);
  tarvex.Show();
  return QApplication::exec();
}
