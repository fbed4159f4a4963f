// The placements of the forms were made for MS Sans Serif at 11 pixels. Where it is missing,
// the system's font takes its place, condensed until the tightest caption of the forms fits:
// "Auto Fetch Data", whose check box leaves it 74 pixels beside the indicator of the usual
// styles.

#include "app/UFormLook.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QWidget>
#include <string_view>

namespace {

constexpr int kFontPixels = 11;

constexpr std::string_view kWidestCaption = "Auto Fetch Data";
constexpr int kWidestCaptionPixels = 74;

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
