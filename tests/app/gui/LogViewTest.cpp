// The log view as its user meets it: records appended as lines, the characters shown, following
// the end, the editing keys and the mouse, copying, finding, saving, and a log larger than its
// memory budget.

#include <dirent.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <optional>
#include <string>

#include "app/ULogView.h"

// Drives a TLogView through the events a user causes and through its own calls, then compares the
// shown text, the caret, the anchor and the scroll position. Positions are TLogPos pairs of line
// and column, both counted from 0, and are registered here so that they can be columns of test
// data. The tests build their own views, most of them through TShownView, which shows and focuses
// one at a known size. Scrolling after appends, long searches and saving finish in the event loop
// and are awaited; keys, clicks and caret moves are checked at once.
Q_DECLARE_METATYPE(TLogPos)

char* toString(const TLogPos& Pos) {
  // QCOMPARE finds this overload by the argument's type and prints positions as "3:14" when they
  // differ. The buffer that QTest::toString allocates passes to the caller.
  return QTest::toString(QStringLiteral("%1:%2").arg(Pos.Line).arg(Pos.Column));
}

namespace {

// One character outside the 16-bit range, so the string holds two UTF-16 units, a surrogate pair.
const QString kEmoji = QString::fromUtf16(u"\U0001F600");

// A view of a given size, shown, with the focus.
struct TShownView {
  explicit TShownView(QSize Size = {400, 300}) {
    View.resize(Size);
    View.show();
    View.activateWindow();
    View.setFocus();
    // Row counts and positions depend on the laid-out size, so the view must be on screen before a
    // test reads them. A failure here is recorded but returns from the constructor only.
    QVERIFY(QTest::qWaitForWindowExposed(&View));
  }
  TLogView View;
};

// Numbered lines, one append each, as the capture adds single lines.
void AppendLines(TLogView& View, int Count, const std::string& Prefix = "line ") {
  // Count appends to an empty log give exactly Count lines, numbered 0 to Count - 1, because the
  // first text fills the empty line that is already there.
  for (int n = 0; n < Count; ++n) View.AppendLog(Prefix + std::to_string(n));
}

QString Lines(const TLogView& View) {
  return View.toPlainText();
}

QString LastLine(const TLogView& View) {
  // An empty log still counts one line, as ClearEmptiesEverything checks, so the subtraction does
  // not fall below zero.
  return View.LineText(View.LineCount() - 1);
}

// Sets TMPDIR for the life of the object.
class TTmpDir {
 public:
  // FHad is kept beside the old value because an unset variable and an empty one both read as an
  // empty array, and the destructor must restore the right one of the two.
  explicit TTmpDir(const QByteArray& Value)
      : FOld(qgetenv("TMPDIR")), FHad(qEnvironmentVariableIsSet("TMPDIR")) {
    qputenv("TMPDIR", Value);
  }
  ~TTmpDir() {
    if (FHad) {
      qputenv("TMPDIR", FOld);
    } else {
      qunsetenv("TMPDIR");
    }
  }

 private:
  QByteArray FOld;
  bool FHad;
};

// Whether this process holds a file open in Folder, as /proc shows the files it holds.
bool HasOpenFileIn(const QString& Folder) {
  const QDir fds(QStringLiteral("/proc/self/fd"));
  // The link of a deleted file counts as broken, and QDir lists broken links only when System is
  // given.
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    char target[4096];
    const ssize_t size =
        ::readlink(fds.filePath(fd).toLocal8Bit().constData(), target, sizeof target - 1);
    // readlink writes no ending NUL, so the size is passed on. The slash keeps a folder such as
    // /tmp/a from matching a file in /tmp/ab.
    if (size > 0 && QString::fromLocal8Bit(target, size).startsWith(Folder + u'/')) return true;
  }
  return false;
}

// Types Text one character at a time, as a keyboard or an input method delivers characters.
void TypeText(QWidget* Widget, const QString& Text) {
  // Goes by code points, not UTF-16 units, so a surrogate pair would be sent as one key event. The
  // key code is unknown and the text alone carries the character.
  for (const char32_t c : Text.toUcs4()) {
    QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                        Qt::NoModifier);
  }
}

}  // namespace

// Qt Test runs the slots in this order and calls a slot once for each row of its _data partner.
// Views are not shared between tests, but the clipboard belongs to the whole process, so a test
// that pastes or compares a copy sets its contents first.
class TLogViewTest : public QObject {
  Q_OBJECT

 private slots:
  void FontAndLook();
  void AppendMakesLines_data();
  void AppendMakesLines();
  void FollowsTheEndUntilScrolledUp();
  void ScrollingBackToTheEndFollowsAgain();
  void AppendingKeepsCaretAndSelection();
  void MoveKeys_data();
  void MoveKeys();
  void PageKeysMoveByAScreen();
  void ShiftExtendsTheSelection();
  void CopyGivesShownTextWithCrLf();
  void SelectAllAndCopy();
  void CopyOfAHugeSelectionIsCapped();
  void MouseSelects();
  void DragBeyondTheEdgeScrolls();
  void DoubleClickSelectsAWord();
  void HorizontalScrollFollowsTheCaret();
  void Typing_data();
  void Typing();
  void TypedCharactersOutsideWindows1252BecomeQuestionMarks();
  void CutAndPaste();
  void ClearEmptiesEverything();
  void TabLeavesTheLog();
  void FindBarFindsAcrossRecords();
  void FindFoldsWindows1252Letters();
  void FindMatchCase();
  void FindNotFound();
  void FindInALargeLogRunsInSlices();
  void EscapeClosesTheFindBar();
  void ContextMenu();
  void SaveLogAsWritesShownTextWithCrLf();
  void SaveLogAsFailureIsALogLine();
  void LargerThanTheBudgetSpillsAndReadsBack();
};

