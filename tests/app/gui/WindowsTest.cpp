// The three windows as the user meets them: layout, captions, tab orders, the dialog's
// results and its timer box, the About box and its picture, and the text of the log.

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QWindow>
#include <QtTest>

#include "tests/app/gui/GuiTestKit.h"

namespace {

// The widgets that take focus with Tab, in the order Tab visits them from First.
QStringList TabChain(QWidget* First) {
  // Focus chain of a window is a ring, so the walk ends when it comes back to First. Labels and
  // panels are links in it too and are passed over. Visibility is not asked about, which lets the
  // chain of a dialog be read before the dialog is shown.
  QStringList names;
  QWidget* w = First;
  // The test comes after the step: the walk starts at First, so a test up front would end it with
  // no names. The limit of 50 counts names, not steps.
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) names << w->objectName();
    w = w->nextInFocusChain();
  } while (w != First && names.size() < 50);
  return names;
}

// The push buttons of Form drawn as its default button.
QStringList DefaultButtons(QWidget* Form) {
  // This is a snapshot of the moment, so callers move the focus first and then ask again. The
  // search goes through nested children too, which finds buttons inside a panel or group box.
  QStringList names;
  for (QPushButton* button : Form->findChildren<QPushButton*>())
    if (button->isDefault()) names << button->objectName();
  return names;
}

// Gives Widget the focus, as Tab would; false when it does not have it within 5 s. A widget
// takes the focus only while its window is active, and without a window manager (a bare X
// server) nothing activates a window but the program itself, and only once the server has
// answered.
bool GiveFocus(QWidget* Widget) {
  // The condition is run again and again with events handled in between, so both requests are
  // repeated until they take effect. Asking once would not do: a request made before the window is
  // ready can be lost.
  return QTest::qWaitFor(
      [Widget] {
        if (!Widget->isActiveWindow()) Widget->activateWindow();
        if (QApplication::focusWidget() != Widget) Widget->setFocus(Qt::TabFocusReason);
        // Both halves must hold in the same poll; an active window with the focus elsewhere would
        // send the key to the wrong widget.
        return Widget->isActiveWindow() && QApplication::focusWidget() == Widget;
      },
      5000);
}

// Gives Widget the focus and presses Key there, as the keyboard does: the key goes to whatever
// has the focus then.
void PressAt(QWidget* Widget, Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
  // A failed check leaves only this function. The test is marked as failed and no key is sent, but
  // the caller goes on with its next line.
  QVERIFY2(GiveFocus(Widget), qPrintable(Widget->objectName()));
  QTest::keyClick(QApplication::focusWidget(), Key, Modifiers);
}

// The keys that press a focused button: Return, the keypad's Enter and Space.
void AddPressKeyRows(const char* Button) {
  // The calling _data slot must already have added the columns button (QString), key and
  // modifiers, in this order, because the values are streamed by position. For "getData" the rows
  // are named "getData Return", "getData Enter" and "getData Space".
  QTest::newRow(QByteArray(Button).append(" Return"))
      << Button << Qt::Key_Return << Qt::KeyboardModifiers();
  // A real keypad Enter carries the keypad modifier, so the row sends it as well; code that
  // compares modifiers exactly would treat it differently from Return.
  QTest::newRow(QByteArray(Button).append(" Enter"))
      << Button << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
  QTest::newRow(QByteArray(Button).append(" Space"))
      << Button << Qt::Key_Space << Qt::KeyboardModifiers();
}

}  // namespace

// QtTest runs the private slots in the order declared here and calls a slot ending in _data first
// to fill the table for the slot of the same name, which then runs once per row. Slots that need
// the windows build their own TProgram, so text, timer settings and focus do not carry over from
// one row or test to the next.
class TWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QuietSizeHintWarnings(); }
  void MainWindowLayout_data();
  void MainWindowLayout();
  void MainWindowLookAndOrder();
  void DialogLayout_data();
  void DialogLayout();
  void DialogLookAndOrder();
  void DialogResults_data();
  void DialogResults();
  void DialogIgnoresEscapeAndEnter();
  void TimerText_data();
  void TimerText();
  void TypingIntoEmptyTimerBox();
  void TimerTextLastsBetweenShowings();
  void TimerStopsAtZeroAndResumes();
  void TimerKeepsItsPeriodWhenSetToTheSameValue_data();
  void TimerKeepsItsPeriodWhenSetToTheSameValue();
  void AboutBox();
  void AboutPictureIsBlackAndWhiteGif();
  void AboutOpensOverDialogAndReturns();
  void OnlyTheFocusedButtonLooksDefault();
  void MainWindowButtonsTakeEnterAndSpace_data();
  void MainWindowButtonsTakeEnterAndSpace();
  void DialogButtonsTakeEnterAndSpace_data();
  void DialogButtonsTakeEnterAndSpace();
  void AboutTakesEnterAndSpace_data();
  void AboutTakesEnterAndSpace();
  void AboutIgnoresEscape();
  void LogText_data();
  void LogText();
  void LogTextKeepsEveryByte();
  void AddLogMakesLines();
  void AlwaysOnTopKeepsWindowAndService();
  void DialogsCentre();
  void SecondConsoleLogsTakenService();
  void LostServiceLogsFirstFailureAndRecovery();
};

