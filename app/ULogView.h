#pragma once
// The console's log: a text field over a TLogStore that shows only the lines in sight, so
// appending a record costs the same at the millionth record as at the first and the memory
// follows the text. Bytes show as Windows-1252 characters in a fixed-pitch font, control bytes as
// their control pictures; there is no wrap and no horizontal bar, the view follows the caret.
//
// While the view is at the end it follows the end as records come; scrolled up, it stays where
// it is until the user goes back to the end. Appending never moves the caret or the selection,
// and the view repaints at most once a display frame however fast records come.
//
// It is editable with the keys of a text field (no undo). Ctrl+F opens a find bar inside the
// view; its context menu copies, selects all, finds, and saves the log to a file. A failure to
// save becomes a line in the log, never a dialog.

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QTimer>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ULogStore.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QToolButton;

// The log's font: "Courier New", else "Liberation Mono", else whatever fixed-pitch face the
// system has, 11 pixels high.
QFont LogViewFont();

// The text the log shows for Bytes: every byte as ShownCharacter shows it, CR LF, a lone CR and
// a lone LF as line breaks ('\n').
QString LogText(std::string_view Bytes);

class TLogView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TLogView(QWidget* Parent = nullptr);
  ~TLogView() override;

  // Appends Bytes as new lines at the end (see TLogStore::Append): one call per text logged.
  void AppendLog(std::string_view Bytes);
  // Empties the log, typed text included, and follows the end again.
  void ClearLog();
  // Memory the text may take before its oldest part moves to a temporary file.
  void SetMemoryBudget(std::size_t Bytes) { FStore.SetMemoryBudget(Bytes); }

  const TLogStore& Store() const { return FStore; }
  std::size_t LineCount() const { return FStore.LineCount(); }
  // A line as shown.
  QString LineText(std::size_t Line) const;
  // All lines as shown, joined by '\n'. For small logs.
  QString toPlainText() const;

  // The caret and the other end of the selection; they are equal when nothing is selected.
  TLogPos CaretPos() const { return FCaret; }
  TLogPos AnchorPos() const { return FAnchor; }
  bool HasSelection() const { return FCaret != FAnchor; }
  // Puts the caret at Pos (clamped); KeepAnchor extends the selection to it. Scrolls it into
  // sight.
  void SetCaretPos(TLogPos Pos, bool KeepAnchor = false);
  // The selection as shown, lines joined by CR LF.
  QString SelectedText() const;
  void SelectAll();
  // Copy puts the selection on the clipboard as SelectedText does; a selection beyond
  // kCopyLimit characters is cut to its first lines within it, and a line in the log says so.
  void Copy();
  void Cut();
  void Paste();

  // The first line and column in sight, how many whole lines fit, and whether the view follows
  // the end. The scroll state follows appends within a display frame.
  std::size_t FirstVisibleLine() const;
  std::size_t FirstVisibleColumn() const { return FScrollColumn; }
  int VisibleLineCount() const;
  bool FollowsEnd() const { return FFollow; }
  // A point of the viewport where a click puts the caret at Pos: inside the character cell
  // at Pos, near its left edge.
  QPoint PointOf(TLogPos Pos) const;

  // The find bar: shows it with the focus in its text box.
  void ShowFind();
  void HideFind();
  // Looks for the find bar's text from the selection on, forward or backward, wrapping around.
  // The search runs in slices of the event loop; FindFinished tells its end.
  void FindNext();
  void FindPrevious();
  bool Searching() const { return FSearch.has_value(); }

  // Writes the log as it is now to Path on a worker thread (see TLogSnapshot::WriteShownText);
  // the window goes on meanwhile. A failure is appended to the log as "Tarvex Save Error: " and
  // the reason. SaveFinished tells the end either way.
  void SaveLogAs(const QString& Path);

  static constexpr qsizetype kCopyLimit = qsizetype{8} << 20;

 signals:
  void FindFinished(bool Found);
  void SaveFinished(const QString& Path, bool Saved);

 protected:
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  struct TSaveJob;

  void MeasureFont();
  void ScheduleFrame();
  void Frame();
  void SyncScrollRange();
  void ScrollToLine(std::size_t Line);
  void EnsureCaretVisible();
  void CaretMoved();
  void ReplaceSelection(std::string_view Bytes);
  void Edited();
  void MoveCaret(TLogPos Pos, bool KeepAnchor, bool KeepGoal = false);
  TLogPos HitTest(QPoint Point) const;
  bool HandleMoveKey(QKeyEvent* Event);
  bool HandleEditKey(QKeyEvent* Event);
  void AutoScroll();
  void DrawLine(QPainter& Painter, std::size_t Line, int Y) const;
  void DrawRun(QPainter& Painter, std::size_t FromColumn, std::string_view Bytes, int Y) const;
  QRect CaretRect() const;
  void ReportSpillError();

  void BuildFindBar();
  void PlaceFindBar();
  void StartSearch(bool Forward, bool FromSelectionStart);
  void SearchSlice();
  void CancelSearch();
  void SaveLogAsAsked();
  void SaveDone(TSaveJob* Job);

  TLogStore FStore;
  TLogPos FCaret;
  TLogPos FAnchor;
  // The column Up and Down aim for, kept across shorter lines.
  std::size_t FGoalColumn = 0;
  std::size_t FScrollColumn = 0;
  bool FFollow = true;
  bool FSpillReported = false;

  // Character cell and font facts, from MeasureFont.
  qreal FCellWidth = 7;
  int FLineHeight = 13;
  int FAscent = 10;
  // Bytes whose shown character the font draws one cell wide: drawn in runs. Others are drawn
  // one by one, each kept to its cell, so every column stays where the caret expects it.
  std::array<bool, 256> FInCell{};

  QTimer FFrameTimer;
  bool FFramePending = false;
  std::size_t FPaintedLineCount = 1;
  QTimer FCaretTimer;
  bool FCaretShown = true;
  QTimer FAutoScrollTimer;
  QPoint FDragPoint;
  bool FDragging = false;

  QWidget* FFindBar = nullptr;
  QLineEdit* FFindText = nullptr;
  QToolButton* FFindNextButton = nullptr;
  QToolButton* FFindPreviousButton = nullptr;
  QCheckBox* FMatchCase = nullptr;
  QLabel* FFindStatus = nullptr;
  std::optional<TLogSearch> FSearch;
  QTimer FSearchTimer;

  std::vector<std::unique_ptr<TSaveJob>> FSaveJobs;
};
