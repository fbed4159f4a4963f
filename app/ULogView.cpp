// The standard text widgets keep a layout object for every line, which is what made the log
// cost twenty times its text and slow down as it grew. This view keeps the text in a TLogStore
// and paints only the lines in sight, so its cost per record does not depend on the size of the
// log.
//
// Every byte takes one character cell: the font has a fixed pitch, characters it draws one cell
// wide are drawn in runs, and any other (a control picture from a fallback face, TAB) is drawn
// alone, clipped to its cell. So a column is a byte index, and the caret, the selection and
// a mouse click need no text layout at all.
//
// Appends only mark the view stale: a single-shot timer of one display frame brings the scroll
// bar up to date and repaints, however many records arrived meanwhile. The vertical scroll bar
// counts lines; the view follows the end exactly while the bar is at its maximum, so any way the
// user gets back there (Ctrl+End, the bar, the wheel, Page Down) resumes following.
//
// Searching and saving may meet hundreds of megabytes. A search runs in slices of at most
// kSearchSliceMs from a zero-timer; saving writes a snapshot of the store on a thread of its own.

#include "app/ULogView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

namespace {

const QColor kBackground{255, 251, 240};
constexpr int kFontPixels = 11;
const QStringList kFontFamilies{QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")};

// One repaint per display frame at most.
constexpr int kFrameMs = 16;
// A search holds the event loop this long at most per slice.
constexpr std::chrono::milliseconds kSearchSliceMs{20};
// How fast a drag beyond the edge scrolls, and the columns kept in sight beside the caret.
constexpr int kAutoScrollMs = 50;
constexpr std::size_t kCaretMargin = 4;
constexpr int kWheelColumns = 3;

constexpr std::string_view kSaveError = "Tarvex Save Error: ";
constexpr std::string_view kCopyError = "Tarvex Copy Error: ";
constexpr std::string_view kLogError = "Tarvex Log Error: ";

const QString kFindLabel = QStringLiteral("Find:");
const QString kFindNext = QStringLiteral("Next");
const QString kFindPrevious = QStringLiteral("Previous");
const QString kMatchCase = QStringLiteral("Match case");
const QString kFindClose = QStringLiteral("Close");
const QString kNotFound = QStringLiteral("Not found");
const QString kMenuCopy = QStringLiteral("Copy");
const QString kMenuSelectAll = QStringLiteral("Select All");
const QString kMenuFind = QStringLiteral("Find");
const QString kMenuSaveAs = QStringLiteral("Save Log As\u2026");
const QString kSaveAsTitle = QStringLiteral("Save Log As");
const QString kSaveAsFilter = QStringLiteral("Text files (*.txt);;All files (*)");

void AppendShown(QString& Text, std::string_view Bytes) {
  const qsizetype at = Text.size();
  Text.resize(at + static_cast<qsizetype>(Bytes.size()));
  QChar* out = Text.data() + at;
  for (const char byte : Bytes) *out++ = QChar(ShownCharacter(static_cast<unsigned char>(byte)));
}

QString ShownText(std::string_view Bytes) {
  QString text;
  AppendShown(text, Bytes);
  return text;
}

// What typed or pasted text is stored as: a byte per character, '?' where Windows-1252 has none.
std::string StoredBytes(const QString& Text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(Text.size()));
  for (const char32_t c : Text.toUcs4()) bytes += static_cast<char>(StoredByte(c));
  return bytes;
}

bool IsWordByte(unsigned char Byte) {
  return Byte == '_' || QChar(ShownCharacter(Byte)).isLetterOrNumber();
}

// The start and the end of the word around Pos; Pos itself when it is beside no word character.
TLogPos WordStart(const TLogStore& Store, TLogPos Pos) {
  const std::string_view line = Store.Line(Pos.Line);
  std::size_t column = std::min(Pos.Column, line.size());
  while (column > 0 && IsWordByte(static_cast<unsigned char>(line[column - 1]))) --column;
  return {Pos.Line, column};
}

TLogPos WordEnd(const TLogStore& Store, TLogPos Pos) {
  const std::string_view line = Store.Line(Pos.Line);
  std::size_t column = std::min(Pos.Column, line.size());
  while (column < line.size() && IsWordByte(static_cast<unsigned char>(line[column]))) ++column;
  return {Pos.Line, column};
}

// One character on, across the line break at a line's end; Pos at the end of the text.
TLogPos CharAfter(const TLogStore& Store, TLogPos Pos) {
  if (Pos.Column < Store.LineLength(Pos.Line)) return {Pos.Line, Pos.Column + 1};
  if (Pos.Line + 1 < Store.LineCount()) return {Pos.Line + 1, 0};
  return Pos;
}

TLogPos CharBefore(const TLogStore& Store, TLogPos Pos) {
  if (Pos.Column > 0) return {Pos.Line, Pos.Column - 1};
  if (Pos.Line > 0) return {Pos.Line - 1, Store.LineLength(Pos.Line - 1)};
  return Pos;
}

// The start of the next word, or of the next line at a line's end.
TLogPos WordAfter(const TLogStore& Store, TLogPos Pos) {
  const std::string_view line = Store.Line(Pos.Line);
  if (Pos.Column >= line.size()) return CharAfter(Store, Pos);
  std::size_t column = WordEnd(Store, Pos).Column;
  while (column < line.size() && !IsWordByte(static_cast<unsigned char>(line[column]))) ++column;
  return {Pos.Line, column};
}

// The start of the word before Pos, or the end of the line before at a line's start.
TLogPos WordBefore(const TLogStore& Store, TLogPos Pos) {
  if (Pos.Column == 0) return CharBefore(Store, Pos);
  const std::string_view line = Store.Line(Pos.Line);
  std::size_t column = std::min(Pos.Column, line.size());
  while (column > 0 && !IsWordByte(static_cast<unsigned char>(line[column - 1]))) --column;
  return WordStart(Store, {Pos.Line, column});
}

// The caret moves of a text field, by their standard keys.
enum class TMove {
  NextChar,
  PreviousChar,
  NextWord,
  PreviousWord,
  NextLine,
  PreviousLine,
  StartOfLine,
  EndOfLine,
  StartOfDocument,
  EndOfDocument,
  NextPage,
  PreviousPage,
};

struct TMoveKey {
  QKeySequence::StandardKey Key;
  TMove Move;
  bool Select;
};

constexpr std::array<TMoveKey, 28> kMoveKeys{{
    {QKeySequence::MoveToNextChar, TMove::NextChar, false},
    {QKeySequence::SelectNextChar, TMove::NextChar, true},
    {QKeySequence::MoveToPreviousChar, TMove::PreviousChar, false},
    {QKeySequence::SelectPreviousChar, TMove::PreviousChar, true},
    {QKeySequence::MoveToNextWord, TMove::NextWord, false},
    {QKeySequence::SelectNextWord, TMove::NextWord, true},
    {QKeySequence::MoveToPreviousWord, TMove::PreviousWord, false},
    {QKeySequence::SelectPreviousWord, TMove::PreviousWord, true},
    {QKeySequence::MoveToNextLine, TMove::NextLine, false},
    {QKeySequence::SelectNextLine, TMove::NextLine, true},
    {QKeySequence::MoveToPreviousLine, TMove::PreviousLine, false},
    {QKeySequence::SelectPreviousLine, TMove::PreviousLine, true},
    {QKeySequence::MoveToStartOfLine, TMove::StartOfLine, false},
    {QKeySequence::SelectStartOfLine, TMove::StartOfLine, true},
    {QKeySequence::MoveToEndOfLine, TMove::EndOfLine, false},
    {QKeySequence::SelectEndOfLine, TMove::EndOfLine, true},
    {QKeySequence::MoveToStartOfBlock, TMove::StartOfLine, false},
    {QKeySequence::SelectStartOfBlock, TMove::StartOfLine, true},
    {QKeySequence::MoveToEndOfBlock, TMove::EndOfLine, false},
    {QKeySequence::SelectEndOfBlock, TMove::EndOfLine, true},
    {QKeySequence::MoveToStartOfDocument, TMove::StartOfDocument, false},
    {QKeySequence::SelectStartOfDocument, TMove::StartOfDocument, true},
    {QKeySequence::MoveToEndOfDocument, TMove::EndOfDocument, false},
    {QKeySequence::SelectEndOfDocument, TMove::EndOfDocument, true},
    {QKeySequence::MoveToNextPage, TMove::NextPage, false},
    {QKeySequence::SelectNextPage, TMove::NextPage, true},
    {QKeySequence::MoveToPreviousPage, TMove::PreviousPage, false},
    {QKeySequence::SelectPreviousPage, TMove::PreviousPage, true},
}};

// The other keys the view takes before any shortcut of the window could.
constexpr std::array<QKeySequence::StandardKey, 12> kEditKeys{
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::SelectAll,
    QKeySequence::Delete,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
    QKeySequence::Find,
    QKeySequence::FindNext,
    QKeySequence::FindPrevious,
};

bool IsMoveOrEditKey(QKeyEvent* Event) {
  for (const TMoveKey& key : kMoveKeys) {
    if (Event->matches(key.Key)) return true;
  }
  for (const QKeySequence::StandardKey key : kEditKeys) {
    if (Event->matches(key)) return true;
  }
  return Event->key() == Qt::Key_Backspace;
}

// Text typed with a key: printable, and neither a Ctrl nor an Alt shortcut (Ctrl and Alt
// together are AltGr on some systems).
bool IsTyping(QKeyEvent* Event) {
  const QString text = Event->text();
  if (text.isEmpty()) return false;
  const char32_t first = text.size() > 1 && text.at(0).isHighSurrogate()
                             ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                             : text.at(0).unicode();
  if (!QChar::isPrint(first)) return false;
  const Qt::KeyboardModifiers mods = Event->modifiers();
  return !(mods & Qt::ControlModifier) == !(mods & Qt::AltModifier);
}

}  // namespace