void TWindowsTest::MainWindowLayout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("getData") << "getData"
                           << "Fetch Data" << QRect(4, 4, 75, 25);
  QTest::newRow("cbAutoGetData") << "cbAutoGetData"
                                 << "Auto Fetch Data" << QRect(172, 8, 97, 17);
  QTest::newRow("btnOption") << "btnOption"
                             << "Option" << QRect(84, 4, 75, 25);
  QTest::newRow("cbOnTop") << "cbOnTop"
                           << "Always On Top" << QRect(280, 8, 97, 17);
}

// The lookup uses the common base class of push buttons and check boxes, so one body serves the
// four rows.
void TWindowsTest::MainWindowLayout() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QRect, geometry);
  TProgram console;
  auto* button = console.Main().pnlMain->findChild<QAbstractButton*>(name);
  QVERIFY(button);
  QCOMPARE(button->text(), text);
  QCOMPARE(button->geometry(), geometry);
  // Push buttons are not checkable and pass at once; the two check boxes must start unchecked.
  QVERIFY(!button->isCheckable() || !button->isChecked());
}

void TWindowsTest::MainWindowLookAndOrder() {
  TProgram console;
  TfrmUtama& main = console.Main();
  QCOMPARE(main.windowTitle(), QStringLiteral("Tarvex"));
  QCOMPARE(main.objectName(), QStringLiteral("frmUtama"));
  QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tarvex"));
  QCOMPARE(main.size(), QSize(379, 521));
  QCOMPARE(main.font().pixelSize(), 11);

  // The log fills the window above a 32-pixel panel across the bottom.
  QCOMPARE(main.pnlMain->geometry(), QRect(0, 521 - 32, 379, 32));
  QCOMPARE(main.mmLog->geometry(), QRect(0, 0, 379, 521 - 32));
  // A size other than the starting one shows that panel and log follow the window. The first
  // comparison after it retries, since the new layout may arrive only with later events; once the
  // panel is in place the log is compared directly.
  main.resize(500, 600);
  QTRY_COMPARE(main.pnlMain->geometry(), QRect(0, 600 - 32, 500, 32));
  QCOMPARE(main.mmLog->geometry(), QRect(0, 0, 500, 600 - 32));

  TLogView* log = main.mmLog;
  QCOMPARE(log->palette().color(QPalette::Base), QColor(255, 251, 240));
  // Whatever face the machine resolves it to: fixed pitch, 11 pixels.
  QCOMPARE(log->font().pixelSize(), 11);
  // The font object only repeats what was asked for, while QFontInfo describes the face that was
  // really found, so both are compared.
  QCOMPARE(QFontInfo(log->font()).pixelSize(), 11);
  QVERIFY(QFontInfo(log->font()).fixedPitch());
  QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(main.focusWidget(), log);
  // No wrap: a line wider than the log stays one line, scrolled sideways to show its end.
  log->AppendLog(std::string(500, 'x'));
  // The view scrolls sideways only to keep the caret in sight, so the caret goes to the end of the
  // long line before the first visible column is read. It also decides where the "z" typed below
  // lands: after the 500 x's.
  log->SetCaretPos(log->Store().End());
  QCOMPARE(log->LineText(log->LineCount() - 1), QString(500, u'x'));
  QVERIFY(log->FirstVisibleColumn() > 0);
  // Editable.
  QTest::keyClick(log, Qt::Key_Z);
  QCOMPARE(log->LineText(log->LineCount() - 1), QString(500, u'x') + u'z');
  QCOMPARE(main.palette().color(QPalette::Window), main.palette().color(QPalette::Button));

  QCOMPARE(TabChain(log),
           (QStringList{"mmLog", "getData", "cbAutoGetData", "btnOption", "cbOnTop"}));

  // The timer starts switched off but with its period already set to 1000, the same number the
  // dialog's timer box shows at the start.
  QVERIFY(!main.tmrMain->Enabled());
  QCOMPARE(main.tmrMain->Interval(), 1000);
  // A list holding one empty line and a list with no lines are different states: the two items
  // here start with the first, GoExit with the second.
  QCOMPARE(main.txtCRTCmd->Lines(), QList<QByteArray>{QByteArray()});
  QCOMPARE(main.isoChannel->Lines(), QList<QByteArray>{QByteArray()});
  QVERIFY(main.GoExit->Lines().isEmpty());
  QCOMPARE(main.Data->Topic(), QStringLiteral("Data"));
  QCOMPARE(console.Mgr().AppName(), QStringLiteral("Tarvex"));
}