void TLogViewTest::FontAndLook() {
  TShownView shown;
  TLogView& view = shown.View;
  QCOMPARE(view.font().pixelSize(), 11);
  // QFontInfo describes the font actually found on the machine, whereas QFont would just repeat
  // what was asked for.
  QVERIFY(QFontInfo(view.font()).fixedPitch());
  QVERIFY(QFontInfo(LogViewFont()).fixedPitch());
  QCOMPARE(view.palette().color(QPalette::Base), QColor(255, 251, 240));
  QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QVERIFY(view.focusPolicy() & Qt::TabFocus);

  // The background the log is painted on, below its only line.
  view.AppendLog("x");
  const QImage shot = view.viewport()->grab().toImage();
  // Three pixels in from the bottom right corner, far from the single "x" in the first row, so the
  // pixel is plain background.
  QCOMPARE(QColor(shot.pixel(shot.width() - 3, shot.height() - 3)), QColor(255, 251, 240));
}

void TLogViewTest::AppendMakesLines_data() {
  QTest::addColumn<QList<QByteArray>>("texts");
  QTest::addColumn<QString>("shown");
  QTest::newRow("one line") << QList<QByteArray>{"Tarvex Channel Open"}
                            << QStringLiteral("Tarvex Channel Open");
  QTest::newRow("each text a new line") << QList<QByteArray>{"a", "b"} << QStringLiteral("a\nb");
  // The break at a record's end opens an empty line, and the next text then starts a line of its
  // own. That is why two breaks stand before "next".
  QTest::newRow("a record ends with an empty line")
      << QList<QByteArray>{"Timestamp   : x\r\nBits[002] = [y]\r\n", "next"}
      << QStringLiteral("Timestamp   : x\nBits[002] = [y]\n\nnext");
  QTest::newRow("CR LF, CR and LF break lines")
      << QList<QByteArray>{"a\r\nb\rc\nd"} << QStringLiteral("a\nb\nc\nd");
  QTest::newRow("NUL stays, visibly")
      << QList<QByteArray>{QByteArray("a\0b", 3)} << QString::fromUtf16(u"a\u2400b");
  // Controls are shown as the code point 0x2400 plus the byte, so 0x1B becomes U+241B. 0x7F does
  // not follow that sum and has its own picture, U+2421. TAB stays a TAB.
  QTest::newRow("controls as pictures, TAB kept")
      << QList<QByteArray>{"\x01\x1b\t\x7f"} << QString::fromUtf16(u"\u2401\u241b\t\u2421");
  QTest::newRow("Windows-1252 above 0x7F") << QList<QByteArray>{"\x80\x85\x8a\x99\x9f"}
                                           << QString::fromUtf16(u"\u20ac\u2026\u0160\u2122\u0178");
  // Five bytes have no character in Windows-1252. They show as the code points of the same value,
  // so no byte is lost or replaced by a question mark.
  QTest::newRow("undefined bytes as Windows maps them")
      << QList<QByteArray>{"\x81\x8d\x8f\x90\x9d"}
      << QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d");
  QTest::newRow("Latin-1 range") << QList<QByteArray>{"\xa0\xe9\xff"}
                                 << QString::fromUtf16(u"\u00a0\u00e9\u00ff");
}