QFont LogViewFont() {
  QFont font;
  font.setFamilies(kFontFamilies);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(kFontPixels);
  font.setKerning(false);
  if (QFontInfo(font).fixedPitch()) return font;
  // Neither face is installed and the style hint led to a proportional one: take the system's
  // fixed font, else any fixed-pitch family there is.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(kFontPixels);
  fixed.setKerning(false);
  if (QFontInfo(fixed).fixedPitch()) return fixed;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    fixed.setFamilies({family});
    if (QFontInfo(fixed).fixedPitch()) return fixed;
  }
  return font;
}

QString LogText(std::string_view Bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(Bytes.size()));
  std::size_t from = 0;
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    if (Bytes[i] != '\r' && Bytes[i] != '\n') continue;
    AppendShown(text, Bytes.substr(from, i - from));
    text += u'\n';
    if (Bytes[i] == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') ++i;
    from = i + 1;
  }
  AppendShown(text, Bytes.substr(from));
  return text;
}

struct TLogView::TSaveJob {
  QString Path;
  TLogSnapshot Snapshot;
  std::atomic<bool> Cancel{false};
  std::string Error;
  std::thread Thread;
};

TLogView::TLogView(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setFont(LogViewFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, kBackground);
  setPalette(palette);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  MeasureFont();

  FFrameTimer.setSingleShot(true);
  FFrameTimer.setInterval(kFrameMs);
  connect(&FFrameTimer, &QTimer::timeout, this, &TLogView::Frame);
  const int flash = QApplication::cursorFlashTime();
  FCaretTimer.setInterval(flash > 0 ? flash / 2 : 500);
  connect(&FCaretTimer, &QTimer::timeout, this, [this] {
    FCaretShown = !FCaretShown;
    viewport()->update(CaretRect());
  });
  FAutoScrollTimer.setInterval(kAutoScrollMs);
  connect(&FAutoScrollTimer, &QTimer::timeout, this, &TLogView::AutoScroll);
  FSearchTimer.setSingleShot(true);
  FSearchTimer.setInterval(0);
  connect(&FSearchTimer, &QTimer::timeout, this, &TLogView::SearchSlice);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int Value) { FFollow = Value >= verticalScrollBar()->maximum(); });
  SyncScrollRange();
}

