#pragma once
// The main window: the log, the command panel, the conversation "Data" with its items
// isoChannel, txtCRTCmd and GoExit, and the auto-fetch timer. It owns the trace capture: every
// line a client pokes into isoChannel goes through it, and its records land in the log.
//
// Everything runs on the thread of the event loop; handlers run one at a time, also while the
// options dialog or the About box is open.

#include <QFont>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string_view>

#include "capture/UCapture.h"
#include "capture/URecordText.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class TDdeMgr;
class TDdeServerConv;
class TDdeServerItem;
class TdlgOption;

// The forms' font: MS Sans Serif where installed, else the system's sans-serif at 11 pixels,
// condensed where it is wider than MS Sans Serif so the captions fit their places.
QFont FormFont();
// The log's font: Courier New where installed, else the system's fixed-pitch font, 11 pixels.
QFont LogFont();

// The text the log shows for Bytes: every byte as its Windows-1252 character. CR LF, a lone
// CR and a lone LF break the line. Every other byte below 0x20 but TAB, and 0x7F, shows as
// its Unicode control picture (U+2400 + byte, U+2421), so that no byte, NUL included, vanishes
// or cuts the text short. The five bytes Windows-1252 leaves undefined map to U+0081, U+008D,
// U+008F, U+0090 and U+009D, as Windows maps them.
QString LogText(std::string_view Bytes);

// The auto-fetch timer. Ticks every Interval() milliseconds while Enabled(); an interval of 0
// stops the ticks without disabling the timer, and they resume with the next positive
// interval. Setting either property restarts the period.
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

class TfrmUtama : public QWidget {
  Q_OBJECT
 public:
  // The conversation and its items are made on Mgr, which must outlive the window. The
  // service name is registered when the window is first shown.
  explicit TfrmUtama(TDdeMgr& Mgr, QWidget* Parent = nullptr);
  ~TfrmUtama() override;

  // The dialog that shows the status and whose results btnOptionClick acts on. Until it is
  // set, the status goes nowhere and "Option" does nothing. Not owned.
  void SetOptionDialog(TdlgOption* Dialog) { FOptionDialog = Dialog; }

  // The components, by the names the trace tools and the tests know them by.
  std::unique_ptr<TDdeServerConv> Data;
  std::unique_ptr<TDdeServerItem> txtCRTCmd;
  QPlainTextEdit* mmLog = nullptr;
  std::unique_ptr<TDdeServerItem> isoChannel;
  std::unique_ptr<TDdeServerItem> GoExit;
  QPushButton* getData = nullptr;
  QWidget* pnlMain = nullptr;
  TTimer* tmrMain = nullptr;
  QCheckBox* cbAutoGetData = nullptr;
  QPushButton* btnOption = nullptr;
  QCheckBox* cbOnTop = nullptr;

  // Appends Text to the end of the log as new lines (see LogText).
  void AddLog(std::string_view Text);
  // Empties the history; a message whose lines are still arriving is kept.
  void ClearHistory();

  // The capture holds the history (FHistory) and the capture state.
  const TTraceCapture& Capture() const { return FCapture; }
  // Whether at least one conversation is open.
  bool Connected() const { return FOpenConversations > 0; }

  // The handlers, named after their component and event.
  void FormShow();
  void DataOpen();
  void DataClose();
  void isoChannelChange();
  void getDataClick();
  void cbAutoGetDataClick();
  void cbOnTopClick();
  void btnOptionClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void UpdateStatus();

  TDdeMgr& FDdeMgr;
  TdlgOption* FOptionDialog = nullptr;
  TTextSink FLogText;
  TTraceCapture FCapture;
  int FOpenConversations = 0;
  bool FShownOnce = false;
};