void TLogViewTest::AppendMakesLines() {
  QFETCH(QList<QByteArray>, texts);
  QFETCH(QString, shown);
  TLogView view;
  for (const QByteArray& text : texts) {
    // The size is passed so that a NUL inside the text does not end it.
    view.AppendLog(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  }
  QCOMPARE(Lines(view), shown);
  // LogText must agree with the view: the same texts joined by single line breaks have to look
  // just as they do when appended one at a time.
  QCOMPARE(LogText(std::string_view(texts.join("\n").constData(),
                                    static_cast<size_t>(texts.join("\n").size()))),
           shown);
}

void TLogViewTest::FollowsTheEndUntilScrolledUp() {
  TShownView shown;
  TLogView& view = shown.View;
  const int rows = view.VisibleLineCount();
  QVERIFY(rows > 5);
  AppendLines(view, 1000);
  // Scroll positions are whole lines, so at the end the first visible line is the line count less
  // the rows. It is awaited because the view may scroll after the append has returned.
  QTRY_COMPARE(view.FirstVisibleLine(), 1000u - rows);
  QVERIFY(view.FollowsEnd());

  // The user scrolls up: records keep coming, the view stays.
  view.verticalScrollBar()->setValue(100);
  QVERIFY(!view.FollowsEnd());
  AppendLines(view, 500, "more ");
  QTest::qWait(50);
  QCOMPARE(view.FirstVisibleLine(), 100u);
  QCOMPARE(view.verticalScrollBar()->maximum(), 1500 - rows);

  // Ctrl+End goes back to the end and follows it again.
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  // Compared without waiting: unlike an append, the key has to move the view before it returns.
  QCOMPARE(view.FirstVisibleLine(), 1500u - rows);
  QVERIFY(view.FollowsEnd());
  AppendLines(view, 10, "last ");
  QTRY_COMPARE(view.FirstVisibleLine(), 1510u - rows);
}

void TLogViewTest::ScrollingBackToTheEndFollowsAgain() {
  TShownView shown;
  TLogView& view = shown.View;
  AppendLines(view, 300);
  QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
  view.verticalScrollBar()->setValue(0);
  QVERIFY(!view.FollowsEnd());
  // Reaching the maximum is enough to follow again; neither a key nor a caret move is needed. The
  // 20 lines added next make 320, and the view must go along.
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  QVERIFY(view.FollowsEnd());
  AppendLines(view, 20, "new ");
  QTRY_COMPARE(view.FirstVisibleLine(), 320u - view.VisibleLineCount());

  // The wheel, down to the end, resumes following as well.
  view.verticalScrollBar()->setValue(0);
  QVERIFY(!view.FollowsEnd());
  // Each event is one notch down, as 120 is the standard wheel step. The limit of 200 makes a view
  // that does not scroll fail the test below instead of looping forever.
  for (int i = 0; i < 200 && !view.FollowsEnd(); ++i) {
    QWheelEvent wheel(QPointF(50, 50), view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
  }
  QVERIFY(view.FollowsEnd());
}

void TLogViewTest::AppendingKeepsCaretAndSelection() {
  TShownView shown;
  TLogView& view = shown.View;
  AppendLines(view, 50);
  view.SetCaretPos({3, 1});
  view.SetCaretPos({5, 4}, true);
  AppendLines(view, 400, "record ");
  QTest::qWait(40);
  QCOMPARE(view.AnchorPos(), (TLogPos{3, 1}));
  QCOMPARE(view.CaretPos(), (TLogPos{5, 4}));
  QCOMPARE(view.SelectedText(), QStringLiteral("ine 3\r\nline 4\r\nline"));

  // A caret at the very end stays at that place, which is no longer the end.
  view.SetCaretPos({449, 10});
  QCOMPARE(view.CaretPos(), (TLogPos{449, 10}));
  view.AppendLog("after");
  QCOMPARE(view.CaretPos(), (TLogPos{449, 10}));
  QVERIFY(!view.HasSelection());
}

// The lines are 10, 5, 0 and 18 characters long. Rows whose keys have nowhere to go, such as Left
// at the start, expect the position they began with.
void TLogViewTest::MoveKeys_data() {
  // The log: "alpha beta" / "gamma" / "" / "delta epsilon zeta"
  QTest::addColumn<int>("line");
  QTest::addColumn<int>("column");
  QTest::addColumn<QKeySequence>("keys");
  QTest::addColumn<int>("toLine");
  QTest::addColumn<int>("toColumn");
  QTest::newRow("Right") << 0 << 0 << QKeySequence(Qt::Key_Right) << 0 << 1;
  QTest::newRow("Right at a line's end") << 0 << 10 << QKeySequence(Qt::Key_Right) << 1 << 0;
  QTest::newRow("Right at the end") << 3 << 18 << QKeySequence(Qt::Key_Right) << 3 << 18;
  QTest::newRow("Left at a line's start") << 1 << 0 << QKeySequence(Qt::Key_Left) << 0 << 10;
  QTest::newRow("Left at the start") << 0 << 0 << QKeySequence(Qt::Key_Left) << 0 << 0;
  // From column 8 the caret passes columns 5 and 0 on the shorter lines and returns to 8 on the
  // last. The wanted column is thus remembered apart from the actual one.
  QTest::newRow("Down keeps its column over shorter lines")
      << 0 << 8 << QKeySequence(Qt::Key_Down, Qt::Key_Down, Qt::Key_Down) << 3 << 8;
  QTest::newRow("Down into a shorter line") << 0 << 8 << QKeySequence(Qt::Key_Down) << 1 << 5;
  // With no line below, Down goes to the end of the line instead of staying; Up on the first line
  // likewise goes to its start.
  QTest::newRow("Down on the last line") << 3 << 2 << QKeySequence(Qt::Key_Down) << 3 << 18;
  QTest::newRow("Up on the first line") << 0 << 3 << QKeySequence(Qt::Key_Up) << 0 << 0;
  QTest::newRow("Up") << 3 << 4 << QKeySequence(Qt::Key_Up, Qt::Key_Up) << 1 << 4;
  QTest::newRow("Home") << 3 << 5 << QKeySequence(Qt::Key_Home) << 3 << 0;
  QTest::newRow("End") << 3 << 5 << QKeySequence(Qt::Key_End) << 3 << 18;
  QTest::newRow("Ctrl+Home") << 3 << 5 << QKeySequence(Qt::CTRL | Qt::Key_Home) << 0 << 0;
  QTest::newRow("Ctrl+End") << 0 << 2 << QKeySequence(Qt::CTRL | Qt::Key_End) << 3 << 18;
  QTest::newRow("Ctrl+Right to the next word")
      << 0 << 0 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 0 << 6;
  // "beta" is the last word, so the move halts at the line's end, and it takes a further
  // Ctrl+Right to cross the break, as the next row shows.
  QTest::newRow("Ctrl+Right to the line's end")
      << 0 << 6 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 0 << 10;
  QTest::newRow("Ctrl+Right over the break")
      << 0 << 10 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 1 << 0;
  QTest::newRow("Ctrl+Left to the word's start")
      << 0 << 8 << QKeySequence(Qt::CTRL | Qt::Key_Left) << 0 << 6;
  QTest::newRow("Ctrl+Left to the word before")
      << 3 << 14 << QKeySequence(Qt::CTRL | Qt::Key_Left) << 3 << 6;
  QTest::newRow("Ctrl+Left over the break")
      << 1 << 0 << QKeySequence(Qt::CTRL | Qt::Key_Left) << 0 << 10;
}

void TLogViewTest::MoveKeys() {
  QFETCH(int, line);
  QFETCH(int, column);
  QFETCH(QKeySequence, keys);
  QFETCH(int, toLine);
  QFETCH(int, toColumn);
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("alpha beta\r\ngamma\r\n\r\ndelta epsilon zeta");
  view.SetCaretPos({static_cast<size_t>(line), static_cast<size_t>(column)});
  QTest::keySequence(&view, keys);
  const TLogPos expected{static_cast<size_t>(toLine), static_cast<size_t>(toColumn)};
  QCOMPARE(view.CaretPos(), expected);
  // An unshifted move takes the anchor along, so no selection is left behind.
  QCOMPARE(view.AnchorPos(), expected);
}

void TLogViewTest::PageKeysMoveByAScreen() {
  TShownView shown;
  TLogView& view = shown.View;
  AppendLines(view, 200);
  const auto rows = static_cast<size_t>(view.VisibleLineCount());
  // Appending has left the view at the end; starting from the top makes the expected positions
  // plain multiples of the row count.
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  QCOMPARE(view.FirstVisibleLine(), 0u);
  QTest::keyClick(&view, Qt::Key_PageDown);
  QCOMPARE(view.CaretPos().Line, rows);
  // Caret and view move by the same number of lines, so the caret keeps its row on the screen.
  QCOMPARE(view.FirstVisibleLine(), rows);
  QTest::keyClick(&view, Qt::Key_PageDown);
  QCOMPARE(view.CaretPos().Line, 2 * rows);
  QTest::keyClick(&view, Qt::Key_PageUp);
  QCOMPARE(view.CaretPos().Line, rows);
  QCOMPARE(view.FirstVisibleLine(), rows);
  QVERIFY(!view.FollowsEnd());
}

void TLogViewTest::ShiftExtendsTheSelection() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("alpha beta\r\ngamma");
  view.SetCaretPos({0, 6});
  QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(view.AnchorPos(), (TLogPos{0, 6}));
  // Two steps right lead to column 8. Down then finds only 5 characters in "gamma" and stops at
  // column 5.
  QCOMPARE(view.CaretPos(), (TLogPos{1, 5}));
  QCOMPARE(view.SelectedText(), QStringLiteral("beta\r\ngamma"));
  // Left without Shift leaves the selection at its start.
  QTest::keyClick(&view, Qt::Key_Left);
  QVERIFY(!view.HasSelection());
  // The caret was at {1, 5}. Left does not step from there but drops the selection and goes to the
  // end of it that comes first in the log.
  QCOMPARE(view.CaretPos(), (TLogPos{0, 6}));
}

void TLogViewTest::CopyGivesShownTextWithCrLf() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog(
      std::string_view("ab\x01"
                       "c\r\nd\x80"
                       "e\r\nfg\0h",
                       15));
  view.SetCaretPos({0, 1});
  view.SetCaretPos({2, 3}, true);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  // The copy has the shown characters, not the raw bytes: the NUL is copied as its picture and so
  // cannot cut the text short. The h lies beyond column 3 and is left out.
  QCOMPARE(QApplication::clipboard()->text(),
           QString::fromUtf16(u"b\u2401c\r\nd\u20ace\r\nfg\u2400"));
  // Copying leaves the log as it was.
  QCOMPARE(view.LineCount(), 3u);
}