TLogView::~TLogView() {
  for (const auto& job : FSaveJobs) job->Cancel = true;
  for (const auto& job : FSaveJobs) {
    if (job->Thread.joinable()) job->Thread.join();
  }
}

// --- The text ---

void TLogView::AppendLog(std::string_view Bytes) {
  FStore.Append(Bytes);
  ReportSpillError();
  ScheduleFrame();
}

void TLogView::ClearLog() {
  CancelSearch();
  FStore.Clear();
  FSpillReported = false;
  FCaret = FAnchor = {};
  FGoalColumn = 0;
  FScrollColumn = 0;
  FFollow = true;
  if (FFindStatus) FFindStatus->clear();
  FPaintedLineCount = 1;
  SyncScrollRange();
  viewport()->update();
}

void TLogView::ReportSpillError() {
  // Once until the log is cleared: the text stays in memory meanwhile, nothing is lost.
  if (FSpillReported || FStore.SpillError().empty()) return;
  FSpillReported = true;
  FStore.Append(std::string(kLogError) + FStore.SpillError());
}

QString TLogView::LineText(std::size_t Line) const {
  return ShownText(FStore.Line(Line));
}

QString TLogView::toPlainText() const {
  QString text;
  for (std::size_t line = 0; line < FStore.LineCount(); ++line) {
    if (line > 0) text += u'\n';
    AppendShown(text, FStore.Line(line));
  }
  return text;
}

// --- Caret and selection ---

void TLogView::SetCaretPos(TLogPos Pos, bool KeepAnchor) {
  MoveCaret(Pos, KeepAnchor);
}

void TLogView::MoveCaret(TLogPos Pos, bool KeepAnchor, bool KeepGoal) {
  FCaret = FStore.Clamp(Pos);
  if (!KeepAnchor) FAnchor = FCaret;
  if (!KeepGoal) FGoalColumn = FCaret.Column;
  CaretMoved();
}

void TLogView::CaretMoved() {
  FCaretShown = true;
  if (hasFocus()) FCaretTimer.start();
  EnsureCaretVisible();
  viewport()->update();
}

QString TLogView::SelectedText() const {
  QString text;
  bool first = true;
  FStore.VisitLines(std::min(FAnchor, FCaret), std::max(FAnchor, FCaret),
                    [&](std::string_view Line) {
                      if (!first) text += QStringLiteral("\r\n");
                      first = false;
                      AppendShown(text, Line);
                      return true;
                    });
  return text;
}

void TLogView::SelectAll() {
  FAnchor = {};
  FCaret = FStore.End();
  FGoalColumn = FCaret.Column;
  CaretMoved();
}

