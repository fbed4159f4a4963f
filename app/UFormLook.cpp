// The placements of the forms were made for MS Sans Serif at 11 pixels. Where it is missing,
// the system's font takes its place, condensed until the tightest caption of the forms fits:
// "Auto Fetch Data", whose check box leaves it 74 pixels beside the indicator of the usual
// styles. The log's fixed-pitch font needs no such care: its lines are never laid out in
// fixed places.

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

QFont PixelFont(const QString& Family, QFontDatabase::SystemFont Fallback, bool Condense) {
  if (QFontDatabase::hasFamily(Family)) {
    QFont font(Family);
    font.setPixelSize(kFontPixels);
    return font;
  }
  QFont font = QFontDatabase::systemFont(Fallback);
  font.setPixelSize(kFontPixels);
  if (Condense) {
    const int width = QFontMetrics(font).horizontalAdvance(
        QString::fromLatin1(kWidestCaption.data(), static_cast<qsizetype>(kWidestCaption.size())));
    if (width > kWidestCaptionPixels) font.setStretch(100 * kWidestCaptionPixels / width);
  }
  return font;
}

}  // namespace

void Place(QWidget* Widget, TPlacement P) {
  Widget->setGeometry(P.Left, P.Top, P.Width, P.Height);
}

QFont FormFont() {
  return PixelFont(QStringLiteral("MS Sans Serif"), QFontDatabase::GeneralFont, true);
}

QFont LogFont() {
  return PixelFont(QStringLiteral("Courier New"), QFontDatabase::FixedFont, false);
}