void TLogViewTest::SelectAllAndCopy() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("Timestamp   : 2010/06/15 09:05:01.20\r\nSource      : SWITCH\r\n");
  view.AppendLog("Tarvex Channel Closed");
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(),
           QStringLiteral("Timestamp   : 2010/06/15 09:05:01.20\r\nSource      : SWITCH\r\n"
                          "\r\nTarvex Channel Closed"));
}

void TLogViewTest::CopyOfAHugeSelectionIsCapped() {
  TLogView view;
  // 100,000 lines of 100 characters: 10 MB with the line breaks.
  const std::string line(100, 'x');
  for (int n = 0; n < 100'000; ++n) view.AppendLog(line);
  view.SelectAll();
  view.Copy();
  // 82,241 lines of 100 characters and 82,240 breaks of two make 8,388,580 characters, and one
  // line more would pass 8 MiB (8,388,608).
  QCOMPARE(QApplication::clipboard()->text().size(), 8'388'580);
  QCOMPARE(LastLine(view),
           QStringLiteral("Tarvex Copy Error: selection larger than 8 MB, copied its first "
                          "82241 lines"));
  QCOMPARE(view.LineCount(), 100'001u);
}

void TLogViewTest::MouseSelects() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("Bits[002] = [411111]\r\nBits[003] = [380000]\r\nBits[004] = [000000]");
  QWidget* port = view.viewport();

  QTest::mouseClick(port, Qt::LeftButton, {}, view.PointOf({1, 3}));
  QCOMPARE(view.CaretPos(), (TLogPos{1, 3}));
  QVERIFY(!view.HasSelection());

  // With Shift the click keeps the anchor of the click before it and moves only the caret.
  QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, view.PointOf({2, 4}));
  QCOMPARE(view.AnchorPos(), (TLogPos{1, 3}));
  QCOMPARE(view.CaretPos(), (TLogPos{2, 4}));

  // "Bits[002] = [" has 13 characters, so column 13 is just behind the bracket, and column 19 is
  // just before the closing one. The drag takes in both values without the outer brackets.
  QTest::mousePress(port, Qt::LeftButton, {}, view.PointOf({0, 13}));
  QTest::mouseMove(port, view.PointOf({1, 19}));
  QTest::mouseRelease(port, Qt::LeftButton, {}, view.PointOf({1, 19}));
  QCOMPARE(view.AnchorPos(), (TLogPos{0, 13}));
  QCOMPARE(view.CaretPos(), (TLogPos{1, 19}));
  QCOMPARE(view.SelectedText(), QStringLiteral("411111]\r\nBits[003] = [380000"));

  // Clicking past a line's end puts the caret at its end.
  QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(port->width() - 5, view.PointOf({2, 0}).y()));
  // The line has 20 characters: 13 before the value, 6 in it and the closing bracket.
  QCOMPARE(view.CaretPos(), (TLogPos{2, 20}));
}

