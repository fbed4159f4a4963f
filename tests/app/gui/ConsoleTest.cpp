// The console with real clients over the conversation service: requests for data, the stop
// request, the client status, the clear commands and the records in the log.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <optional>

#include "capture/URecordText.h"
#include "platform/dde/DdeClient.h"
#include "tests/app/gui/GuiTestKit.h"

namespace {

// Runs the console inside the test process and drives it from both ends: mouse clicks on its
// windows on one side, conversation clients that poke trace lines and receive notifications on the
// other. init builds a new TProgram before each test and cleanup destroys it, so history, log text
// and conversations do not carry over. A typical test connects through Client, spies on Notified,
// feeds lines, acts through WithDialog, then compares log, history count and received bytes.
// Notifications arrive through the event loop, so expected ones are awaited with QTRY macros.
const QByteArray kSend("Send\r\n\0", 7);
// The length is passed because the data ends in a NUL, which a QByteArray made from the bare
// literal would drop. kSend is four letters, CR, LF and NUL, 7 bytes; kStop is a blank, CR, LF and
// NUL, 4 bytes.
const QByteArray kStop(" \r\n\0", 4);

// Message 0200 with bits 2 (a card number), 3, 4, 7 and 11, as the sample trace has it.
const QByteArray kRequestText =
    "0200723800010881800216411111111111111138000000000000000006150905010001010"
    "90501061503008061509000101TERM0001013021555010000136000211";

// Gives six lines: <Begin> with the timestamp, SOUR, DEST, two DATA lines, as the text is longer
// than the 73 characters one line takes, and <End>.
QList<QByteArray> Message(const QByteArray& Timestamp) {
  return TraceLines(Timestamp, "SWITCH", "BILLER01", kRequestText);
}

// Every notification of one item, as the client received it.
QList<QByteArray> DataOf(const QSignalSpy& Spy, const QString& Item) {
  QList<QByteArray> data;
  for (const QList<QVariant>& args : Spy) {
    // The spy holds the signal's arguments in order: the item's name, then its bytes. Arrival
    // order is kept, so a result can be compared with a whole expected list.
    if (args.at(0).toString() == Item) data << args.at(1).toByteArray();
  }
  return data;
}

}  // namespace

class TConsoleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QuietSizeHintWarnings(); }
  void init();
  void cleanup();
  void FetchDataTwiceSendsTwice();
  void AutoFetchSendsOncePerTickAndStopsAtOnce();
  void StopSendsOneBlankEachTime();
  void ClearCommandsKeepMessageInProgress_data();
  void ClearCommandsKeepMessageInProgress();
  void ClosedFromTitleBarChangesNothing();
  void ExecuteCommandsAreAcknowledgedAndIgnored();
  void StatusFollowsConversationsWhileDialogIsOpen();
  void RecordsReachTheLogMasked();
  void AlwaysOnTopKeepsStatusAndService();
  void ClosingSendsNothing();
  void ProgramEndsCleanlyOnTerminate();

 private:
  // A client on the console's topic; fails the test when it cannot connect.
  std::unique_ptr<TDdeClientConv> Client(const QList<QString>& HotItems = {});
  void Feed(TDdeClientConv& Client, const QList<QByteArray>& Lines);
  // Clicks "Option", runs Action inside the open dialog, and returns once it closed.
  void WithDialog(const std::function<void(TdlgOption&)>& Action);

  // Optional, so that a test can end the program early, as ClosingSendsNothing does; the reset in
  // cleanup then finds it empty and does nothing.
  std::optional<TProgram> FConsole;
};

void TConsoleTest::init() {
  FConsole.emplace();
}

void TConsoleTest::cleanup() {
  FConsole.reset();
}

// A failure comes back as nullptr, which each test must check with QVERIFY before using the
// client. Items in HotItems are linked hot, so their data arrives as Notified signals; without
// them the client can still poke and request.
std::unique_ptr<TDdeClientConv> TConsoleTest::Client(const QList<QString>& HotItems) {
  auto client = std::make_unique<TDdeClientConv>();
  if (!client->Connect(QStringLiteral("Tarvex"), QStringLiteral("Data"))) {
    qWarning("connect: %s", qPrintable(client->Error()));
    return nullptr;
  }
  for (const QString& item : HotItems) {
    if (!client->StartAdvise(item, TDdeLinkMode::Hot).Ok()) return nullptr;
  }
  return client;
}

