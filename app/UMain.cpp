// The main window sits between the conversation service and the trace capture. Pokes into
// isoChannel arrive as the item's change signal, delivered directly inside the poke, so a
// line is processed completely, record included, before the client's poke is acknowledged.
// Requests go back to the client only by setting item values: "Send" on txtCRTCmd for every
// fetch, a single blank on GoExit to stop.
//
// The client status counts open conversations rather than following the last open or close
// event, which would read "Off" while a second client is still connected. The service is
// registered on the first showing only: re-showing the window after "Always On Top" changed
// its flags must neither re-register the name nor reset the status.
//
// The log is a QPlainTextEdit without undo: appending goes through one cursor insert at the
// end, whose cost does not grow with the log, and an undo stack would hold a copy of every
// record for as long as the program runs.

#include "app/UMain.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <array>

#include "app/UDlgOption.h"
#include "platform/dde/DdeServer.h"

namespace {

const QString kServiceName = QStringLiteral("Tarvex");
const QString kTopic = QStringLiteral("Data");
const QString kItemChannel = QStringLiteral("isoChannel");
const QString kItemCommand = QStringLiteral("txtCRTCmd");
const QString kItemExit = QStringLiteral("GoExit");

constexpr std::string_view kChannelOpen = "Tarvex Channel Open";
constexpr std::string_view kChannelClosed = "Tarvex Channel Closed";
constexpr std::string_view kServiceFailed = "Tarvex Service Error: ";
const QByteArray kFetchRequest = QByteArrayLiteral("Send");
const QByteArray kStopRequest = QByteArrayLiteral(" ");

constexpr int kFontPixels = 11;
// The outer size of the window is 387 by 555; this is its client area under a 4-pixel frame
// and a 26-pixel caption.
constexpr QSize kClientSize{379, 521};
constexpr int kPanelHeight = 32;
const QColor kLogBackground{255, 251, 240};

struct TPlacement {
  int Left, Top, Width, Height;
};
constexpr TPlacement kGetData{4, 4, 75, 25};
constexpr TPlacement kAutoGetData{172, 8, 97, 17};
constexpr TPlacement kOption{84, 4, 75, 25};
constexpr TPlacement kOnTop{280, 8, 97, 17};

void Place(QWidget* Widget, TPlacement P) {
  Widget->setGeometry(P.Left, P.Top, P.Width, P.Height);
}

// The placements of the forms were made for MS Sans Serif. This caption is the tightest fit:
// its check box leaves it 74 pixels beside the indicator of the usual styles, so a wider
// replacement font is condensed until the caption fits.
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

// Windows-1252 from 0x80 to 0x9F; the five undefined bytes map to the C1 control of the same
// number, as Windows maps them.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

constexpr std::array<char16_t, 256> MakeLogCharacters() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
  for (int b = 0; b < 0x20; ++b) table[b] = static_cast<char16_t>(kControlPictures + b);
  table['\t'] = u'\t';
  table[0x7F] = kDeletePicture;
  for (int b = 0; b < 32; ++b) table[0x80 + b] = kCp1252High[b];
  return table;
}
constexpr std::array<char16_t, 256> kLogCharacters = MakeLogCharacters();

}  // namespace

QFont FormFont() {
  return PixelFont(QStringLiteral("MS Sans Serif"), QFontDatabase::GeneralFont, true);
}

QFont LogFont() {
  return PixelFont(QStringLiteral("Courier New"), QFontDatabase::FixedFont, false);
}

QString LogText(std::string_view Bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(Bytes.size()));
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(Bytes[i]);
    if (byte == '\r') {
      if (i + 1 < Bytes.size() && Bytes[i + 1] == '\n') ++i;
      text += u'\n';
    } else if (byte == '\n') {
      text += u'\n';
    } else {
      text += QChar(kLogCharacters[byte]);
    }
  }
  return text;
}

TTimer::TTimer(QObject* Parent) : QObject(Parent) {
  connect(&FTimer, &QTimer::timeout, this, &TTimer::OnTimer);
}

void TTimer::SetEnabled(bool Enabled) {
  FEnabled = Enabled;
  Restart();
}