void TLogViewTest::DragBeyondTheEdgeScrolls() {
  TShownView shown;
  TLogView& view = shown.View;
  AppendLines(view, 500);
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  QWidget* port = view.viewport();
  QTest::mousePress(port, Qt::LeftButton, {}, view.PointOf({0, 0}));
  // A single move event, 30 pixels below the view. Since no other follows, the scrolling awaited
  // next has to continue by itself for as long as the button is held.
  QTest::mouseMove(port, QPoint(20, port->height() + 30));
  QTRY_VERIFY(view.FirstVisibleLine() > 20);
  // Read before the release, so it shows how far the selection grew during the scrolling and not
  // what the release made of it.
  const TLogPos caret = view.CaretPos();
  QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(20, port->height() + 30));
  QCOMPARE(view.AnchorPos(), (TLogPos{0, 0}));
  QVERIFY(caret.Line > static_cast<size_t>(view.VisibleLineCount()));
  // Released, the view stays.
  const size_t first = view.FirstVisibleLine();
  // Leaves time for further scroll steps, which would show that the release had not stopped them.
  QTest::qWait(150);
  QCOMPARE(view.FirstVisibleLine(), first);
}

void TLogViewTest::DoubleClickSelectsAWord() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("Source      : SWITCH_01 x");
  // The name starts at column 14, after "Source", six blanks, a colon and a blank. Digits and the
  // underscore count as part of the word.
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.PointOf({0, 16}));
  QCOMPARE(view.SelectedText(), QStringLiteral("SWITCH_01"));
  // Column 12 is the colon. It is no word character and is selected alone, without the blanks
  // around it.
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.PointOf({0, 12}));
  QCOMPARE(view.SelectedText(), QStringLiteral(":"));
}

void TLogViewTest::HorizontalScrollFollowsTheCaret() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("short\r\n" + std::string(2000, 'a') + "END");
  QCOMPARE(view.FirstVisibleColumn(), 0u);
  view.SetCaretPos({1, 0});
  QTest::keyClick(&view, Qt::Key_End);
  // 2000 letters and "END" make 2003 columns. The view has no horizontal scroll bar, so it must
  // scroll sideways by itself to keep the caret in sight.
  QCOMPARE(view.CaretPos(), (TLogPos{1, 2003}));
  QVERIFY(view.FirstVisibleColumn() > 1900);
  const QPoint caret = view.PointOf(view.CaretPos());
  QVERIFY(caret.x() > 0 && caret.x() < view.viewport()->width());
  QTest::keyClick(&view, Qt::Key_Up);
  // "short" has 5 characters, so the caret ends at column 5 and the view must come back to the
  // left edge to show it.
  QCOMPARE(view.CaretPos(), (TLogPos{0, 5}));
  QCOMPARE(view.FirstVisibleColumn(), 0u);
}

// Each row gives the start position, the keys, the whole log afterwards and the caret. Checking
// the whole log also catches a change on a line that the key should have left alone.
void TLogViewTest::Typing_data() {
  // The log: "alpha" / "bravo"
  QTest::addColumn<TLogPos>("at");
  QTest::addColumn<QKeySequence>("keys");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<TLogPos>("caret");
  QTest::newRow("letters") << TLogPos{1, 2} << QKeySequence(Qt::Key_X, Qt::Key_Y)
                           << QStringLiteral("alpha\nbrxyavo") << TLogPos{1, 4};
  QTest::newRow("Enter splits") << TLogPos{0, 2} << QKeySequence(Qt::Key_Return)
                                << QStringLiteral("al\npha\nbravo") << TLogPos{1, 0};
  QTest::newRow("Enter at the end") << TLogPos{1, 5} << QKeySequence(Qt::Key_Enter)
                                    << QStringLiteral("alpha\nbravo\n") << TLogPos{2, 0};
  QTest::newRow("Backspace") << TLogPos{0, 3} << QKeySequence(Qt::Key_Backspace)
                             << QStringLiteral("alha\nbravo") << TLogPos{0, 2};
  // The joined line keeps both texts, and the caret stands where they meet: column 5, the length
  // of "alpha".
  QTest::newRow("Backspace at column 0 joins") << TLogPos{1, 0} << QKeySequence(Qt::Key_Backspace)
                                               << QStringLiteral("alphabravo") << TLogPos{0, 5};
  QTest::newRow("Backspace at the start") << TLogPos{0, 0} << QKeySequence(Qt::Key_Backspace)
                                          << QStringLiteral("alpha\nbravo") << TLogPos{0, 0};
  QTest::newRow("Delete") << TLogPos{1, 0} << QKeySequence(Qt::Key_Delete)
                          << QStringLiteral("alpha\nravo") << TLogPos{1, 0};
  QTest::newRow("Delete at a line's end joins") << TLogPos{0, 5} << QKeySequence(Qt::Key_Delete)
                                                << QStringLiteral("alphabravo") << TLogPos{0, 5};
  QTest::newRow("Delete at the end") << TLogPos{1, 5} << QKeySequence(Qt::Key_Delete)
                                     << QStringLiteral("alpha\nbravo") << TLogPos{1, 5};
  // Alt+X and Tab are left to menus and focus changes, so neither may put a character into the
  // log.
  QTest::newRow("Alt+letter is no character") << TLogPos{0, 0} << QKeySequence(Qt::ALT | Qt::Key_X)
                                              << QStringLiteral("alpha\nbravo") << TLogPos{0, 0};
  QTest::newRow("Tab is no character") << TLogPos{0, 0} << QKeySequence(Qt::Key_Tab)
                                       << QStringLiteral("alpha\nbravo") << TLogPos{0, 0};
}

void TLogViewTest::Typing() {
  QFETCH(TLogPos, at);
  QFETCH(QKeySequence, keys);
  QFETCH(QString, shown);
  QFETCH(TLogPos, caret);
  TShownView window;
  TLogView& view = window.View;
  view.AppendLog("alpha\r\nbravo");
  view.SetCaretPos(at);
  QTest::keySequence(&view, keys);
  QCOMPARE(Lines(view), shown);
  QCOMPARE(view.CaretPos(), caret);
}