void TConsoleTest::Feed(TDdeClientConv& Client, const QList<QByteArray>& Lines) {
  for (const QByteArray& line : Lines) {
    const TDdeAnswer answer = Client.Poke(QStringLiteral("isoChannel"), line);
    // A failed check returns from Feed alone. The test is marked as failed, but its caller carries
    // on with the next statement.
    QVERIFY2(answer.Ok(), qPrintable(answer.Reason));
  }
}

void TConsoleTest::WithDialog(const std::function<void(TdlgOption&)>& Action) {
  TdlgOption& dialog = FConsole->Dialog();
  // Must exist before the click below: the click does not return until the modal dialog has
  // closed, so Action can run only from the timer that TWhenModal starts here.
  TWhenModal act(&dialog, [&] {
    Action(dialog);
    // Ends the modal loop when Action has left the dialog open. Without it the click would hang
    // until TWhenModal's time limit and count as expired.
    if (dialog.isVisible()) dialog.close();
  });
  QTest::mouseClick(FConsole->Main().btnOption, Qt::LeftButton);
  QVERIFY(act.Ran());
  QVERIFY(!act.Expired());
}

void TConsoleTest::FetchDataTwiceSendsTwice() {
  auto client = Client({"txtCRTCmd"});
  QVERIFY(client);
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
  QTest::mouseClick(FConsole->Main().getData, Qt::LeftButton);
  QTest::mouseClick(FConsole->Main().getData, Qt::LeftButton);
  // Both sends carry the same bytes, yet two notifications are expected: a repeated value must not
  // be merged with the one before it.
  QTRY_COMPARE(DataOf(notified, "txtCRTCmd"), (QList<QByteArray>{kSend, kSend}));
  QCOMPARE(client->Request("txtCRTCmd").Bytes, kSend);
}

void TConsoleTest::AutoFetchSendsOncePerTickAndStopsAtOnce() {
  TfrmUtama& main = FConsole->Main();
  auto client = Client({"txtCRTCmd"});
  QVERIFY(client);
  // The interval in milliseconds, set while the dialog is closed; 20 makes three ticks a matter of
  // about 60 ms.
  FConsole->Dialog().edTimer->setText("20");
  QSignalSpy ticks(main.tmrMain, &TTimer::OnTimer);
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);

  QTest::mouseClick(main.cbAutoGetData, Qt::LeftButton);
  QVERIFY(main.cbAutoGetData->isChecked());
  QTRY_VERIFY(ticks.count() >= 3);
  QTest::mouseClick(main.cbAutoGetData, Qt::LeftButton);
  QVERIFY(!main.tmrMain->Enabled());
  QVERIFY(!main.tmrMain->Ticking());

  // Taken after the timer has stopped, so the number is final. Equal counts then show one send per
  // tick and no extra send from switching the box on or off.
  const qsizetype ticked = ticks.count();
  QTRY_COMPARE(DataOf(notified, "txtCRTCmd").size(), ticked);
  QTest::qWait(100);  // five intervals: nothing more may come
  QCOMPARE(ticks.count(), ticked);
  QCOMPARE(DataOf(notified, "txtCRTCmd"), QList<QByteArray>(ticked, kSend));
}

void TConsoleTest::StopSendsOneBlankEachTime() {
  auto client = Client({"GoExit", "txtCRTCmd"});
  QVERIFY(client);
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
  for (int i = 0; i < 2; ++i) {
    // Each round opens the dialog anew, so the second request also shows that the first left the
    // console usable.
    WithDialog([](TdlgOption& d) { QTest::mouseClick(d.btnStop, Qt::LeftButton); });
  }
  QTRY_COMPARE(DataOf(notified, "GoExit"), (QList<QByteArray>{kStop, kStop}));
  QVERIFY(DataOf(notified, "txtCRTCmd").isEmpty());
  QVERIFY(FConsole->Main().isVisible());
  QVERIFY(client->IsOpen());
}

void TConsoleTest::ClearCommandsKeepMessageInProgress_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<bool>("logEmptied");
  QTest::newRow("Clear History") << "btnClear" << false;
  QTest::newRow("Clear All") << "btnClearAll" << true;
}

