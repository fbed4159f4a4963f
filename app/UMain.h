#pragma once
// The main window: the log, the command panel and the auto-fetch timer, over the console
// (console/UConsole.h) that holds the conversation "Data" with its items isoChannel, txtCRTCmd
// and GoExit and the trace capture. The window is the console's log: every event lands there
// as the log's text.
//
// Everything runs on the thread of the event loop; handlers run one at a time, also while the
// options dialog or the About box is open.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string_view>

#include "app/ULogView.h"
#include "capture/UCapture.h"
#include "capture/ULogEvent.h"
#include "capture/URecordText.h"

class QCheckBox;
class QPushButton;
class QShowEvent;
class TConsole;
class TDdeMgr;
class TDdeServerConv;
class TDdeServerItem;
class TdlgOption;

// The auto-fetch timer. Ticks every Interval() milliseconds while Enabled(); an interval of 0
// stops the ticks without disabling the timer, and they resume with the next positive
// interval. Changing either property restarts the period; setting the value it already has
// changes nothing, so that typing in the timer box cannot hold the ticks back.
class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* Parent = nullptr);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Enabled);
  int Interval() const { return FInterval; }
  // Negative values are taken as 0.
  void SetInterval(int Milliseconds);
  // Whether ticks are due: enabled with a positive interval.
  bool Ticking() const { return FTimer.isActive(); }

 signals:
  void OnTimer();

 private:
  void Restart();

  QTimer FTimer;
  bool FEnabled = false;
  int FInterval = 1000;
};

class TfrmUtama : public QWidget, private TLogSink {
  Q_OBJECT
 public:
  // The console (the conversation, its items, the capture) is made on Mgr, which must
  // outlive the window. The service name is registered when the window is first shown.
  explicit TfrmUtama(TDdeMgr& Mgr, QWidget* Parent = nullptr);
  ~TfrmUtama() override;

  // The dialog that shows the status, whose results btnOptionClick acts on and whose timer
  // box sets the interval of tmrMain. Until it is set, the status goes nowhere and "Option"
  // does nothing. Not owned; set it to null before it goes.
  void SetOptionDialog(TdlgOption* Dialog);

  // The components, by the names the trace tools and the tests know them by. The
  // conversation and its items belong to the console and live as long as the window.
  TDdeServerConv* Data = nullptr;
  TDdeServerItem* txtCRTCmd = nullptr;
  TLogView* mmLog = nullptr;
  TDdeServerItem* isoChannel = nullptr;
  TDdeServerItem* GoExit = nullptr;
  QPushButton* getData = nullptr;
  QWidget* pnlMain = nullptr;
  TTimer* tmrMain = nullptr;
  QCheckBox* cbAutoGetData = nullptr;
  QPushButton* btnOption = nullptr;
  QCheckBox* cbOnTop = nullptr;

  // Appends Text to the end of the log as new lines (see TLogView::AppendLog).
  void AddLog(std::string_view Text);
  // Empties the history; a message whose lines are still arriving is kept.
  void ClearHistory();

  TConsole& Console() { return *FConsole; }
  // The capture holds the history (FHistory) and the capture state.
  const TTraceCapture& Capture() const;
  // Whether at least one conversation is open.
  bool Connected() const;

  // The handlers, named after their component and event. The conversation's and the items'
  // events are the console's.
  void FormShow();
  void getDataClick();
  void cbAutoGetDataClick();
  void cbOnTopClick();
  void btnOptionClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // The console's events: each as the log's text, but a clear empties the log.
  void Write(const TLogEvent& Event) override;
  void ClearLog();
  void UpdateStatus();

  TdlgOption* FOptionDialog = nullptr;
  QMetaObject::Connection FIntervalLink;
  // Before the console, which writes to it until it goes.
  TTextSink FLogText;
  std::unique_ptr<TConsole> FConsole;
  bool FShownOnce = false;
};