void TLogViewTest::TypedCharactersOutsideWindows1252BecomeQuestionMarks() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("[]");
  view.SetCaretPos({0, 1});
  TypeText(&view, QString::fromUtf16(u"\u00e9\u20ac\u0101\u4e2d"));
  // One character of two UTF-16 units, as an input method delivers it.
  QKeyEvent emoji(QEvent::KeyPress, 0, Qt::NoModifier, kEmoji);
  // Sent as one event with both units. It has to become a single question mark; handling the units
  // one by one would give two.
  QApplication::sendEvent(&view, &emoji);
  QCOMPARE(view.LineText(0), QString::fromUtf16(u"[\u00e9\u20ac???]"));
  // Looks at the stored bytes too. The first two characters have Windows-1252 codes, 0xE9 and
  // 0x80; the other three have none, and each is stored as one '?'.
  QCOMPARE(view.Store().Line(0), std::string_view("[\xe9\x80???]"));
}

void TLogViewTest::CutAndPaste() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("alpha\r\nbravo");
  view.SetCaretPos({0, 1});
  view.SetCaretPos({1, 2}, true);
  QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("lpha\r\nbr"));
  // The cut took the break along, so the "a" before it and the "avo" after it now form one line.
  QCOMPARE(Lines(view), QStringLiteral("aavo"));
  QCOMPARE(view.CaretPos(), (TLogPos{0, 1}));

  QApplication::clipboard()->setText(QString::fromUtf16(u"p\r\nq\u20ac\u0101\nr"));
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  // Both CR LF and a lone LF in the clipboard break lines. The last pasted piece, "r", goes in
  // front of "avo", which had stood behind the caret, and the caret ends right after it.
  QCOMPARE(Lines(view), QString::fromUtf16(u"ap\nq\u20ac?\nravo"));
  QCOMPARE(view.CaretPos(), (TLogPos{2, 1}));
}

void TLogViewTest::ClearEmptiesEverything() {
  TShownView shown;
  TLogView& view = shown.View;
  AppendLines(view, 200);
  // Caret, selection, scroll position and typed text are all moved from their initial state first,
  // so that a part ClearLog forgets to reset shows up below.
  view.SetCaretPos({10, 2});
  view.SetCaretPos({12, 2}, true);
  view.verticalScrollBar()->setValue(0);
  QTest::keyClicks(&view, "typed");
  view.ClearLog();
  QCOMPARE(Lines(view), QString());
  QCOMPARE(view.LineCount(), 1u);
  QCOMPARE(view.CaretPos(), (TLogPos{0, 0}));
  QVERIFY(!view.HasSelection());
  QVERIFY(view.FollowsEnd());
  view.AppendLog("first again");
  // The text fills the one empty line that clearing leaves; no blank line comes before it.
  QCOMPARE(Lines(view), QStringLiteral("first again"));
}

void TLogViewTest::TabLeavesTheLog() {
  QWidget window;
  // The window owns both children and deletes them. They are created in this order because Qt
  // moves the focus by creation order unless told otherwise.
  auto* view = new TLogView(&window);
  auto* next = new QLineEdit(&window);
  view->setGeometry(0, 0, 200, 100);
  next->setGeometry(0, 110, 200, 20);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  view->setFocus();
  view->AppendLog("text");
  QTest::keyClick(view, Qt::Key_Tab);
  QVERIFY(next->hasFocus());
  QCOMPARE(view->LineText(0), QStringLiteral("text"));
}

void TLogViewTest::FindBarFindsAcrossRecords() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("Timestamp   : 2010/06/15\r\nBits[002] = [Caf\xe9]\r\n");
  view.AppendLog("abc");
  view.AppendLog("CAF\xc9 au lait\r\nx");
  // Lines: 0 Timestamp..., 1 Bits[002] = [Café], 2 "", 3 abc, 4 CAFÉ au lait, 5 x
  view.SetCaretPos({0, 0});
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  auto* text = view.findChild<QLineEdit*>(QStringLiteral("edFind"));
  QVERIFY(text);
  QVERIFY(text->isVisible());
  QVERIFY(text->hasFocus());

  // Incremental: each letter extends the match where it is.
  QTest::keyClicks(text, "ca");
  // "Bits[002] = [" takes 13 columns. The timestamp line above has no "c", so the first letter
  // typed already lands here, and the second one extends the same match.
  QCOMPARE(view.AnchorPos(), (TLogPos{1, 13}));
  QCOMPARE(view.CaretPos(), (TLogPos{1, 15}));
  QTest::keyClick(text, Qt::Key_F);
  QCOMPARE(view.SelectedText(), QStringLiteral("Caf"));

  QTest::keyClick(text, Qt::Key_Return);
  QCOMPARE(view.AnchorPos(), (TLogPos{4, 0}));
  QCOMPARE(view.SelectedText(), QStringLiteral("CAF"));
  // The matches are at {1, 13} and {4, 0}. From the later one the search goes on at the top and so
  // finds the earlier one again.
  QTest::keyClick(text, Qt::Key_Return);  // wraps around
  QCOMPARE(view.AnchorPos(), (TLogPos{1, 13}));
  QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);  // previous, wrapping to the end
  QCOMPARE(view.AnchorPos(), (TLogPos{4, 0}));
  QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("btnFindPrevious")),
                    Qt::LeftButton);
  QCOMPARE(view.AnchorPos(), (TLogPos{1, 13}));
  QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("btnFindNext")), Qt::LeftButton);
  QCOMPARE(view.AnchorPos(), (TLogPos{4, 0}));
  // Wrapping around is not reported; the status stays empty as long as something is found.
  QCOMPARE(view.findChild<QLabel*>(QStringLiteral("lbFindStatus"))->text(), QString());
}