void TLogView::Copy() {
  if (!HasSelection()) return;
  QString text;
  std::size_t lines = 0;
  bool cut = false;
  FStore.VisitLines(
      std::min(FAnchor, FCaret), std::max(FAnchor, FCaret), [&](std::string_view Line) {
        const qsizetype separator = lines > 0 ? 2 : 0;
        if (text.size() + separator + static_cast<qsizetype>(Line.size()) > kCopyLimit) {
          cut = true;
          return false;
        }
        if (separator) text += QStringLiteral("\r\n");
        AppendShown(text, Line);
        ++lines;
        return true;
      });
  QApplication::clipboard()->setText(text);
  if (cut) {
    AppendLog(std::string(kCopyError) + "selection larger than " +
              std::to_string(kCopyLimit >> 20) + " MB, copied its first " + std::to_string(lines) +
              " lines");
  }
}

void TLogView::Cut() {
  if (!HasSelection()) return;
  Copy();
  ReplaceSelection({});
}

void TLogView::Paste() {
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  ReplaceSelection(StoredBytes(text));
}

void TLogView::ReplaceSelection(std::string_view Bytes) {
  CancelSearch();
  FCaret = FAnchor = FStore.Replace(FAnchor, FCaret, Bytes);
  FGoalColumn = FCaret.Column;
  Edited();
}

void TLogView::Edited() {
  ReportSpillError();
  FPaintedLineCount = FStore.LineCount();
  SyncScrollRange();
  CaretMoved();
}

// --- Scrolling ---

std::size_t TLogView::FirstVisibleLine() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

int TLogView::VisibleLineCount() const {
  return std::max(1, viewport()->height() / FLineHeight);
}

void TLogView::ScheduleFrame() {
  if (!FFrameTimer.isActive()) FFrameTimer.start();
}

void TLogView::Frame() {
  const std::size_t painted = FPaintedLineCount;
  FPaintedLineCount = FStore.LineCount();
  const bool endInSight =
      FirstVisibleLine() + static_cast<std::size_t>(VisibleLineCount()) + 1 >= painted;
  SyncScrollRange();
  if (endInSight || FFollow) viewport()->update();
}

void TLogView::SyncScrollRange() {
  const auto rows = static_cast<std::size_t>(VisibleLineCount());
  const std::size_t lines = FStore.LineCount();
  const std::size_t last = lines > rows ? lines - rows : 0;
  const int maximum = static_cast<int>(std::min<std::size_t>(last, INT_MAX));
  QScrollBar* bar = verticalScrollBar();
  const bool follow = FFollow;
  bar->setPageStep(static_cast<int>(rows));
  bar->setSingleStep(1);
  bar->setRange(0, maximum);
  if (follow) bar->setValue(maximum);
}

void TLogView::ScrollToLine(std::size_t Line) {
  verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(Line, INT_MAX)));
}

void TLogView::EnsureCaretVisible() {
  SyncScrollRange();
  const auto rows = static_cast<std::size_t>(VisibleLineCount());
  const std::size_t first = FirstVisibleLine();
  if (FCaret.Line < first) {
    ScrollToLine(FCaret.Line);
  } else if (FCaret.Line >= first + rows) {
    ScrollToLine(FCaret.Line - rows + 1);
  }
  const auto columns =
      std::max<std::size_t>(1, static_cast<std::size_t>(viewport()->width() / FCellWidth));
  const std::size_t margin = std::min(kCaretMargin, columns / 4);
  if (FCaret.Column < FScrollColumn + margin) {
    // Back to the first screen when the caret fits there, else a few columns to its left.
    FScrollColumn = FCaret.Column + margin < columns ? 0 : FCaret.Column - margin;
  } else if (FCaret.Column + margin >= FScrollColumn + columns) {
    FScrollColumn = FCaret.Column + margin + 1 - columns;
  }
}

void TLogView::scrollContentsBy(int, int) {
  viewport()->update();
}

void TLogView::AutoScroll() {
  MoveCaret(HitTest(FDragPoint), true);
}

// --- Painting ---

void TLogView::MeasureFont() {
  const QFontMetricsF metrics(font());
  constexpr int kSample = 64;
  FCellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QString(kSample, u'M')) / kSample);
  FLineHeight = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
  FAscent = static_cast<int>(std::round(metrics.ascent()));
  for (int b = 0; b < 256; ++b) {
    const QChar shown(ShownCharacter(static_cast<unsigned char>(b)));
    FInCell[b] = shown.isPrint() && metrics.inFont(shown) &&
                 std::abs(metrics.horizontalAdvance(shown) - FCellWidth) < 0.01;
  }
}

QRect TLogView::CaretRect() const {
  const std::size_t first = FirstVisibleLine();
  if (FCaret.Line < first || FCaret.Column < FScrollColumn) return {};
  const int x = static_cast<int>((FCaret.Column - FScrollColumn) * FCellWidth);
  const auto row = static_cast<int>(std::min<std::size_t>(FCaret.Line - first, INT_MAX / 64));
  return {x - 1, row * FLineHeight, 3, FLineHeight};
}

QPoint TLogView::PointOf(TLogPos Pos) const {
  const auto column = static_cast<qreal>(Pos.Column) - static_cast<qreal>(FScrollColumn);
  const auto row = static_cast<qreal>(Pos.Line) - static_cast<qreal>(FirstVisibleLine());
  return {static_cast<int>((column + 0.25) * FCellWidth),
          static_cast<int>(row * FLineHeight + FLineHeight / 2)};
}