// The first message is complete and counts in the history. The second is fed without its <End>, so
// a clear command strikes while it is being captured; feeding <End> afterwards must still yield a
// whole record.
void TConsoleTest::ClearCommandsKeepMessageInProgress() {
  QFETCH(QString, button);
  QFETCH(bool, logEmptied);
  TfrmUtama& main = FConsole->Main();
  auto client = Client();
  QVERIFY(client);
  Feed(*client, Message("10/06/15 09:05:01.20"));
  QList<QByteArray> second = Message("10/06/15 09:05:02.30");
  const QByteArray end = second.takeLast();
  Feed(*client, second);
  QCOMPARE(main.Capture().HistoryCount(), 1);
  const QString logBefore = main.mmLog->toPlainText();

  QString countShown;
  WithDialog([&](TdlgOption& d) {
    // Read before the click, while the count still includes the first message. The unfinished
    // second one is not counted, hence "1".
    countShown = d.lbRecCount->text();
    QTest::mouseClick(d.findChild<QPushButton*>(button), Qt::LeftButton);
  });
  QCOMPARE(countShown, QStringLiteral("1"));
  QCOMPARE(main.Capture().HistoryCount(), 0);
  // The state after the DATA lines and before <End>. A clear command that reset the capture would
  // change it, and the <End> fed below would not complete a record.
  QCOMPARE(main.Capture().CaptureState(), 3);
  QCOMPARE(main.mmLog->toPlainText(), logEmptied ? QString() : logBefore);

  Feed(*client, {end});
  QCOMPARE(main.Capture().HistoryCount(), 1);
  const QString log = main.mmLog->toPlainText();
  // After Clear All the second record opens the log, with even the channel's open line gone; after
  // Clear History it follows the old text on a new line.
  QVERIFY(log.startsWith(logEmptied ? QStringLiteral("Timestamp   : 2010/06/15 09:05:02.30\n")
                                    : logBefore + "\n"));
  QCOMPARE(log.count(QStringLiteral("Timestamp   : ")), logEmptied ? 1 : 2);
}

void TConsoleTest::ClosedFromTitleBarChangesNothing() {
  TfrmUtama& main = FConsole->Main();
  auto client = Client({"GoExit"});
  QVERIFY(client);
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
  Feed(*client, Message("10/06/15 09:05:01.20"));
  const QString log = main.mmLog->toPlainText();
  WithDialog([](TdlgOption& d) { d.close(); });
  // Gives a stray notification time to arrive; without the wait, the check for none below could
  // pass too early.
  QTest::qWait(20);
  QCOMPARE(main.Capture().HistoryCount(), 1);
  QCOMPARE(main.mmLog->toPlainText(), log);
  QVERIFY(notified.isEmpty());
}

// The window's commands come from its options dialog; a client's execute commands, those that
// tarvexctl serve carries out included, are acknowledged and change nothing.
void TConsoleTest::ExecuteCommandsAreAcknowledgedAndIgnored() {
  TfrmUtama& main = FConsole->Main();
  auto client = Client({"GoExit"});
  QVERIFY(client);
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
  Feed(*client, Message("10/06/15 09:05:01.20"));
  const QString log = main.mmLog->toPlainText();
  for (const QByteArray command : {"[ClearHistory]", "[ClearAll]", "[Stop]"}) {
    const TDdeAnswer answer = client->Execute(command);
    QCOMPARE(answer.Kind, TDdeAnswer::Ack);
  }
  QTest::qWait(20);
  QCOMPARE(main.Capture().HistoryCount(), 1);
  QCOMPARE(main.mmLog->toPlainText(), log);
  QVERIFY(notified.isEmpty());
  // Looks at the server's side as well: "[Stop]" must not even put text into the item that the
  // stop button uses.
  QVERIFY(main.GoExit->Lines().isEmpty());
}

void TConsoleTest::StatusFollowsConversationsWhileDialogIsOpen() {
  TfrmUtama& main = FConsole->Main();
  QStringList seen;
  WithDialog([&](TdlgOption& d) {
    seen << d.lbClientStatus->text();
    auto first = Client();
    QVERIFY(first);
    seen << d.lbClientStatus->text();
    auto second = Client();
    QVERIFY(second);
    Feed(*second, Message("10/06/15 09:05:01.20"));
    QCOMPARE(d.lbRecCount->text(), QStringLiteral("1"));
    first->Disconnect();
    // Waits until the console has handled the disconnect. Read earlier, the status would be "On"
    // whatever the console does with the remaining conversation.
    QTRY_COMPARE(main.mmLog->toPlainText().count("Tarvex Channel Closed"), 1);
    // The second conversation is still open.
    seen << d.lbClientStatus->text();
    second.reset();  // the client goes away without a word
    QTRY_VERIFY(!main.Connected());
    seen << d.lbClientStatus->text();
  });
  // Before any client, with one, with the second after the first has left, and with none: the
  // status depends on whether any conversation is open, not on the latest event.
  QCOMPARE(seen, (QStringList{"Off", "On", "On", "Off"}));
  const QStringList lines = main.mmLog->toPlainText().split('\n');
  QCOMPARE(lines.count("Tarvex Channel Open"), 2);
  QCOMPARE(lines.count("Tarvex Channel Closed"), 2);
}