void TLogViewTest::FindFoldsWindows1252Letters() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("x \xe9t\xe9 \x9a\r\ny \xc9T\xc9 \x8a");
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  auto* text = view.findChild<QLineEdit*>(QStringLiteral("edFind"));
  view.SetCaretPos({0, 0});
  // Upper case typed must find lower case in the log. ASCII letters differ by 0x20 between the
  // cases, but 0x8A and 0x9A by 0x10, so one fixed offset would miss the last letter.
  TypeText(text, QString::fromUtf16(u"\u00c9T\u00c9 \u0160"));
  QCOMPARE(view.AnchorPos(), (TLogPos{0, 2}));
  QCOMPARE(view.SelectedText(), QString::fromUtf16(u"\u00e9t\u00e9 \u0161"));
  QTest::keyClick(text, Qt::Key_F3);
  QCOMPARE(view.AnchorPos(), (TLogPos{1, 2}));
}

void TLogViewTest::FindMatchCase() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("Tarvex\r\ntarvex\r\nTARVEX");
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  auto* text = view.findChild<QLineEdit*>(QStringLiteral("edFind"));
  auto* matchCase = view.findChild<QCheckBox*>(QStringLiteral("cbMatchCase"));
  QVERIFY(!matchCase->isChecked());
  // Set before the text is typed, so that the first letter is already searched for with its case.
  matchCase->setChecked(true);
  view.SetCaretPos({0, 0});
  QTest::keyClicks(text, "TARVEX");
  QCOMPARE(view.AnchorPos(), (TLogPos{2, 0}));
  QTest::keyClick(text, Qt::Key_Return);
  // The search wraps around to the only match and selects it again, instead of reporting that
  // nothing was found.
  QCOMPARE(view.AnchorPos(), (TLogPos{2, 0}));
}

void TLogViewTest::FindNotFound() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("alpha\r\nbravo");
  view.SetCaretPos({1, 1});
  QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
  auto* text = view.findChild<QLineEdit*>(QStringLiteral("edFind"));
  auto* status = view.findChild<QLabel*>(QStringLiteral("lbFindStatus"));
  QTest::keyClicks(text, "charlie");
  QCOMPARE(status->text(), QStringLiteral("Not found"));
  // A search without a result leaves the caret where it was, so the next search starts from the
  // same place.
  QCOMPARE(view.CaretPos(), (TLogPos{1, 1}));
  QVERIFY(!view.HasSelection());
  // A character no byte shows as cannot be there.
  text->clear();
  TypeText(text, QString::fromUtf16(u"\u4e2d"));
  QCOMPARE(status->text(), QStringLiteral("Not found"));
  // Found again, the status goes.
  text->clear();
  QTest::keyClicks(text, "rav");
  QCOMPARE(status->text(), QString());
  // The caret is still at {1, 1}, which is the "r" of "bravo": a match that starts at the caret
  // counts.
  QCOMPARE(view.SelectedText(), QStringLiteral("rav"));
}