TLogPos TLogView::HitTest(QPoint Point) const {
  const int row = Point.y() >= 0 ? Point.y() / FLineHeight : -1 - (-Point.y() - 1) / FLineHeight;
  const std::size_t first = FirstVisibleLine();
  std::size_t line = 0;
  if (row >= 0) {
    line = first + static_cast<std::size_t>(row);
  } else if (static_cast<std::size_t>(-row) <= first) {
    line = first - static_cast<std::size_t>(-row);
  }
  const qreal cells = std::max<qreal>(0, std::round(Point.x() / FCellWidth));
  return FStore.Clamp({line, FScrollColumn + static_cast<std::size_t>(cells)});
}

void TLogView::paintEvent(QPaintEvent* Event) {
  QPainter painter(viewport());
  painter.fillRect(Event->rect(), palette().color(QPalette::Base));
  painter.setFont(font());
  const std::size_t first = FirstVisibleLine();
  const int rows = viewport()->height() / FLineHeight + 1;
  for (int row = 0; row < rows; ++row) {
    const std::size_t line = first + static_cast<std::size_t>(row);
    if (line >= FStore.LineCount()) break;
    const int y = row * FLineHeight;
    if (y > Event->rect().bottom() || y + FLineHeight <= Event->rect().top()) continue;
    DrawLine(painter, line, y);
  }
  if (hasFocus() && FCaretShown) {
    const QRect caret = CaretRect();
    if (caret.isValid()) {
      painter.fillRect(QRectF(caret.left() + 1, caret.top(), 1, caret.height()),
                       palette().color(QPalette::Text));
    }
  }
}

void TLogView::DrawLine(QPainter& Painter, std::size_t Line, int Y) const {
  const std::string_view bytes = FStore.Line(Line);
  const std::size_t columns = static_cast<std::size_t>(viewport()->width() / FCellWidth) + 2;
  const std::size_t from = std::min(FScrollColumn, bytes.size());
  const std::size_t to = std::min(bytes.size(), FScrollColumn + columns);

  // The selected columns of this line; a selected line break shows as one more cell.
  const TLogPos start = std::min(FAnchor, FCaret);
  const TLogPos end = std::max(FAnchor, FCaret);
  std::size_t selFrom = 0;
  std::size_t selTo = 0;
  if (start != end && Line >= start.Line && Line <= end.Line) {
    selFrom = Line == start.Line ? start.Column : 0;
    selTo = Line == end.Line ? end.Column : bytes.size() + 1;
  }
  if (selTo > selFrom) {
    const std::size_t a = std::max(selFrom, FScrollColumn);
    const std::size_t b = std::min(selTo, FScrollColumn + columns);
    if (b > a) {
      Painter.fillRect(
          QRectF((a - FScrollColumn) * FCellWidth, Y, (b - a) * FCellWidth, FLineHeight),
          palette().color(QPalette::Highlight));
    }
  }

  const std::size_t a = std::clamp(selFrom, from, to);
  const std::size_t b = std::clamp(selTo, a, to);
  Painter.setPen(palette().color(QPalette::Text));
  DrawRun(Painter, from, bytes.substr(from, a - from), Y);
  DrawRun(Painter, b, bytes.substr(b, to - b), Y);
  if (b > a) {
    Painter.setPen(palette().color(QPalette::HighlightedText));
    DrawRun(Painter, a, bytes.substr(a, b - a), Y);
  }
}

void TLogView::DrawRun(QPainter& Painter, std::size_t FromColumn, std::string_view Bytes,
                       int Y) const {
  const int baseline = Y + FAscent;
  QString run;
  std::size_t runColumn = FromColumn;
  const auto flush = [&] {
    if (run.isEmpty()) return;
    Painter.drawText(QPointF((runColumn - FScrollColumn) * FCellWidth, baseline), run);
    run.clear();
  };
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(Bytes[i]);
    if (FInCell[byte]) {
      if (run.isEmpty()) runColumn = FromColumn + i;
      run += QChar(ShownCharacter(byte));
      continue;
    }
    flush();
    if (byte == '\t') continue;
    const QRectF cell((FromColumn + i - FScrollColumn) * FCellWidth, Y, FCellWidth, FLineHeight);
    Painter.save();
    Painter.setClipRect(cell);
    Painter.drawText(cell, Qt::AlignHCenter | Qt::AlignVCenter,
                     QString(QChar(ShownCharacter(byte))));
    Painter.restore();
  }
  flush();
}

// --- Events ---

bool TLogView::event(QEvent* Event) {
  if (Event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (IsTyping(key) || IsMoveOrEditKey(key)) {
      Event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(Event);
}

void TLogView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  PlaceFindBar();
  SyncScrollRange();
}

void TLogView::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    MeasureFont();
    SyncScrollRange();
    viewport()->update();
  }
}