// How much of the rectangle counts depends on the name, as DialogLayout decides: right edge and
// top for "Label" rows, the top left corner for "lb" rows, the whole rectangle for the others.
// Positions are relative to the parent named in the row.
void TWindowsTest::DialogLayout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("gbStatus") << "gbStatus"
                            << "dlgOption"
                            << "Status" << QRect(0, 0, 225, 145);
  QTest::newRow("btnClear") << "btnClear"
                            << "gbStatus"
                            << "Clear History" << QRect(25, 44, 75, 21);
  QTest::newRow("btnClearAll") << "btnClearAll"
                               << "gbStatus"
                               << "Clear All" << QRect(105, 44, 75, 21);
  QTest::newRow("btnStop") << "btnStop"
                           << "gbStatus"
                           << "Stop" << QRect(24, 85, 75, 19);
  QTest::newRow("edTimer") << "edTimer"
                           << "gbStatus"
                           << "1000" << QRect(104, 108, 61, 21);
  QTest::newRow("btnAbout") << "btnAbout"
                            << "dlgOption"
                            << "About" << QRect(4, 152, 75, 25);
  QTest::newRow("btnClose") << "btnClose"
                            << "dlgOption"
                            << "Close" << QRect(148, 150, 75, 25);
  // Captions keep their right edge (x 98) however wide the installed font draws them.
  QTest::newRow("Label1") << "Label1"
                          << "gbStatus"
                          << "Msg Recorded:" << QRect(25, 24, 73, 13);
  QTest::newRow("Label2") << "Label2"
                          << "gbStatus"
                          << "Client Status:" << QRect(36, 66, 62, 13);
  QTest::newRow("Label3") << "Label3"
                          << "gbStatus"
                          << "Auto Fetch Timer:" << QRect(14, 112, 84, 13);
  // Values grow to the right from their left edge.
  QTest::newRow("lbRecCount") << "lbRecCount"
                              << "gbStatus"
                              << "0" << QRect(104, 24, 8, 13);
  QTest::newRow("lbClientStatus") << "lbClientStatus"
                                  << "gbStatus"
                                  << "Off" << QRect(104, 68, 18, 13);
}

void TWindowsTest::DialogLayout() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QString, text);
  QFETCH(QRect, geometry);
  TProgram console;
  auto* widget = console.Dialog().findChild<QWidget*>(name);
  QVERIFY(widget);
  QCOMPARE(widget->parentWidget()->objectName(), parent);
  QString shown;
  // The four classes are not derived from one another, so at most one cast succeeds. A widget of
  // some other class leaves the text empty, and the comparison fails for a row that expects a
  // caption.
  if (auto* b = qobject_cast<QAbstractButton*>(widget)) shown = b->text();
  if (auto* l = qobject_cast<QLabel*>(widget)) shown = l->text();
  if (auto* e = qobject_cast<QLineEdit*>(widget)) shown = e->text();
  if (auto* g = qobject_cast<QGroupBox*>(widget)) shown = g->title();
  QCOMPARE(shown, text);
  // Text widths depend on the installed font, so only the anchored edge is exact. QRect::right()
  // is left + width - 1: Label1 gives 25 + 73 - 1 = 97, Label2 36 + 62 - 1 = 97 and Label3 14 + 84
  // - 1 = 97, which keeps the three captions aligned.
  if (name.startsWith("Label")) {
    QCOMPARE(widget->geometry().right(), geometry.right());
    QCOMPARE(widget->geometry().top(), geometry.top());
    // With the right edge fixed, a wide font must push the left edge outwards; a width below the
    // size hint would cut the caption.
    QVERIFY(widget->width() >= widget->sizeHint().width());
  } else if (name.startsWith("lb")) {
    QCOMPARE(widget->geometry().topLeft(), geometry.topLeft());
    QVERIFY(widget->width() >= widget->sizeHint().width());
    QVERIFY(widget->font().bold());
  } else {
    QCOMPARE(widget->geometry(), geometry);
  }
}

void TWindowsTest::DialogLookAndOrder() {
  TProgram console;
  TdlgOption& dialog = console.Dialog();
  QCOMPARE(dialog.objectName(), QStringLiteral("dlgOption"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Option"));
  QCOMPARE(dialog.size(), QSize(225, 180));
  // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  QCOMPARE(dialog.font().pixelSize(), 11);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(TabChain(dialog.btnStop),
           (QStringList{"btnStop", "btnClearAll", "btnClear", "edTimer", "btnClose", "btnAbout"}));
  // Before the first showing no button is the default one. OnlyTheFocusedButtonLooksDefault covers
  // what happens once the focus moves.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
  }
}

// These numbers are the return values of ShowStatus, which callers use to tell the buttons apart.
// "About" has no row because it does not end the dialog.
void TWindowsTest::DialogResults_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("result");
  QTest::newRow("Clear History") << "btnClear" << 1;
  QTest::newRow("Stop") << "btnStop" << 6;
  QTest::newRow("Close") << "btnClose" << 7;
  QTest::newRow("Clear All") << "btnClearAll" << 10;
  QTest::newRow("title bar") << "" << 2;
}

void TWindowsTest::DialogResults() {
  QFETCH(QString, button);
  QFETCH(int, result);
  TProgram console;
  TdlgOption& dialog = console.Dialog();
  // The action must be set up before ShowStatus, which returns only when the dialog has closed;
  // the lambda runs while that call is still waiting. A comparison that fails inside it leaves the
  // lambda alone, before the click below.
  TWhenModal act(&dialog, [&] {
    QCOMPARE(dialog.lbRecCount->text(), QStringLiteral("3"));
    QCOMPARE(dialog.lbClientStatus->text(), QStringLiteral("On"));
    if (button.isEmpty()) {
      dialog.close();
    } else {
      QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    }
  });
  QCOMPARE(dialog.ShowStatus(3, true), result);
  // Without this check the comparisons inside the lambda could be skipped unnoticed.
  QVERIFY(act.Ran());
  QVERIFY(!act.Expired());
  QVERIFY(!dialog.isVisible());
}

