#pragma once
// What the service commands of tarvexctl share: the event loop object and quitting on SIGINT
// and SIGTERM. The command line and the exit statuses come from UOptions.

#include <QCoreApplication>
#include <memory>

#include "tools/tarvexctl/UOptions.h"

// The QCoreApplication of one command.
class TCommandApp {
 public:
  TCommandApp();
  ~TCommandApp();
  QCoreApplication& App() { return *FApp; }
  // From now on SIGINT and SIGTERM end the event loop (exec returns) instead of the process.
  void QuitOnSignals();

 private:
  int FArgc = 1;
  char* FArgv[2];
  std::unique_ptr<QCoreApplication> FApp;
};