void TLogView::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  FCaretShown = true;
  FCaretTimer.start();
  viewport()->update();
}

void TLogView::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  FCaretTimer.stop();
  viewport()->update();
}

void TLogView::keyPressEvent(QKeyEvent* Event) {
  if (HandleMoveKey(Event) || HandleEditKey(Event)) {
    Event->accept();
    return;
  }
  if (IsTyping(Event)) {
    ReplaceSelection(StoredBytes(Event->text()));
    Event->accept();
    return;
  }
  if (Event->key() == Qt::Key_Escape && FFindBar && FFindBar->isVisible()) {
    HideFind();
    Event->accept();
    return;
  }
  Event->ignore();
}

bool TLogView::HandleMoveKey(QKeyEvent* Event) {
  const auto key = std::find_if(kMoveKeys.begin(), kMoveKeys.end(),
                                [Event](const TMoveKey& K) { return Event->matches(K.Key); });
  if (key == kMoveKeys.end()) return false;
  const TLogPos start = std::min(FAnchor, FCaret);
  const TLogPos end = std::max(FAnchor, FCaret);
  const std::size_t lines = FStore.LineCount();
  const auto rows = static_cast<std::size_t>(VisibleLineCount());
  TLogPos to = FCaret;
  bool keepGoal = false;
  switch (key->Move) {
    case TMove::NextChar:
      to = !key->Select && HasSelection() ? end : CharAfter(FStore, FCaret);
      break;
    case TMove::PreviousChar:
      to = !key->Select && HasSelection() ? start : CharBefore(FStore, FCaret);
      break;
    case TMove::NextWord:
      to = WordAfter(FStore, FCaret);
      break;
    case TMove::PreviousWord:
      to = WordBefore(FStore, FCaret);
      break;
    case TMove::NextLine:
      keepGoal = true;
      to = FCaret.Line + 1 < lines ? TLogPos{FCaret.Line + 1, FGoalColumn}
                                   : TLogPos{FCaret.Line, FStore.LineLength(FCaret.Line)};
      break;
    case TMove::PreviousLine:
      keepGoal = true;
      to = FCaret.Line > 0 ? TLogPos{FCaret.Line - 1, FGoalColumn} : TLogPos{0, 0};
      break;
    case TMove::StartOfLine:
      to.Column = 0;
      break;
    case TMove::EndOfLine:
      to.Column = FStore.LineLength(FCaret.Line);
      break;
    case TMove::StartOfDocument:
      to = {};
      break;
    case TMove::EndOfDocument:
      to = FStore.End();
      break;
    case TMove::NextPage:
      keepGoal = true;
      ScrollToLine(FirstVisibleLine() + rows);
      to = {FCaret.Line + rows, FGoalColumn};
      break;
    case TMove::PreviousPage:
      keepGoal = true;
      ScrollToLine(FirstVisibleLine() > rows ? FirstVisibleLine() - rows : 0);
      to = {FCaret.Line > rows ? FCaret.Line - rows : 0, FGoalColumn};
      break;
  }
  MoveCaret(to, key->Select, keepGoal);
  return true;
}