void TWindowsTest::DialogIgnoresEscapeAndEnter() {
  TProgram console;
  TdlgOption& dialog = console.Dialog();
  bool stayedOpen = false;
  TWhenModal act(&dialog, [&] {
    // A line edit passes Return on to its dialog, where it would press a default button, and
    // QDialog normally rejects on Escape. One key goes to the box and the other to the dialog
    // itself, so both routes are tried.
    dialog.edTimer->setFocus();
    QTest::keyClick(dialog.edTimer, Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // The state is noted before the click on "Close"; afterwards the dialog is hidden in either
    // case.
    stayedOpen = dialog.isVisible();
    QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
  });
  QCOMPARE(dialog.ShowStatus(0, false), 7);
  QVERIFY(stayedOpen);
}

// A text that is not a whole number from 0 up gives 1000, not the previous interval. Blanks are
// accepted in front but not behind, and "$" marks hexadecimal: $10 is 16. 4294967296 is 2^32,
// whose low 32 bits are all zero, so a conversion that merely cut it off would give 0 and stop the
// timer instead of giving 1000.
void TWindowsTest::TimerText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("interval");
  QTest::newRow("number") << "250" << 250;
  QTest::newRow("empty") << "" << 1000;
  QTest::newRow("unit") << "5s" << 1000;
  QTest::newRow("trailing blank") << "42 " << 1000;
  QTest::newRow("leading blank") << " 42" << 42;
  QTest::newRow("hexadecimal") << "$10" << 16;
  QTest::newRow("negative") << "-5" << 1000;
  QTest::newRow("zero") << "0" << 0;
  QTest::newRow("beyond 32 bits") << "4294967296" << 1000;
}

void TWindowsTest::TimerText() {
  QFETCH(QString, text);
  QFETCH(int, interval);
  TProgram console;
  // No row expects 7, so an interval left untouched by the text cannot pass for a correct one, not
  // even in the rows that expect 1000.
  console.Main().tmrMain->SetInterval(7);
  // The dialog is not open here: the interval follows the change of the text itself, not the
  // closing of the dialog.
  console.Dialog().edTimer->setText(text);
  QCOMPARE(console.Main().tmrMain->Interval(), interval);
}

void TWindowsTest::TypingIntoEmptyTimerBox() {
  TProgram console;
  TdlgOption& dialog = console.Dialog();
  QList<int> seen;
  TWhenModal act(&dialog, [&] {
    QLineEdit* box = dialog.edTimer;
    box->setFocus();
    // With everything selected, one Backspace empties the box in a single change, so the first
    // value seen is that of the empty text and not of "100".
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    seen << console.Main().tmrMain->Interval();
    for (char key : {'2', '5', '0'}) {
      QTest::keyClick(box, key);
      // The interval is read after each key because every intermediate text takes effect at once:
      // "2" gives 2, "25" gives 25 and "250" gives 250, after 1000 for the empty box.
      seen << console.Main().tmrMain->Interval();
    }
    QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
  });
  dialog.ShowStatus(0, false);
  QCOMPARE(seen, (QList<int>{1000, 2, 25, 250}));
}

void TWindowsTest::TimerTextLastsBetweenShowings() {
  TProgram console;
  TdlgOption& dialog = console.Dialog();
  TWhenModal first(&dialog, [&] {
    dialog.edTimer->setText("300");
    dialog.close();
  });
  // The second action is created only after this showing has ended, so each one meets its own
  // showing of the same dialog.
  dialog.ShowStatus(0, false);
  QString shownAgain;
  TWhenModal second(&dialog, [&] {
    shownAgain = dialog.edTimer->text();
    dialog.close();
  });
  dialog.ShowStatus(0, false);
  QCOMPARE(shownAgain, QStringLiteral("300"));
  QCOMPARE(console.Main().tmrMain->Interval(), 300);
}

// The timer ticks only when it is enabled and its interval is above 0. The two settings are
// independent: an interval of 0 leaves it enabled, so a later positive interval starts it again
// without another SetEnabled.
void TWindowsTest::TimerStopsAtZeroAndResumes() {
  TTimer timer;
  QSignalSpy ticks(&timer, &TTimer::OnTimer);
  timer.SetInterval(10);
  QVERIFY(!timer.Ticking());
  timer.SetEnabled(true);
  QVERIFY(timer.Ticking());
  QTRY_VERIFY(ticks.count() >= 2);

  // 0 means no ticks at all, not "as often as possible".
  timer.SetInterval(0);
  QVERIFY(timer.Enabled());
  QVERIFY(!timer.Ticking());
  // Ticks counted so far are dropped before the pause. 50 ms would hold about five periods of the
  // earlier 10 ms interval, enough to show a timer that had kept running.
  ticks.clear();
  QTest::qWait(50);
  QCOMPARE(ticks.count(), 0);

  timer.SetInterval(10);
  QVERIFY(timer.Ticking());
  QTRY_VERIFY(ticks.count() >= 1);
  // A negative interval is stored as 0 here. The timer box differs: it turns the text "-5" into
  // 1000 before it reaches the timer.
  timer.SetInterval(-3);
  QCOMPARE(timer.Interval(), 0);
  QVERIFY(!timer.Ticking());
}

