#pragma once
// Shared by the window tests: the program as start-up builds it, in a service directory of
// its own, and a way to act from inside a modal dialog's event loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/Tarvex.h"
#include "app/UDlgOption.h"
#include "app/UFrmAbout.h"
#include "app/UMain.h"
#include "platform/dde/DdeServer.h"

// Every window test runs offscreen unless told otherwise, also when started by hand.
inline void UseOffscreenPlatform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The offscreen platform warns about every fixed-size window; that says nothing about the
// test. Call from initTestCase, after Qt Test has put its own handler in place.
inline void QuietSizeHintWarnings() {
  static const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
        if (Message.contains(QLatin1String("does not support propagateSizeHints"))) return;
        previous(Type, Context, Message);
      });
}

// The program, shown, with its service registered under a private directory.
class TProgram {
 public:
  TProgram() {
    qputenv("XDG_RUNTIME_DIR", FDir.path().toLocal8Bit());
    FApp = std::make_unique<TTarvexApp>(FDir.path() + QStringLiteral("/tarvex"));
    FApp->Show();
  }
  TfrmUtama& Main() { return FApp->frmUtama(); }
  TdlgOption& Dialog() { return FApp->dlgOption(); }
  TfrmAbout& About() { return FApp->frmAbout(); }
  TDdeMgr& Mgr() { return FApp->DdeMgr(); }

 private:
  QTemporaryDir FDir;
  std::unique_ptr<TTarvexApp> FApp;
};

// Runs Action once Dialog is the active modal widget, from inside its loop. Should the dialog
// still be open TimeoutMs after that, it is closed so that the test fails instead of hanging;
// Expired() tells.
class TWhenModal {
 public:
  TWhenModal(QWidget* Dialog, std::function<void()> Action, int TimeoutMs = 10000)
      : FDialog(Dialog), FAction(std::move(Action)), FTimeoutMs(TimeoutMs) {
    FClock.start();
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }
  bool Ran() const { return FRan; }
  bool Expired() const { return FExpired; }

 private:
  void Poll() {
    if (!FRan && QApplication::activeModalWidget() == FDialog) {
      FRan = true;
      FClock.restart();
      FAction();
      return;
    }
    if (FClock.elapsed() > FTimeoutMs && FDialog->isVisible()) {
      FExpired = true;
      FTimer.stop();
      FDialog->close();
    }
  }

  QWidget* FDialog;
  std::function<void()> FAction;
  int FTimeoutMs;
  QElapsedTimer FClock;
  QTimer FTimer;
  bool FRan = false;
  bool FExpired = false;
};

// The trace lines of one message, as a trace client pokes them.
inline QList<QByteArray> TraceLines(const QByteArray& Timestamp, const QByteArray& Source,
                                    const QByteArray& Destination, const QByteArray& Text) {
  QList<QByteArray> lines{"<Begin> #0001         " + Timestamp, "SOUR : " + Source,
                          "DEST : " + Destination};
  for (qsizetype at = 0; at < Text.size(); at += 73) lines.append("DATA : " + Text.mid(at, 73));
  lines.append("<End>");
  return lines;
}
