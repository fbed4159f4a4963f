#pragma once
// What the service commands of tarvexctl share: the event loop object, quitting on SIGINT and
// SIGTERM, and option parsing.

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>

#include "tools/tarvexctl/Commands.h"

// Exit statuses of the service commands.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRejected = 1;  // the service answered "not processed"
inline constexpr int kExitFailed = 2;    // usage error, no service, lost conversation, bad file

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

// A decimal count for an option, from Min on; nothing when the text is anything else.
std::optional<int> ParseCount(const std::string& Text, int Min);

// Writes "tarvexctl: Text" and a line feed on standard error.
void Complain(const std::string& Text);