void TWindowsTest::TimerKeepsItsPeriodWhenSetToTheSameValue_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("SetInterval") << "SetInterval";
  QTest::newRow("SetEnabled") << "SetEnabled";
  // "050" and "50" are two texts of one interval, as a user's keystrokes might give them.
  QTest::newRow("timer box") << "timer box";
}

void TWindowsTest::TimerKeepsItsPeriodWhenSetToTheSameValue() {
  QFETCH(QString, how);
  TProgram console;
  TTimer* timer = console.Main().tmrMain;
  console.Dialog().edTimer->setText("50");
  QCOMPARE(timer->Interval(), 50);
  // Ticking the check box is what enables the timer; the 50 ms period was set through the dialog's
  // box beforehand.
  QTest::mouseClick(console.Main().cbAutoGetData, Qt::LeftButton);
  QVERIFY(timer->Ticking());
  QSignalSpy ticks(timer, &TTimer::OnTimer);

  // Set the same value every 20 ms, well within the period: the ticks must come all the same.
  // Restarting on each would hold them back for as long as this goes on.
  QElapsedTimer clock;
  clock.start();
  bool zeroPadded = false;
  // Three ticks need about 150 ms, or some eight rounds of 20 ms. A timer restarted in each round
  // would always have about 30 ms left and never fire, and the 5 s limit then ends the loop so
  // that the count below fails.
  while (ticks.count() < 3 && clock.elapsed() < 5000) {
    if (how == "SetInterval") {
      timer->SetInterval(50);
    } else if (how == "SetEnabled") {
      timer->SetEnabled(true);
    } else {
      // The two spellings alternate because a line edit reports no change when it is given the
      // text it already holds. The box starts at "50", so the first round writes "050".
      zeroPadded = !zeroPadded;
      console.Dialog().edTimer->setText(zeroPadded ? "050" : "50");
    }
    // Waiting this way keeps the event loop running; a plain sleep would hold back the ticks
    // themselves.
    QTest::qWait(20);
  }
  QVERIFY2(ticks.count() >= 3, qPrintable(QString::number(ticks.count())));
  QCOMPARE(timer->Interval(), 50);
  QVERIFY(timer->Enabled());
}

void TWindowsTest::AboutBox() {
  TProgram console;
  TfrmAbout& about = console.About();
  QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
  QCOMPARE(about.windowTitle(), QStringLiteral("About Application"));
  QCOMPARE(about.size(), QSize(371, 179));
  QCOMPARE(about.minimumSize(), about.maximumSize());
  QCOMPARE(about.pnlAbout->geometry(), QRect(4, 4, 361, 137));
  QCOMPARE(about.iAbout->parentWidget(), about.pnlAbout);
  QCOMPARE(about.iAbout->geometry(), QRect(8, 8, 120, 120));
  QCOMPARE(about.iAbout->pixmap().size(), QSize(120, 120));
  QCOMPARE(about.mmAbout->parentWidget(), about.pnlAbout);
  QCOMPARE(about.mmAbout->geometry(), QRect(136, 8, 217, 117));
  QCOMPARE(about.mmAbout->toPlainText(),
           QStringLiteral("Tarvex\n(DDE Server Application)\nVersion 1.0\n"));
  // The text ends with a line break, so its three lines are followed by an empty fourth block.
  QCOMPARE(about.mmAbout->document()->blockCount(), 4);
  QVERIFY(about.mmAbout->isReadOnly());
  QCOMPARE(about.mmAbout->focusPolicy(), Qt::NoFocus);
  QCOMPARE(about.mmAbout->frameShape(), QFrame::NoFrame);
  QCOMPARE(about.mmAbout->palette().color(QPalette::Base), about.palette().color(QPalette::Button));
  QCOMPARE(about.btnDismiss->text(), QStringLiteral("OK"));
  QCOMPARE(about.btnDismiss->geometry(), QRect(288, 148, 75, 25));

  TWhenModal act(&about, [&] { QTest::mouseClick(about.btnDismiss, Qt::LeftButton); });
  // 1 is QDialog::Accepted, the result of the "OK" button.
  QCOMPARE(about.exec(), 1);
  QVERIFY(act.Ran());
}

void TWindowsTest::AboutPictureIsBlackAndWhiteGif() {
  TProgram console;  // the resource comes with the About box
  QImageReader reader(QString::fromLatin1(TfrmAbout::kPicture));
  // The format is detected from the data, so a picture of another type under the same name would
  // be noticed.
  QCOMPARE(reader.format(), QByteArray("gif"));
  const QImage picture = reader.read();
  QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
  QCOMPARE(picture.size(), QSize(120, 120));
  // The mask removes the alpha byte, so an opaque and a transparent pixel of one colour count
  // once. The set must equal the pair exactly: a picture in black alone fails just as one with a
  // grey pixel does.
  QSet<QRgb> colours;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y) & 0xFFFFFF);
  QCOMPARE(colours, (QSet<QRgb>{0x000000, 0xFFFFFF}));
}