void TLogViewTest::FindInALargeLogRunsInSlices() {
  TShownView shown;
  TLogView& view = shown.View;
  const std::string record =
      "Timestamp   : 2010/06/15 09:05:01.20\r\nSource      : SWITCH\r\nDestination : BILLER01\r\n"
      "MessageType : 0200\r\nBits[011] = [000001]\r\n";
  for (int n = 0; n < 60'000; ++n) {
    // One text of a single line takes the place of a record, so the phrase occurs once in the log,
    // far from both ends.
    view.AppendLog(n == 45'678 ? "Tarvex Channel Closed" : record);
  }
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  view.ShowFind();
  auto* text = view.findChild<QLineEdit*>(QStringLiteral("edFind"));
  // Created before the search starts, so that its end cannot be missed. The first argument of the
  // signal tells whether a match was found.
  QSignalSpy finished(&view, &TLogView::FindFinished);
  text->setText(QStringLiteral("channel closed"));
  view.FindNext();
  QTRY_COMPARE(finished.size(), 1);
  QCOMPARE(finished.at(0).at(0).toBool(), true);
  // 45,678 records of 6 lines come before it.
  QCOMPARE(view.AnchorPos(), (TLogPos{274'068, 7}));
  QCOMPARE(view.CaretPos(), (TLogPos{274'068, 21}));
  const size_t first = view.FirstVisibleLine();
  // The match must have been scrolled into view, and the view must not follow the end, or the next
  // record would carry it away.
  QVERIFY(first <= 274'068 && 274'068 < first + view.VisibleLineCount());
  QVERIFY(!view.FollowsEnd());

  // From past it, the search wraps around to it.
  view.SetCaretPos({300'000, 0});
  view.FindNext();
  QTRY_COMPARE(finished.size(), 2);
  QCOMPARE(view.AnchorPos(), (TLogPos{274'068, 7}));
}

void TLogViewTest::EscapeClosesTheFindBar() {
  TShownView shown;
  TLogView& view = shown.View;
  AppendLines(view, 100);
  // Measured without the bar, to show that opening it takes rows from the lines and closing it
  // gives them back.
  const int rowsBefore = view.VisibleLineCount();
  view.ShowFind();
  auto* bar = view.findChild<QWidget*>(QStringLiteral("pnlFind"));
  QVERIFY(bar->isVisible());
  // The bar sits below the lines, inside the view.
  QVERIFY(view.VisibleLineCount() < rowsBefore);
  QVERIFY(view.rect().contains(bar->geometry()));
  QTest::keyClick(view.findChild<QLineEdit*>(QStringLiteral("edFind")), Qt::Key_Escape);
  QVERIFY(!bar->isVisible());
  // Escape must also hand the focus back; otherwise the next keys would go to a hidden field.
  QVERIFY(view.hasFocus());
  QCOMPARE(view.VisibleLineCount(), rowsBefore);
}

void TLogViewTest::ContextMenu() {
  TShownView shown;
  TLogView& view = shown.View;
  view.AppendLog("alpha\r\nbravo");
  QStringList texts;
  QList<bool> enabled;
  // Armed before the event is sent, because the menu holds up sendEvent while it is open. The
  // lambda runs in the menu's own event loop and must close it for the test to go on.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      texts << action->text();
      enabled << action->isEnabled();
    }
    // A second pass, so that every enabled state is read before Select All creates a selection,
    // which would make Copy available.
    for (QAction* action : menu->actions()) {
      if (action->text() == QStringLiteral("Select All")) action->trigger();
    }
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                          view.viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(view.viewport(), &event);
  QCOMPARE(texts,
           (QStringList{"Copy", "Select All", "Find", QString::fromUtf16(u"Save Log As\u2026")}));
  // Copy is off since nothing was selected when the menu opened; the other three need no
  // selection.
  QCOMPARE(enabled, (QList<bool>{false, true, true, true}));
  QCOMPARE(view.SelectedText(), QStringLiteral("alpha\r\nbravo"));
}

void TLogViewTest::SaveLogAsWritesShownTextWithCrLf() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  TLogView view;
  // The length of 46 counts the NUL in the second line, which would otherwise end the text.
  view.AppendLog(std::string_view("Timestamp   : 2010/06/15\r\nBits[002] = [a\0b\x80]\r\n", 46));
  view.AppendLog("x\xe9\x7f\t");
  QSignalSpy finished(&view, &TLogView::SaveFinished);
  view.SaveLogAs(path);
  // The log goes on while it is saved; what was there when asked is what is saved.
  view.AppendLog("later");
  QTRY_COMPARE(finished.size(), 1);
  QCOMPARE(finished.at(0).at(0).toString(), path);
  QCOMPARE(finished.at(0).at(1).toBool(), true);
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // The file is UTF-8 and holds the shown characters: the NUL as U+2400, 0x80 as the euro sign and
  // 0x7F as U+2421, while TAB is kept. Breaks are CR LF, and none follows the last line.
  QCOMPARE(file.readAll(), QByteArray("Timestamp   : 2010/06/15\r\nBits[002] = [a\xe2\x90\x80"
                                      "b\xe2\x82\xac]\r\n\r\nx\xc3\xa9\xe2\x90\xa1\t"));
  // Success adds no line of its own to the log; a failure does, as the next test shows.
  QCOMPARE(LastLine(view), QStringLiteral("later"));
}

void TLogViewTest::SaveLogAsFailureIsALogLine() {
  QTemporaryDir dir;
  // The folder "missing" does not exist, and saving must neither create it nor leave a file there.
  const QString path = dir.filePath(QStringLiteral("missing/log.txt"));
  TLogView view;
  view.AppendLog("record");
  QSignalSpy finished(&view, &TLogView::SaveFinished);
  view.SaveLogAs(path);
  QTRY_COMPARE(finished.size(), 1);
  QCOMPARE(finished.at(0).at(1).toBool(), false);
  // The failure is reported twice: by false in the signal and by one line in the log, after the
  // record that could not be saved.
  QCOMPARE(view.LineCount(), 2u);
  QCOMPARE(LastLine(view),
           "Tarvex Save Error: cannot write " + path + ": No such file or directory");
  QVERIFY(!QFile::exists(path));
}

void TLogViewTest::LargerThanTheBudgetSpillsAndReadsBack() {
  QTemporaryDir dir(QStringLiteral("/var/tmp/tarvex-logview-XXXXXX"));
  QVERIFY(dir.isValid());
  // Set before the view is made, so that what it spills goes to this folder. The objects are
  // destroyed in reverse order: first the view, then the variable is restored, and the folder is
  // removed last.
  TTmpDir tmpdir(dir.path().toLocal8Bit());
  TShownView shown;
  TLogView& view = shown.View;
  view.SetMemoryBudget(256 * 1024);
  // The 10,000 records with five-digit numbers alone have 39 bytes each, 390,000 in all, which is
  // well above the budget of 262,144.
  for (int n = 0; n < 20'000; ++n) {
    view.AppendLog("Timestamp   : " + std::to_string(n) + "\r\nBits[002] = [\xe9\x80]\r\n");
  }
  QVERIFY(view.Store().SpilledBytes() > 0);
  QVERIFY(view.Store().ResidentBytes() <= 256u * 1024);
  QVERIFY(HasOpenFileIn(dir.path()));
  // The spill file is open, as the line before shows, yet has no entry in the folder. A file
  // without a name disappears once it is closed, even if the program ends abruptly.
  QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

  // Scrolled to the start, the lines that were moved out show exactly.
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  QCOMPARE(view.FirstVisibleLine(), 0u);
  // Paints at once and not at the next turn of the event loop, so the lines moved out are read for
  // drawing as well as through LineText.
  view.viewport()->repaint();
  QCOMPARE(view.LineText(0), QStringLiteral("Timestamp   : 0"));
  QCOMPARE(view.LineText(1), QString::fromUtf16(u"Bits[002] = [\u00e9\u20ac]"));
  QCOMPARE(view.LineText(2), QString());
  QCOMPARE(view.LineText(3 * 12'345), QStringLiteral("Timestamp   : 12345"));
  QVERIFY(!LastLine(view).startsWith(QStringLiteral("Tarvex Log Error")));

  // Typed into, and read back again.
  view.SetCaretPos({3, 0});
  QTest::keyClicks(&view, "here ");
  QCOMPARE(view.LineText(3), QStringLiteral("here Timestamp   : 1"));

  view.ClearLog();
  // Clearing must give up the spill file itself, not merely forget what was in it.
  QVERIFY(!HasOpenFileIn(dir.path()));
  QCOMPARE(view.Store().SpilledBytes(), 0u);
}

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform while it is constructed. A value
  // already set in the environment is respected.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TLogViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "LogViewTest.moc"
