// The main window is one face of the console: the console owns the conversation, its items,
// the capture and the count of open conversations, and the window adds the buttons, the timer
// and the log. Every log event reaches the log within the poke or the click that caused it.
//
// The service is registered on the first showing only: re-showing the window after "Always
// On Top" changed its flags must neither re-register the name nor reset the status. Execute
// commands from a client are acknowledged and do nothing here: the window's commands are
// given through the options dialog.
//
// The log is a TLogView: it keeps the text as bytes and paints only the lines in sight, so a
// record costs the same at the millionth as at the first, and it has no undo, which would hold
// a copy of every record for as long as the program runs.

#include "app/UMain.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <variant>

#include "app/UDlgOption.h"
#include "app/UFormLook.h"
#include "console/UConsole.h"
#include "console/UServiceNames.h"

namespace {

const QString kCaption = QStringLiteral("Tarvex");

// The outer size of the window is 387 by 555; this is its client area under a 4-pixel frame
// and a 26-pixel caption.
constexpr QSize kClientSize{379, 521};
constexpr int kPanelHeight = 32;

constexpr TPlacement kGetData{4, 4, 75, 25};
constexpr TPlacement kAutoGetData{172, 8, 97, 17};
constexpr TPlacement kOption{84, 4, 75, 25};
constexpr TPlacement kOnTop{280, 8, 97, 17};

}  // namespace

TTimer::TTimer(QObject* Parent) : QObject(Parent) {
  connect(&FTimer, &QTimer::timeout, this, &TTimer::OnTimer);
}

void TTimer::SetEnabled(bool Enabled) {
  if (Enabled == FEnabled) return;
  FEnabled = Enabled;
  Restart();
}

void TTimer::SetInterval(int Milliseconds) {
  // The timer box reports every keystroke, and many texts ("", "01000", "x") give the interval
  // it already has: restarting on each would keep the period from ever running out.
  const int interval = Milliseconds < 0 ? 0 : Milliseconds;
  if (interval == FInterval) return;
  FInterval = interval;
  Restart();
}

void TTimer::Restart() {
  // QTimer takes an interval of 0 as "as often as possible"; here it means no ticks at all.
  if (FEnabled && FInterval > 0) {
    FTimer.start(FInterval);
  } else {
    FTimer.stop();
  }
}