void TWindowsTest::AboutOpensOverDialogAndReturns() {
  TProgram console;
  TdlgOption& dialog = console.Dialog();
  TfrmAbout& about = console.About();
  bool aboutOnTop = false;
  bool overDialog = false;
  bool backToDialog = false;
  // Both actions are set up before the first window opens, because the calls nest: ShowStatus
  // waits in the dialog, and the click on "About" there waits until the About box has closed.
  TWhenModal inAbout(&about, [&] {
    aboutOnTop = about.isVisible() && dialog.isVisible();
    // A transient parent tells the window system which window to keep the box above; being visible
    // together would not prove that.
    overDialog = about.windowHandle()->transientParent() == dialog.windowHandle();
    QTest::mouseClick(about.btnDismiss, Qt::LeftButton);
  });
  TWhenModal inDialog(&dialog, [&] {
    QTest::mouseClick(dialog.btnAbout, Qt::LeftButton);
    // This line is reached only after the About box has gone, so it shows that the dialog is the
    // modal window again.
    backToDialog = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
    QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
  });
  QCOMPARE(dialog.ShowStatus(0, false), 7);
  QVERIFY(inAbout.Ran());
  QVERIFY(aboutOnTop);
  QVERIFY(overDialog);
  QVERIFY(backToDialog);
}

void TWindowsTest::OnlyTheFocusedButtonLooksDefault() {
  TProgram console;
  TfrmUtama& main = console.Main();
  const QList<std::pair<QWidget*, QStringList>> mainSteps{
      {main.mmLog, {}},         {main.getData, {"getData"}},
      {main.cbAutoGetData, {}}, {main.btnOption, {"btnOption"}},
      {main.cbOnTop, {}},
  };
  // The main window is no dialog, yet it must show the same behaviour: a push button is the
  // default while it has the focus, and on the log or a check box none is.
  for (const auto& [focus, expected] : mainSteps) {
    QVERIFY2(GiveFocus(focus), qPrintable(focus->objectName()));
    QCOMPARE(DefaultButtons(&main), expected);
  }

  TdlgOption& dialog = console.Dialog();
  QStringList whenShown;
  QList<QStringList> seen;
  TWhenModal inDialog(&dialog, [&] {
    // Where the focus is once the dialog is active: on "Stop", as ShowStatus put it.
    QVERIFY(QTest::qWaitFor([&] {
      if (!dialog.isActiveWindow()) dialog.activateWindow();
      return dialog.isActiveWindow();
    }));
    QCOMPARE(QApplication::focusWidget(), dialog.btnStop);
    whenShown = DefaultButtons(&dialog);
    // The timer box is visited twice, once coming from "Stop" and once from "Clear History", so
    // losing the default mark is checked after two different buttons.
    for (QWidget* focus : QList<QWidget*>{dialog.edTimer, dialog.btnClearAll, dialog.btnClear,
                                          dialog.edTimer, dialog.btnClose, dialog.btnAbout}) {
      QVERIFY2(GiveFocus(focus), qPrintable(focus->objectName()));
      seen << DefaultButtons(&dialog);
    }
    dialog.close();
  });
  dialog.ShowStatus(0, false);
  QVERIFY(inDialog.Ran());
  // The focus starts on "Stop"; in the timer box no button is default.
  QCOMPARE(whenShown, QStringList{"btnStop"});
  QCOMPARE(seen,
           (QList<QStringList>{{}, {"btnClearAll"}, {"btnClear"}, {}, {"btnClose"}, {"btnAbout"}}));

  TfrmAbout& about = console.About();
  QStringList aboutShown;
  TWhenModal inAbout(&about, [&] {
    QVERIFY(GiveFocus(about.btnDismiss));
    aboutShown = DefaultButtons(&about);
    about.close();
  });
  about.exec();
  QVERIFY(inAbout.Ran());
  QCOMPARE(aboutShown, QStringList{"btnDismiss"});
}

void TWindowsTest::MainWindowButtonsTakeEnterAndSpace_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  AddPressKeyRows("getData");
  AddPressKeyRows("btnOption");
}

void TWindowsTest::MainWindowButtonsTakeEnterAndSpace() {
  QFETCH(QString, button);
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  TProgram console;
  TfrmUtama& main = console.Main();
  QSignalSpy fetched(main.txtCRTCmd, &TDdeServerItem::OnChange);
  // The action is set up for both buttons but should run only for "btnOption", whose key press
  // does not return until the dialog is closed. For "getData" it stays unused, and that is checked
  // too.
  TWhenModal inDialog(&console.Dialog(), [&] { console.Dialog().close(); });
  PressAt(main.pnlMain->findChild<QPushButton*>(button), key, modifiers);
  // "Fetch Data" sets "Send" once; "Option" opens the dialog.
  QCOMPARE(fetched.count(), button == "getData" ? 1 : 0);
  QCOMPARE(inDialog.Ran(), button == "btnOption");
  QCOMPARE(main.txtCRTCmd->Lines(),
           QList<QByteArray>{button == "getData" ? QByteArray("Send") : QByteArray()});
}

void TWindowsTest::DialogButtonsTakeEnterAndSpace_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  for (const char* button : {"btnClear", "btnClose", "btnStop", "btnClearAll", "btnAbout"})
    AddPressKeyRows(button);
}

