// The picture is a two-colour GIF compiled into the program as a Qt resource and read through
// Qt's GIF reader; app/res/make_about_gif.py draws it. A picture that cannot be read leaves
// the frame empty rather than keeping the box from opening.

#include "app/UFrmAbout.h"

#include <QFrame>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "app/UFormLook.h"

namespace {

constexpr QSize kClientSize{371, 179};
constexpr QRect kPanel{4, 4, 361, 137};
constexpr QRect kPictureRect{8, 8, 120, 120};
constexpr QRect kText{136, 8, 217, 117};
constexpr QRect kDismiss{288, 148, 75, 25};
constexpr int kDismissResult = 1;

const QString kAboutText = QStringLiteral("Tarvex\n(DDE Server Application)\nVersion 1.0\n");

}  // namespace

TfrmAbout::TfrmAbout(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  Q_INIT_RESOURCE(tarvex_pictures);
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About Application"));
  setFont(FormFont());
  setFixedSize(kClientSize);

  pnlAbout = new QFrame(this);
  pnlAbout->setObjectName(QStringLiteral("pnlAbout"));
  pnlAbout->setGeometry(kPanel);
  // A lowered outer bevel around a raised inner one.
  pnlAbout->setFrameStyle(QFrame::Box | QFrame::Sunken);
  pnlAbout->setLineWidth(1);
  pnlAbout->setMidLineWidth(0);

  iAbout = new QLabel(pnlAbout);
  iAbout->setObjectName(QStringLiteral("iAbout"));
  iAbout->setGeometry(kPictureRect);
  QImageReader reader(QString::fromLatin1(kPicture), "gif");
  const QImage picture = reader.read();
  if (!picture.isNull()) iAbout->setPixmap(QPixmap::fromImage(picture));

  mmAbout = new QPlainTextEdit(pnlAbout);
  mmAbout->setObjectName(QStringLiteral("mmAbout"));
  mmAbout->setGeometry(kText);
  mmAbout->setFrameStyle(QFrame::NoFrame);
  QPalette palette = mmAbout->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  mmAbout->setPalette(palette);
  mmAbout->setReadOnly(true);
  mmAbout->setFocusPolicy(Qt::NoFocus);
  mmAbout->setPlainText(kAboutText);

  btnDismiss = new QPushButton(QStringLiteral("OK"), this);
  btnDismiss->setObjectName(QStringLiteral("btnDismiss"));
  btnDismiss->setGeometry(kDismiss);
  connect(btnDismiss, &QPushButton::clicked, this, [this] { done(kDismissResult); });
  PressWhenFocused(btnDismiss);
  btnDismiss->setFocus();
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  if (const QScreen* desktop = screen()) {
    move(desktop->availableGeometry().center() - rect().center());
  }
  btnDismiss->setFocus();
}

void TfrmAbout::keyPressEvent(QKeyEvent* Event) {
  // QDialog takes Escape as a rejection, which would close the box.
  if (Event->matches(QKeySequence::Cancel)) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}
