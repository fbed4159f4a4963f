// The dialog is laid out by hand at fixed positions; the captions to the left of the values
// keep their right edges, so the colons line up whichever font is installed. Enter and Escape
// are left to the focused button: the dialog has neither a default nor a cancel button, so
// Enter in the timer box must not close it, and no button looks default while the focus is
// there (PressWhenFocused).
//
// Qt centres a dialog over its parent with a guess at the window frame (10 by 40 pixels),
// which is off by that much where there is no frame, under a bare X server. The main window's
// own frame is known, and the dialog gets the same one, so the dialog is placed with that.

#include "app/UDlgOption.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>

#include "app/UFormLook.h"
#include "app/UFrmAbout.h"
#include "platform/IntConv.h"

namespace {

constexpr QSize kClientSize{225, 180};
constexpr int kStatusHeight = 145;
constexpr int kDefaultInterval = 1000;

const QString kOn = QStringLiteral("On");
const QString kOff = QStringLiteral("Off");

constexpr TPlacement kLabel1{25, 24, 73, 13};
constexpr TPlacement kRecCount{104, 24, 8, 13};
constexpr TPlacement kClear{25, 44, 75, 21};
constexpr TPlacement kClearAll{105, 44, 75, 21};
constexpr TPlacement kLabel2{36, 66, 62, 13};
constexpr TPlacement kClientStatus{104, 68, 18, 13};
constexpr TPlacement kStop{24, 85, 75, 19};
constexpr TPlacement kLabel3{14, 112, 84, 13};
constexpr TPlacement kTimer{104, 108, 61, 21};
constexpr TPlacement kAbout{4, 152, 75, 25};
constexpr TPlacement kClose{148, 150, 75, 25};

// A caption label: never narrower than its text, its right edge fixed.
void PlaceCaption(QLabel* Label, TPlacement P) {
  const int width = std::max(P.Width, Label->sizeHint().width());
  Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label->setGeometry(P.Left + P.Width - width, P.Top, width, P.Height);
}

// A value label: as wide as its text, from its left edge.
void FitValue(QLabel* Label) {
  Label->resize(std::max(1, Label->sizeHint().width()), Label->height());
}

template <typename TWidget>
TWidget* Make(const char* Name, const QString& Text, QWidget* Parent) {
  auto* widget = new TWidget(Text, Parent);
  widget->setObjectName(QLatin1String(Name));
  return widget;
}

}  // namespace

TdlgOption::TdlgOption(QWidget& Main)
    : QDialog(&Main, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("dlgOption"));
  setWindowTitle(QStringLiteral("Option"));
  setFont(FormFont());
  setFixedSize(kClientSize);

  gbStatus = Make<QGroupBox>("gbStatus", QStringLiteral("Status"), this);
  gbStatus->setGeometry(0, 0, kClientSize.width(), kStatusHeight);

  Label1 = Make<QLabel>("Label1", QStringLiteral("Msg Recorded:"), gbStatus);
  PlaceCaption(Label1, kLabel1);
  lbRecCount = Make<QLabel>("lbRecCount", QStringLiteral("0"), gbStatus);
  Place(lbRecCount, kRecCount);
  btnClear = Make<QPushButton>("btnClear", QStringLiteral("Clear History"), gbStatus);
  Place(btnClear, kClear);
  btnClearAll = Make<QPushButton>("btnClearAll", QStringLiteral("Clear All"), gbStatus);
  Place(btnClearAll, kClearAll);
  Label2 = Make<QLabel>("Label2", QStringLiteral("Client Status:"), gbStatus);
  PlaceCaption(Label2, kLabel2);
  lbClientStatus = Make<QLabel>("lbClientStatus", kOff, gbStatus);
  Place(lbClientStatus, kClientStatus);
  btnStop = Make<QPushButton>("btnStop", QStringLiteral("Stop"), gbStatus);
  Place(btnStop, kStop);
  Label3 = Make<QLabel>("Label3", QStringLiteral("Auto Fetch Timer:"), gbStatus);
  PlaceCaption(Label3, kLabel3);
  edTimer = Make<QLineEdit>("edTimer", QString::number(kDefaultInterval), gbStatus);
  Place(edTimer, kTimer);

  btnAbout = Make<QPushButton>("btnAbout", QStringLiteral("About"), this);
  Place(btnAbout, kAbout);
  btnClose = Make<QPushButton>("btnClose", QStringLiteral("Close"), this);
  Place(btnClose, kClose);

  QFont bold = font();
  bold.setBold(true);
  for (QLabel* value : {lbRecCount, lbClientStatus}) {
    value->setFont(bold);
    FitValue(value);
  }

  setTabOrder(btnStop, btnClearAll);
  setTabOrder(btnClearAll, btnClear);
  setTabOrder(btnClear, edTimer);
  setTabOrder(edTimer, btnClose);
  setTabOrder(btnClose, btnAbout);

  const std::pair<QPushButton*, int> results[] = {
      {btnClear, OptionResult::ClearHistory},
      {btnClose, OptionResult::Close},
      {btnStop, OptionResult::Stop},
      {btnClearAll, OptionResult::ClearAll},
  };
  for (auto [button, result] : results) {
    connect(button, &QPushButton::clicked, this, [this, result = result] { done(result); });
  }
  for (QPushButton* button : {btnStop, btnClearAll, btnClear, btnClose, btnAbout})
    PressWhenFocused(button);
  connect(edTimer, &QLineEdit::textChanged, this, &TdlgOption::edTimerChange);
  connect(btnAbout, &QPushButton::clicked, this, &TdlgOption::btnAboutClick);
}

TdlgOption::~TdlgOption() = default;

int TdlgOption::ShowStatus(int Count, bool Connected) {
  UpdateStatus(Count, Connected);
  btnStop->setFocus();
  return exec();
}

void TdlgOption::UpdateStatus(int Count, bool Connected) {
  lbRecCount->setText(QString::number(Count));
  lbClientStatus->setText(Connected ? kOn : kOff);
  FitValue(lbRecCount);
  FitValue(lbClientStatus);
}

void TdlgOption::edTimerChange() {
  int interval = StrToIntDef(edTimer->text().toStdString(), kDefaultInterval);
  if (interval < 0) interval = kDefaultInterval;
  emit IntervalChanged(interval);
}

void TdlgOption::btnAboutClick() {
  if (!FAboutBox) return;
  // The box has no parent widget, so that it centres on the desktop; the transient parent
  // keeps it stacked above this dialog.
  FAboutBox->winId();
  if (QWindow* box = FAboutBox->windowHandle()) box->setTransientParent(windowHandle());
  FAboutBox->exec();
}

void TdlgOption::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  const QWidget* main = parentWidget();
  if (Event->spontaneous() || !main) return;
  const QPoint frame = main->geometry().topLeft() - main->frameGeometry().topLeft();
  QPoint at = main->geometry().center() - rect().center() - frame;
  // Kept on the screen, as Qt keeps it, when the main window stands partly off it.
  if (const QScreen* desktop = main->screen()) {
    const QRect room = desktop->availableGeometry();
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
  }
  move(at);
}

void TdlgOption::closeEvent(QCloseEvent* Event) {
  done(OptionResult::Closed);
  Event->accept();
}

void TdlgOption::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
      Event->accept();
      return;
    default:
      QDialog::keyPressEvent(Event);
  }
}

void TdlgOption::reject() {
  done(OptionResult::Closed);
}