void TTimer::SetInterval(int Milliseconds) {
  FInterval = Milliseconds < 0 ? 0 : Milliseconds;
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
      FDdeMgr(Mgr),
      FLogText([this](const std::string& Text) { AddLog(Text); }),
      FCapture(FLogText, [this](int Count, bool Connected) {
        if (FOptionDialog) FOptionDialog->UpdateStatus(Count, Connected);
      }) {
  setObjectName(QStringLiteral("frmUtama"));
  setWindowTitle(kServiceName);
  setFont(FormFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);
  resize(kClientSize);

  Data = std::make_unique<TDdeServerConv>(Mgr, kTopic);
  txtCRTCmd = std::make_unique<TDdeServerItem>(*Data, kItemCommand);
  isoChannel = std::make_unique<TDdeServerItem>(*Data, kItemChannel);
  GoExit = std::make_unique<TDdeServerItem>(*Data, kItemExit);
  txtCRTCmd->SetLines({QByteArray()});
  isoChannel->SetLines({QByteArray()});

  mmLog = new QPlainTextEdit(this);
  mmLog->setObjectName(QStringLiteral("mmLog"));
  mmLog->setFont(LogFont());
  QPalette logPalette = mmLog->palette();
  logPalette.setColor(QPalette::Base, kLogBackground);
  mmLog->setPalette(logPalette);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mmLog->setUndoRedoEnabled(false);
  mmLog->setTabChangesFocus(true);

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

  tmrMain = new TTimer(this);
  tmrMain->setObjectName(QStringLiteral("tmrMain"));

  connect(Data.get(), &TDdeServerConv::OnOpen, this, &TfrmUtama::DataOpen);
  connect(Data.get(), &TDdeServerConv::OnClose, this, &TfrmUtama::DataClose);
  connect(isoChannel.get(), &TDdeServerItem::OnChange, this, &TfrmUtama::isoChannelChange);
  connect(getData, &QPushButton::clicked, this, &TfrmUtama::getDataClick);
  connect(tmrMain, &TTimer::OnTimer, this, &TfrmUtama::getDataClick);
  connect(cbAutoGetData, &QCheckBox::clicked, this, &TfrmUtama::cbAutoGetDataClick);
  connect(cbOnTop, &QCheckBox::clicked, this, &TfrmUtama::cbOnTopClick);
  connect(btnOption, &QPushButton::clicked, this, &TfrmUtama::btnOptionClick);
}

TfrmUtama::~TfrmUtama() {
  // Conversations still open end with the conversation object; their close events must not
  // reach a window that is half gone.
  Data->disconnect(this);
  isoChannel->disconnect(this);
  GoExit.reset();
  isoChannel.reset();
  txtCRTCmd.reset();
  Data.reset();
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
  if (!FDdeMgr.SetAppName(kServiceName)) {
    std::string error(kServiceFailed);
    error += FDdeMgr.Error().toStdString();
    AddLog(error);
  }
  UpdateStatus();
}

void TfrmUtama::DataOpen() {
  AddLog(kChannelOpen);
  ++FOpenConversations;
  FCapture.SetConnected(Connected());
  UpdateStatus();
}

void TfrmUtama::DataClose() {
  AddLog(kChannelClosed);
  if (FOpenConversations > 0) --FOpenConversations;
  FCapture.SetConnected(Connected());
  UpdateStatus();
}

void TfrmUtama::isoChannelChange() {
  const QByteArray line = isoChannel->Text();
  FCapture.isoChannelChange(std::string_view(line.constData(), static_cast<size_t>(line.size())));
}

void TfrmUtama::getDataClick() {
  txtCRTCmd->SetText(kFetchRequest);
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
  switch (FOptionDialog->ShowStatus(FCapture.HistoryCount(), Connected())) {
    case OptionResult::ClearHistory:
      ClearHistory();
      break;
    case OptionResult::Stop:
      GoExit->SetText(kStopRequest);
      break;
    case OptionResult::ClearAll:
      ClearHistory();
      mmLog->clear();
      break;
    default:
      break;
  }
}

void TfrmUtama::AddLog(std::string_view Text) {
  mmLog->appendPlainText(LogText(Text));
}

void TfrmUtama::ClearHistory() {
  FCapture.ClearHistory();
}

void TfrmUtama::UpdateStatus() {
  if (FOptionDialog) FOptionDialog->UpdateStatus(FCapture.HistoryCount(), Connected());
}
