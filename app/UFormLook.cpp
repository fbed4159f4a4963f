// The placements of the forms were made for MS Sans Serif at 11 pixels. Where it is missing,
// the system's font takes its place, condensed until the tightest caption of the forms fits:
// "Auto Fetch Data", whose check box leaves it 74 pixels beside the indicator of the usual
// styles.
//
// The buttons are not Qt's auto-default buttons. A dialog makes the first of those it finds
// its default when shown, and keeps the last one that had the focus as its default when the
// focus moves to a box, where Enter would then press a button the user is not on; outside a
// dialog they ignore Enter altogether. A filter on each button gives the forms one rule
// instead: the focused button, and only it, is default and takes Enter.

#include "app/UFormLook.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string_view>

namespace {

constexpr int kFontPixels = 11;

constexpr std::string_view kWidestCaption = "Auto Fetch Data";
constexpr int kWidestCaptionPixels = 74;

class TPressWhenFocused : public QObject {
 public:
  explicit TPressWhenFocused(QPushButton* Button) : QObject(Button) {}

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // A button being destroyed is a QPushButton no longer, yet may still lose the focus.
    auto* button = qobject_cast<QPushButton*>(Watched);
    if (!button) return false;
    switch (Event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        // A popup borrows the focus for a while; the button keeps its look meanwhile.
        if (static_cast<QFocusEvent*>(Event)->reason() != Qt::PopupFocusReason)
          button->setDefault(Event->type() == QEvent::FocusIn);
        return false;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(Event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // One press per keystroke, not one per repeat of a key held down.
        if (!key->isAutoRepeat()) button->click();
        return true;
      }
      default:
        return false;
    }
  }
};

}  // namespace

void Place(QWidget* Widget, TPlacement P) {
  Widget->setGeometry(P.Left, P.Top, P.Width, P.Height);
}

QFont FormFont() {
  const QString family = QStringLiteral("MS Sans Serif");
  if (QFontDatabase::hasFamily(family)) {
    QFont font(family);
    font.setPixelSize(kFontPixels);
    return font;
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(kFontPixels);
  const int width = QFontMetrics(font).horizontalAdvance(
      QString::fromLatin1(kWidestCaption.data(), static_cast<qsizetype>(kWidestCaption.size())));
  if (width > kWidestCaptionPixels) font.setStretch(100 * kWidestCaptionPixels / width);
  return font;
}

void PressWhenFocused(QPushButton* Button) {
  Button->setAutoDefault(false);
  Button->setDefault(Button->hasFocus());
  Button->installEventFilter(new TPressWhenFocused(Button));
}
