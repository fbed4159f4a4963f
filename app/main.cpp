// tarvex: the trace console. Takes no arguments of its own.

#include <QApplication>

#include "app/Tarvex.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QuitOnTerminationSignals();
  TTarvexApp tarvex(QCoreApplication::applicationFilePath());
  tarvex.Show();
  return QApplication::exec();
}