bool TLogView::HandleEditKey(QKeyEvent* Event) {
  if (Event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (Event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (Event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (Event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (Event->matches(QKeySequence::Find)) {
    ShowFind();
  } else if (Event->matches(QKeySequence::FindNext)) {
    FindNext();
  } else if (Event->matches(QKeySequence::FindPrevious)) {
    FindPrevious();
  } else if (Event->matches(QKeySequence::InsertParagraphSeparator) ||
             Event->matches(QKeySequence::InsertLineSeparator)) {
    ReplaceSelection("\n");
  } else if (Event->key() == Qt::Key_Backspace || Event->matches(QKeySequence::Delete) ||
             Event->matches(QKeySequence::DeleteStartOfWord) ||
             Event->matches(QKeySequence::DeleteEndOfWord)) {
    if (!HasSelection()) {
      // Select what the key deletes, then delete the selection.
      TLogPos to;
      if (Event->matches(QKeySequence::DeleteEndOfWord)) {
        to = WordAfter(FStore, FCaret);
      } else if (Event->matches(QKeySequence::DeleteStartOfWord)) {
        to = WordBefore(FStore, FCaret);
      } else if (Event->matches(QKeySequence::Delete)) {
        to = CharAfter(FStore, FCaret);
      } else {
        to = CharBefore(FStore, FCaret);
      }
      if (to == FCaret) return true;
      FAnchor = to;
    }
    ReplaceSelection({});
  } else {
    return false;
  }
  return true;
}

void TLogView::inputMethodEvent(QInputMethodEvent* Event) {
  if (!Event->commitString().isEmpty()) ReplaceSelection(StoredBytes(Event->commitString()));
  Event->accept();
}

QVariant TLogView::inputMethodQuery(Qt::InputMethodQuery Query) const {
  switch (Query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return CaretRect().translated(viewport()->pos());
    default:
      return QAbstractScrollArea::inputMethodQuery(Query);
  }
}

void TLogView::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(Event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  FDragging = true;
  FDragPoint = Event->position().toPoint();
  MoveCaret(HitTest(FDragPoint), Event->modifiers() & Qt::ShiftModifier);
}

void TLogView::mouseMoveEvent(QMouseEvent* Event) {
  if (!FDragging || !(Event->buttons() & Qt::LeftButton)) return;
  FDragPoint = Event->position().toPoint();
  MoveCaret(HitTest(FDragPoint), true);
  // Beyond an edge the selection goes on growing while the button is held, as the view scrolls.
  if (viewport()->rect().contains(FDragPoint)) {
    FAutoScrollTimer.stop();
  } else if (!FAutoScrollTimer.isActive()) {
    FAutoScrollTimer.start();
  }
}

void TLogView::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) {
    FDragging = false;
    FAutoScrollTimer.stop();
  }
}

void TLogView::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  const TLogPos at = HitTest(Event->position().toPoint());
  TLogPos from = WordStart(FStore, at);
  TLogPos to = WordEnd(FStore, at);
  if (from == to && at.Column < FStore.LineLength(at.Line)) to.Column = at.Column + 1;
  FAnchor = from;
  FCaret = to;
  FGoalColumn = to.Column;
  CaretMoved();
}

void TLogView::wheelEvent(QWheelEvent* Event) {
  const QPoint delta = Event->angleDelta();
  const bool sideways = delta.x() != 0 || (Event->modifiers() & Qt::ShiftModifier);
  if (!sideways) {
    QAbstractScrollArea::wheelEvent(Event);
    return;
  }
  const int notches = (delta.x() != 0 ? delta.x() : delta.y()) / QWheelEvent::DefaultDeltasPerStep;
  const long long columns = -static_cast<long long>(notches) * kWheelColumns;
  if (columns < 0) {
    FScrollColumn -= std::min<std::size_t>(FScrollColumn, static_cast<std::size_t>(-columns));
  } else {
    FScrollColumn += static_cast<std::size_t>(columns);
  }
  viewport()->update();
  Event->accept();
}

void TLogView::contextMenuEvent(QContextMenuEvent* Event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(kMenuCopy, this, &TLogView::Copy);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  menu.addAction(kMenuSelectAll, this, &TLogView::SelectAll)->setShortcut(QKeySequence::SelectAll);
  menu.addAction(kMenuFind, this, &TLogView::ShowFind)->setShortcut(QKeySequence::Find);
  menu.addSeparator();
  menu.addAction(kMenuSaveAs, this, &TLogView::SaveLogAsAsked);
  menu.exec(Event->globalPos());
}

// --- Find bar ---

void TLogView::BuildFindBar() {
  // Built on first use, so that its boxes join the tab order only once it is there.
  FFindBar = new QWidget(this);
  FFindBar->setObjectName(QStringLiteral("pnlFind"));
  FFindBar->setFont(QApplication::font());
  FFindBar->setAutoFillBackground(true);
  FFindBar->setBackgroundRole(QPalette::Window);
  auto* layout = new QHBoxLayout(FFindBar);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  layout->addWidget(new QLabel(kFindLabel, FFindBar));
  FFindText = new QLineEdit(FFindBar);
  FFindText->setObjectName(QStringLiteral("edFind"));
  layout->addWidget(FFindText, 1);
  FFindPreviousButton = new QToolButton(FFindBar);
  FFindPreviousButton->setObjectName(QStringLiteral("btnFindPrevious"));
  FFindPreviousButton->setText(kFindPrevious);
  layout->addWidget(FFindPreviousButton);
  FFindNextButton = new QToolButton(FFindBar);
  FFindNextButton->setObjectName(QStringLiteral("btnFindNext"));
  FFindNextButton->setText(kFindNext);
  layout->addWidget(FFindNextButton);
  FMatchCase = new QCheckBox(kMatchCase, FFindBar);
  FMatchCase->setObjectName(QStringLiteral("cbMatchCase"));
  layout->addWidget(FMatchCase);
  FFindStatus = new QLabel(FFindBar);
  FFindStatus->setObjectName(QStringLiteral("lbFindStatus"));
  layout->addWidget(FFindStatus);
  auto* close = new QToolButton(FFindBar);
  close->setObjectName(QStringLiteral("btnFindClose"));
  close->setText(kFindClose);
  layout->addWidget(close);

  connect(FFindText, &QLineEdit::textEdited, this, [this] { StartSearch(true, true); });
  connect(FFindNextButton, &QToolButton::clicked, this, &TLogView::FindNext);
  connect(FFindPreviousButton, &QToolButton::clicked, this, &TLogView::FindPrevious);
  connect(FMatchCase, &QCheckBox::toggled, this, [this] { StartSearch(true, true); });
  connect(close, &QToolButton::clicked, this, &TLogView::HideFind);
  FFindText->installEventFilter(this);
}

bool TLogView::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != FFindText || Event->type() != QEvent::KeyPress) {
    return QAbstractScrollArea::eventFilter(Watched, Event);
  }
  auto* key = static_cast<QKeyEvent*>(Event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (key->key() == Qt::Key_Escape) {
    HideFind();
  } else if ((enter && (key->modifiers() & Qt::ShiftModifier)) ||
             key->matches(QKeySequence::FindPrevious)) {
    FindPrevious();
  } else if (enter || key->matches(QKeySequence::FindNext)) {
    FindNext();
  } else {
    return false;
  }
  return true;
}