void TConsoleTest::RecordsReachTheLogMasked() {
  auto client = Client();
  QVERIFY(client);
  const QList<QByteArray> lines = Message("10/06/15 09:05:01.20");
  Feed(*client, lines);

  // The same lines through a capture of its own: the window adds only the open line.
  std::string expected;
  TTextSink text([&](const std::string& Text) { expected += Text + "\r\n"; });
  TTraceCapture reference(text);
  for (const QByteArray& line : lines) reference.isoChannelChange(line.toStdString());
  const QString log = FConsole->Main().mmLog->toPlainText();
  // Each text of the reference gets a CR LF, the last one too, while the view puts breaks only
  // between texts. chopped(1) takes off that one surplus line break.
  QCOMPARE(log, "Tarvex Channel Open\n" + LogText(expected).chopped(1));
  QVERIFY(log.contains("Bits[002] = ["));
  // Needed besides the comparison above, which would also hold if both captures wrote the card
  // number in full.
  QVERIFY(!log.contains("4111111111111111"));
}

void TConsoleTest::AlwaysOnTopKeepsStatusAndService() {
  TfrmUtama& main = FConsole->Main();
  auto client = Client();
  QVERIFY(client);
  // The conversation opened before the flag changes must outlive the change, and the service must
  // still accept another one afterwards.
  QTest::mouseClick(main.cbOnTop, Qt::LeftButton);
  QVERIFY(main.windowFlags() & Qt::WindowStaysOnTopHint);
  QVERIFY(main.Connected());
  QString status;
  WithDialog([&](TdlgOption& d) { status = d.lbClientStatus->text(); });
  QCOMPARE(status, QStringLiteral("On"));

  Feed(*client, Message("10/06/15 09:05:01.20"));
  QCOMPARE(main.Capture().HistoryCount(), 1);
  auto another = Client();
  QVERIFY(another);
  QCOMPARE(main.mmLog->toPlainText().count("Tarvex Channel Open"), 2);
}

void TConsoleTest::ClosingSendsNothing() {
  auto client = Client({"GoExit", "txtCRTCmd"});
  QVERIFY(client);
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
  QSignalSpy closed(client.get(), &TDdeClientConv::Closed);
  FConsole->Main().close();
  // Destroys the program while the client lives on, so the client can report both the end of the
  // conversation and anything sent on the way out.
  FConsole.reset();
  QTRY_COMPARE(closed.count(), 1);
  QVERIFY(notified.isEmpty());
}

void TConsoleTest::ProgramEndsCleanlyOnTerminate() {
  QTemporaryDir dir;
  // Set for the test process too, because the client and SocketPath below must look in the same
  // directory as the started program.
  qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(TARVEX_PATH), {});
  QVERIFY(program.waitForStarted());

  TDdeClientConv client;
  // A started process need not have its service ready yet, so connecting is tried again for up to
  // 20 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(client.Connect("Tarvex", "Data", 500), 20000);
  QVERIFY(client.StartAdvise("GoExit", TDdeLinkMode::Hot).Ok());
  QSignalSpy notified(&client, &TDdeClientConv::Notified);
  QSignalSpy closed(&client, &TDdeClientConv::Closed);

  program.terminate();
  QVERIFY(program.waitForFinished(20000));
  // On Unix terminate sends SIGTERM. A process killed by that signal would report CrashExit, so
  // NormalExit with code 0 means that the program ended by itself in response.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  // waitForFinished blocks without running this thread's event loop, so the client may learn of
  // the closing only here.
  QTRY_COMPARE(closed.count(), 1);
  QVERIFY(notified.isEmpty());
  QVERIFY(!QFile::exists(TDdeMgr::SocketPath("Tarvex")));
}

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform plugin while it is constructed.
  UseOffscreenPlatform();
  QApplication application(argc, argv);
  TConsoleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ConsoleTest.moc"