void TWindowsTest::DialogButtonsTakeEnterAndSpace() {
  QFETCH(QString, button);
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  // "btnAbout" is left out because it yields no result; its row is judged by the separate branch
  // at the end.
  const QMap<QString, int> results{
      {"btnClear", 1}, {"btnClose", 7}, {"btnStop", 6}, {"btnClearAll", 10}};
  TProgram console;
  TdlgOption& dialog = console.Dialog();
  TWhenModal inAbout(&console.About(), [&] { console.About().close(); });
  bool aboutLeftDialogOpen = false;
  TWhenModal inDialog(&dialog, [&] {
    PressAt(dialog.findChild<QPushButton*>(button), key, modifiers);
    // "About" has no result: the dialog stays open under the box and after it.
    if (button == "btnAbout") {
      aboutLeftDialogOpen = dialog.isVisible();
      // The About row still has to end ShowStatus. Closing the dialog this way gives 2, the same
      // as the "title bar" row of DialogResults.
      dialog.close();
    }
  });
  const int result = dialog.ShowStatus(0, false);
  QVERIFY(inDialog.Ran());
  QVERIFY(!inDialog.Expired());
  if (button == "btnAbout") {
    QVERIFY(inAbout.Ran());
    QVERIFY(aboutLeftDialogOpen);
    QCOMPARE(result, 2);
  } else {
    QVERIFY(!inAbout.Ran());
    QCOMPARE(result, results.value(button));
  }
}

void TWindowsTest::AboutTakesEnterAndSpace_data() {
  // The slot does not fetch this column, but AddPressKeyRows streams three values per row, so the
  // table needs it.
  QTest::addColumn<QString>("button");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  AddPressKeyRows("btnDismiss");
}

void TWindowsTest::AboutTakesEnterAndSpace() {
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  TProgram console;
  TfrmAbout& about = console.About();
  TWhenModal act(&about, [&] { PressAt(about.btnDismiss, key, modifiers); });
  QCOMPARE(about.exec(), 1);
  QVERIFY(act.Ran());
  QVERIFY(!act.Expired());
}

void TWindowsTest::AboutIgnoresEscape() {
  TProgram console;
  TfrmAbout& about = console.About();
  bool stayedOpen = false;
  TWhenModal act(&about, [&] {
    // Escape is sent to the focused button, which passes on what it does not handle, and then to
    // the box directly.
    PressAt(about.btnDismiss, Qt::Key_Escape, Qt::NoModifier);
    QTest::keyClick(&about, Qt::Key_Escape);
    stayedOpen = about.isVisible();
    QTest::mouseClick(about.btnDismiss, Qt::LeftButton);
  });
  QCOMPARE(about.exec(), 1);
  QVERIFY(stayedOpen);

  // The title bar closes it.
  TWhenModal titleBar(&about, [&] { about.close(); });
  about.exec();
  QVERIFY(titleBar.Ran());
  QVERIFY(!titleBar.Expired());
  QVERIFY(!about.isVisible());
}

// CR LF counts as one line break, a lone CR or LF as one each. Other control bytes become their
// control pictures at 0x2400 plus the code, so 0x1B shows as U+241B; TAB is kept, and 0x7F has its
// own picture, U+2421. Bytes from 0x80 up are read as Windows-1252, and the five it leaves
// undefined keep their number as the character code.
void TWindowsTest::LogText_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ascii") << QByteArray("Bits[002] = [AB 9]")
                         << QStringLiteral("Bits[002] = [AB 9]");
  QTest::newRow("CR LF, CR and LF break lines")
      << QByteArray("a\r\nb\rc\nd\r\n") << QStringLiteral("a\nb\nc\nd\n");
  // The length is given because a byte array built from the pointer alone would end at the NUL and
  // hold just "a".
  QTest::newRow("NUL stays, visibly") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\u2400b");
  QTest::newRow("controls as pictures, TAB kept")
      << QByteArray("\x01\x1b\t\x7f") << QString::fromUtf16(u"\u2401\u241b\t\u2421");
  QTest::newRow("Windows-1252 above 0x7F") << QByteArray("\x80\x85\x8a\x99\x9f")
                                           << QString::fromUtf16(u"\u20ac\u2026\u0160\u2122\u0178");
  QTest::newRow("undefined bytes as Windows maps them")
      << QByteArray("\x81\x8d\x8f\x90\x9d")
      << QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d");
  QTest::newRow("Latin-1 range") << QByteArray("\xa0\xe9\xff")
                                 << QString::fromUtf16(u"\u00a0\u00e9\u00ff");
}

void TWindowsTest::LogText() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  // The leading colons select the free function; inside the class the plain name means this test
  // slot.
  QCOMPARE(::LogText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))),
           shown);
}

void TWindowsTest::LogTextKeepsEveryByte() {
  // Each byte but CR and LF shows as exactly one character, none of them a line break.
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\n') continue;
    const char byte = static_cast<char>(b);
    const QString shown = ::LogText(std::string_view(&byte, 1));
    QCOMPARE(shown.size(), 1);
    // U+2028 and U+2029 are checked besides LF because a text document can break lines at them as
    // well, which would split a record in the log.
    QVERIFY2(shown[0] != u'\n' && shown[0] != QChar(0) && shown[0] != QChar::ParagraphSeparator &&
                 shown[0] != QChar::LineSeparator,
             qPrintable(QString::number(b)));
  }
}