TfrmUtama::TfrmUtama(TDdeMgr& Mgr, QWidget* Parent)
    : QWidget(Parent),
      FLogText([this](const std::string& Text) { AddLog(Text); }),
      FConsole(std::make_unique<TConsole>(Mgr)) {
  setObjectName(QStringLiteral("frmUtama"));
  setWindowTitle(kCaption);
  setFont(FormFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);
  resize(kClientSize);

  Data = &FConsole->Data();
  txtCRTCmd = &FConsole->txtCRTCmd();
  isoChannel = &FConsole->isoChannel();
  GoExit = &FConsole->GoExit();

  // The view brings its own look: cream, fixed pitch, no wrap, a vertical bar only.
  mmLog = new TLogView(this);
  mmLog->setObjectName(QStringLiteral("mmLog"));

  pnlMain = new QWidget(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  pnlMain->setFixedHeight(kPanelHeight);

  getData = new QPushButton(QStringLiteral("Fetch Data"), pnlMain);
  getData->setObjectName(QStringLiteral("getData"));
  Place(getData, kGetData);
  cbAutoGetData = new QCheckBox(QStringLiteral("Auto Fetch Data"), pnlMain);
  cbAutoGetData->setObjectName(QStringLiteral("cbAutoGetData"));
  Place(cbAutoGetData, kAutoGetData);
  btnOption = new QPushButton(QStringLiteral("Option"), pnlMain);
  btnOption->setObjectName(QStringLiteral("btnOption"));
  Place(btnOption, kOption);
  cbOnTop = new QCheckBox(QStringLiteral("Always On Top"), pnlMain);
  cbOnTop->setObjectName(QStringLiteral("cbOnTop"));
  Place(cbOnTop, kOnTop);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(mmLog, 1);
  layout->addWidget(pnlMain);

  setTabOrder(mmLog, getData);
  setTabOrder(getData, cbAutoGetData);
  setTabOrder(cbAutoGetData, btnOption);
  setTabOrder(btnOption, cbOnTop);
  for (QPushButton* button : {getData, btnOption}) PressWhenFocused(button);
  mmLog->setFocus();

  tmrMain = new TTimer(this);
  tmrMain->setObjectName(QStringLiteral("tmrMain"));

  FConsole->AddSink(*this);
  connect(FConsole.get(), &TConsole::StatusChanged, this, &TfrmUtama::UpdateStatus);
  connect(getData, &QPushButton::clicked, this, &TfrmUtama::getDataClick);
  connect(tmrMain, &TTimer::OnTimer, this, &TfrmUtama::getDataClick);
  connect(cbAutoGetData, &QCheckBox::clicked, this, &TfrmUtama::cbAutoGetDataClick);
  connect(cbOnTop, &QCheckBox::clicked, this, &TfrmUtama::cbOnTopClick);
  connect(btnOption, &QPushButton::clicked, this, &TfrmUtama::btnOptionClick);
}

TfrmUtama::~TfrmUtama() {
  // Conversations still open end with the console; nothing of it may reach a window that is
  // half gone.
  FConsole->RemoveSink(*this);
  FConsole->disconnect(this);
  FConsole.reset();
}

void TfrmUtama::SetOptionDialog(TdlgOption* Dialog) {
  disconnect(FIntervalLink);
  FOptionDialog = Dialog;
  if (Dialog)
    FIntervalLink = connect(Dialog, &TdlgOption::IntervalChanged, tmrMain, &TTimer::SetInterval);
}

const TTraceCapture& TfrmUtama::Capture() const {
  return FConsole->Capture();
}

bool TfrmUtama::Connected() const {
  return FConsole->Connected();
}

void TfrmUtama::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (Event->spontaneous() || FShownOnce) return;
  FShownOnce = true;
  if (const QScreen* desktop = screen()) {
    move(desktop->availableGeometry().center() - rect().center());
  }
  FormShow();
}

void TfrmUtama::FormShow() {
  // A refusal reaches the log as the console's service-error event.
  FConsole->Register(QLatin1String(ServiceNames::kService));
  UpdateStatus();
}

void TfrmUtama::getDataClick() {
  FConsole->Fetch();
}

void TfrmUtama::cbAutoGetDataClick() {
  tmrMain->SetEnabled(cbAutoGetData->isChecked());
}

void TfrmUtama::cbOnTopClick() {
  // Changing the flags of a shown window hides it; it comes back where it was.
  const bool wasVisible = isVisible();
  const QRect where = geometry();
  setWindowFlag(Qt::WindowStaysOnTopHint, cbOnTop->isChecked());
  if (wasVisible) {
    setGeometry(where);
    show();
  }
}

void TfrmUtama::btnOptionClick() {
  if (!FOptionDialog) return;
  switch (FOptionDialog->ShowStatus(FConsole->HistoryCount(), Connected())) {
    case OptionResult::ClearHistory:
      ClearHistory();
      break;
    case OptionResult::Stop:
      FConsole->Stop();
      break;
    case OptionResult::ClearAll:
      // The history first, then the log, through the console's cleared event.
      FConsole->ClearAll();
      break;
    default:
      break;
  }
}

void TfrmUtama::AddLog(std::string_view Text) {
  mmLog->AppendLog(Text);
}

void TfrmUtama::ClearLog() {
  mmLog->ClearLog();
}

void TfrmUtama::ClearHistory() {
  FConsole->ClearHistory();
}

void TfrmUtama::Write(const TLogEvent& Event) {
  // The window empties its log rather than saying it did.
  if (std::holds_alternative<TLogClearedEvent>(Event)) {
    ClearLog();
  } else {
    FLogText.Write(Event);
  }
}

void TfrmUtama::UpdateStatus() {
  if (FOptionDialog) FOptionDialog->UpdateStatus(FConsole->HistoryCount(), Connected());
}
