#pragma once
// The options dialog: the broker's status (messages recorded, client connected), the commands
// "Clear History", "Stop" and "Clear All", the auto-fetch interval and the way to the About
// box. It never carries out a command itself: it closes with a result that the main window
// acts on, and it tells of a new auto-fetch interval by a signal. It lives as long as the
// program, so its timer text lasts between showings.

#include <QDialog>

class QCloseEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class TfrmAbout;

// The results ShowStatus returns.
namespace OptionResult {
constexpr int ClearHistory = 1;
constexpr int Closed = 2;  // closed from the title bar
constexpr int Stop = 6;
constexpr int Close = 7;
constexpr int ClearAll = 10;
}  // namespace OptionResult

class TdlgOption : public QDialog {
  Q_OBJECT
 public:
  // A child window of Main (the main window), centred over it when shown.
  explicit TdlgOption(QWidget& Main);
  ~TdlgOption() override;

  // The box "About" opens. Until it is set, "About" does nothing. Not owned.
  void SetAboutBox(TfrmAbout* About) { FAboutBox = About; }

  QGroupBox* gbStatus = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* lbRecCount = nullptr;
  QLabel* lbClientStatus = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnClearAll = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* edTimer = nullptr;
  QPushButton* btnAbout = nullptr;

  // Fills the labels as UpdateStatus does, shows the dialog modally and returns one of
  // OptionResult when it closes. The event loop keeps running meanwhile.
  int ShowStatus(int Count, bool Connected);
  // Shown or hidden: the record count and "On" or "Off".
  void UpdateStatus(int Count, bool Connected);

  // Every change of the timer text: IntervalChanged with the text as an integer; a text that
  // is not one, or a negative number, gives 1000.
  void edTimerChange();
  // The About box, modally, over this dialog; its result is ignored.
  void btnAboutClick();

 signals:
  // The auto-fetch interval the user typed, in milliseconds (0: no ticks).
  void IntervalChanged(int Milliseconds);

 protected:
  // Centres the dialog over the main window on every showing.
  void showEvent(QShowEvent* Event) override;
  // The title bar's close button closes with OptionResult::Closed.
  void closeEvent(QCloseEvent* Event) override;
  // Escape does nothing: the dialog has no cancel button.
  void keyPressEvent(QKeyEvent* Event) override;

 public slots:
  // Every other way of rejecting the dialog closes it with OptionResult::Closed, too.
  void reject() override;

 private:
  TfrmAbout* FAboutBox = nullptr;
};