void TWindowsTest::AddLogMakesLines() {
  TProgram console;
  TLogView* log = console.Main().mmLog;
  log->ClearLog();
  constexpr char kRecord[] = "Timestamp   : x\r\nBits[002] = [a\0b]\r\n";
  // sizeof counts the NUL in the middle and the terminator at the end, and only the latter is
  // taken off. A length found by searching for NUL would stop after "[a".
  console.Main().AddLog(std::string_view(kRecord, sizeof kRecord - 1));
  console.Main().AddLog("next");
  // The record ends with a line break of its own and the next entry starts on a new line, so an
  // empty line stands between them. That makes four lines: the timestamp, the bits, the empty one
  // and "next".
  QCOMPARE(log->toPlainText(),
           QString::fromUtf16(u"Timestamp   : x\nBits[002] = [a\u2400b]\n\nnext"));
  QCOMPARE(log->LineCount(), 4u);
}

void TWindowsTest::AlwaysOnTopKeepsWindowAndService() {
  TProgram console;
  TfrmUtama& main = console.Main();
  const QString before = main.mmLog->toPlainText();
  QTest::mouseClick(main.cbOnTop, Qt::LeftButton);
  QVERIFY(main.windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt hides a window when its flags are changed, so it has to be shown again after each switch;
  // hence the check both ways.
  QVERIFY(main.isVisible());
  QTest::mouseClick(main.cbOnTop, Qt::LeftButton);
  QVERIFY(!(main.windowFlags() & Qt::WindowStaysOnTopHint));
  QVERIFY(main.isVisible());
  // An unchanged log shows that the switch caused no service error or new registration message.
  QCOMPARE(main.mmLog->toPlainText(), before);
  QVERIFY(console.Mgr().Registered());
}

void TWindowsTest::DialogsCentre() {
  TProgram console;
  TfrmUtama& main = console.Main();
  // The option dialog is centred on the main window but the About box on the screen. Moving the
  // main window by 40 and 30 shifts its centre by 70 in Manhattan length, far beyond the tolerance
  // of 8, so the two rules can be told apart if the window stood in mid-screen.
  main.move(main.pos() + QPoint(-40, 30));
  TdlgOption& dialog = console.Dialog();
  TfrmAbout& about = console.About();
  QPoint dialogCentre;
  QPoint aboutCentre;
  TWhenModal inAbout(&about, [&] {
    aboutCentre = about.geometry().center();
    about.close();
  });
  TWhenModal inDialog(&dialog, [&] {
    dialogCentre = dialog.geometry().center();
    QTest::mouseClick(dialog.btnAbout, Qt::LeftButton);
    dialog.close();
  });
  dialog.ShowStatus(0, false);
  // Within the width of a window frame.
  const auto shown = [](QPoint P) { return QString("%1,%2").arg(P.x()).arg(P.y()); };
  QVERIFY2((dialogCentre - main.geometry().center()).manhattanLength() <= 8,
           qPrintable(shown(dialogCentre) + " " + shown(main.geometry().center())));
  QVERIFY((aboutCentre - about.screen()->availableGeometry().center()).manhattanLength() <= 8);
}

void TWindowsTest::SecondConsoleLogsTakenService() {
  TProgram first;
  // The name differs from the first console's only in case and must still count as taken. The
  // first console has to exist before this one, since the earlier holder keeps the service.
  TTarvexApp second(QStringLiteral("tarvex"));
  second.Show();
  QVERIFY(first.Mgr().Registered());
  QVERIFY(!second.DdeMgr().Registered());
  QVERIFY(second.frmUtama().mmLog->toPlainText().startsWith("Tarvex Service Error: "));
  QVERIFY(first.Main().mmLog->toPlainText().isEmpty());
}

void TWindowsTest::LostServiceLogsFirstFailureAndRecovery() {
  TProgram console;
  console.Mgr().SetNameWatch(10, 10, 40);
  int attempts = 0;
  connect(&console.Mgr(), &TDdeMgr::LastError, [&] { ++attempts; });
  const QString dir = TDdeMgr::SocketDirectory();
  TLogView* log = console.Main().mmLog;
  QCOMPARE(log->toPlainText(), QString());

  // Other users may write to the directory: the name cannot be taken back, however often the
  // service tries.
  QVERIFY(QFile::setPermissions(
      dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
               QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
  // The permissions are opened before the socket file is removed, so that the service already
  // finds the directory unacceptable when it tries to take its name back.
  QVERIFY(QFile::remove(TDdeMgr::SocketPath("Tarvex")));
  // Three reported errors are awaited so that the comparison below proves something: repeated
  // failures with the same cause leave one line in the log.
  QTRY_VERIFY(attempts >= 3);
  QCOMPARE(log->toPlainText(), "Tarvex Service Error: the socket directory " + dir +
                                   " is open to other users (mode 0777; it must be 0700)");

  QVERIFY(QFile::setPermissions(
      dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  // Restoring mode 0700 is enough; the service registers again by itself, and the log gains
  // exactly one line for it.
  QTRY_VERIFY(console.Mgr().Registered());
  QCOMPARE(log->toPlainText(), "Tarvex Service Error: the socket directory " + dir +
                                   " is open to other users (mode 0777; it must be 0700)\n"
                                   "Tarvex Service Registered");
}

int main(int argc, char** argv) {
  // The platform plugin is chosen while QApplication is constructed, so this call must come first.
  UseOffscreenPlatform();
  QApplication application(argc, argv);
  TWindowsTest test;
  // The exit code is 0 only when no test has failed, which is how a test runner learns the
  // outcome.
  return QTest::qExec(&test, argc, argv);
}

#include "WindowsTest.moc"