void TLogView::PlaceFindBar() {
  if (!FFindBar || !FFindBar->isVisible()) {
    setViewportMargins(0, 0, 0, 0);
    return;
  }
  const int height = FFindBar->sizeHint().height();
  setViewportMargins(0, 0, 0, height);
  const QRect area = viewport()->geometry();
  FFindBar->setGeometry(area.left(), area.bottom() + 1, area.width(), height);
}

void TLogView::ShowFind() {
  if (!FFindBar) BuildFindBar();
  // A selection within one line is what the user most likely looks for.
  if (HasSelection() && FAnchor.Line == FCaret.Line) FFindText->setText(SelectedText());
  FFindBar->show();
  PlaceFindBar();
  SyncScrollRange();
  FFindText->setFocus(Qt::ShortcutFocusReason);
  FFindText->selectAll();
}

void TLogView::HideFind() {
  CancelSearch();
  if (FFindBar) FFindBar->hide();
  PlaceFindBar();
  SyncScrollRange();
  setFocus(Qt::OtherFocusReason);
}

void TLogView::FindNext() {
  if (!FFindBar) BuildFindBar();
  StartSearch(true, false);
}

void TLogView::FindPrevious() {
  if (!FFindBar) BuildFindBar();
  StartSearch(false, false);
}

void TLogView::StartSearch(bool Forward, bool FromSelectionStart) {
  CancelSearch();
  FFindStatus->clear();
  const QString needle = FFindText->text();
  if (needle.isEmpty()) return;
  std::string bytes;
  for (const char32_t c : needle.toUcs4()) {
    const int byte = ShownByte(c);
    if (byte < 0) {
      // A character no byte shows as cannot be in the log.
      FFindStatus->setText(kNotFound);
      emit FindFinished(false);
      return;
    }
    bytes += static_cast<char>(byte);
  }
  const TLogPos start = std::min(FAnchor, FCaret);
  const TLogPos end = std::max(FAnchor, FCaret);
  const TLogPos from = !Forward || FromSelectionStart ? start : end;
  FSearch.emplace(std::move(bytes), from, Forward, FMatchCase->isChecked());
  SearchSlice();
}

void TLogView::SearchSlice() {
  if (!FSearch) return;
  const auto status = FSearch->Step(FStore, std::chrono::steady_clock::now() + kSearchSliceMs);
  if (status == TLogSearch::TStatus::Running) {
    FSearchTimer.start();
    return;
  }
  const bool found = status == TLogSearch::TStatus::Found;
  if (found) {
    FAnchor = FSearch->MatchStart();
    FCaret = FSearch->MatchEnd();
    FGoalColumn = FCaret.Column;
    CaretMoved();
  } else {
    FFindStatus->setText(kNotFound);
  }
  FSearch.reset();
  emit FindFinished(found);
}

void TLogView::CancelSearch() {
  FSearch.reset();
  FSearchTimer.stop();
}

// --- Saving ---

void TLogView::SaveLogAsAsked() {
  const QString path = QFileDialog::getSaveFileName(this, kSaveAsTitle, QString(), kSaveAsFilter);
  if (!path.isEmpty()) SaveLogAs(path);
}

void TLogView::SaveLogAs(const QString& Path) {
  auto job = std::make_unique<TSaveJob>();
  job->Path = Path;
  job->Snapshot = FStore.Snapshot();
  TSaveJob* raw = job.get();
  const std::string file = QFile::encodeName(Path).toStdString();
  try {
    job->Thread = std::thread([this, raw, file] {
      try {
        raw->Snapshot.WriteShownText(file, raw->Cancel);
      } catch (const std::exception& error) {
        raw->Error = error.what();
        if (raw->Error.empty()) raw->Error = "failed";
      }
      QMetaObject::invokeMethod(
          this, [this, raw] { SaveDone(raw); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error& error) {
    raw->Error = error.what();
    FSaveJobs.push_back(std::move(job));
    SaveDone(raw);
    return;
  }
  FSaveJobs.push_back(std::move(job));
}

void TLogView::SaveDone(TSaveJob* Job) {
  const auto at = std::find_if(FSaveJobs.begin(), FSaveJobs.end(),
                               [Job](const auto& J) { return J.get() == Job; });
  if (at == FSaveJobs.end()) return;
  std::unique_ptr<TSaveJob> job = std::move(*at);
  FSaveJobs.erase(at);
  if (job->Thread.joinable()) job->Thread.join();
  const bool saved = job->Error.empty();
  if (!saved) {
    // The reason names the file as the system spells it; the log holds Windows-1252.
    AppendLog(std::string(kSaveError) + StoredBytes(QString::fromLocal8Bit(job->Error)));
  }
  emit SaveFinished(job->Path, saved);
}
