#pragma once
// What the service commands of tarvexctl share: the event loop object, quitting on signals and
// when standard output fails. The command line and the exit statuses come from UOptions.

#include <QCoreApplication>
#include <csignal>
#include <initializer_list>
#include <memory>

#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UStandardOutput.h"

// The QCoreApplication of one command.
class TCommandApp {
 public:
  TCommandApp();
  ~TCommandApp();
  TCommandApp(const TCommandApp&) = delete;
  TCommandApp& operator=(const TCommandApp&) = delete;

  QCoreApplication& App() { return *FApp; }

  // From now on Signals end the event loop (exec returns) instead of the process. Call once.
  void QuitOnSignals(std::initializer_list<int> Signals = {SIGINT, SIGTERM});
  // The first of those signals that came, once the event loop has run since it came; 0 while
  // none has. A signal that comes before exec is kept, so a caller looks here before it
  // starts the loop too.
  int StopSignal() const { return FStopSignal; }

  // From now on, until Scope is destroyed, the event loop ends when Out has failed: after
  // each write that fails (the writer calls QuitIfFailed) and, checked four times a second,
  // when its reader has gone while there is nothing to write. Out must outlive Scope.
  void QuitWhenOutputFails(TStandardOutput& Out, QObject& Scope);
  // Ends the event loop when Out has failed; Out's Failed().
  static bool QuitIfFailed(const TStandardOutput& Out);

 private:
  int FArgc = 1;
  char* FArgv[2];
  std::unique_ptr<QCoreApplication> FApp;
  int FStopSignal = 0;
};
