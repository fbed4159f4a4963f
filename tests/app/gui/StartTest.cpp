// The program before its window: the command line it reads, and the real program started with
// a scrubbed environment, answering its help, its version, a usage error and a missing display
// without ever making its application object.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <string>
#include <vector>

#include "app/Tarvex.h"

namespace {

// Both tests compare these texts byte for byte, so a change to the program's wording, spacing or
// final newline has to be repeated here.
const QByteArray kHelp =
    "Usage: tarvex [--log-memory MB]\n"
    "\n"
    "Opens the Tarvex console window: registers the service Tarvex with the topic Data and\n"
    "its items isoChannel, txtCRTCmd and GoExit, and logs a record of every message traced\n"
    "into isoChannel. Needs a display; 'tarvexctl serve' runs the console without a window.\n"
    "\n"
    "Options:\n"
    "  --log-memory MB  the memory the log's text may take, in megabytes, before its oldest\n"
    "                   part moves to a temporary file (default 512)\n"
    "  --version        show the version\n"
    "  -h, --help       show this help\n"
    "\n"
    "Exit status: 0 the window was closed, or SIGINT or SIGTERM ended the program; 2 a usage\n"
    "error or no display.\n";
const QByteArray kVersion = "tarvex 1.0\n";
const QByteArray kNoLogMemory =
    "tarvex: --log-memory needs a number of megabytes\nRun 'tarvex --help' for usage.\n";
const QByteArray kNoDisplay =
    "tarvex: no display found; 'tarvexctl serve' runs the console without a window\n";

// An X display number with no server: neither its socket nor its lock file exists.
QString UnusedXDisplay() {
  // Tries 4242 to 4341 and returns the first free number in display form, such as ":4242". If all
  // hundred are taken the result is empty, and the caller has to check for that.
  for (int n = 4242; n < 4342; ++n) {
    const QString number = QString::number(n);
    if (!QFile::exists("/tmp/.X11-unix/X" + number) && !QFile::exists("/tmp/.X" + number + "-lock"))
      return ":" + number;
  }
  return QString();
}

}  // namespace

// Qt Test runs each private slot once per row of the slot with the same name plus _data.
// CommandLine calls the reader inside this process, while ProgramAnswersWithoutDisplay starts the
// built program and sees only its streams and exit status.
class TStartTest : public QObject {
  Q_OBJECT

 private slots:
  void CommandLine_data();
  void CommandLine();
  void ProgramAnswersWithoutDisplay_data();
  void ProgramAnswersWithoutDisplay();
};

void TStartTest::CommandLine_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<qulonglong>("logMemory");
  QTest::addColumn<int>("exitStatus");  // -1: the window starts
  QTest::addColumn<QByteArray>("text");
  // In the rows that end with a status this value is only a filler, since CommandLine compares the
  // memory only when the window would start.
  const qulonglong kDefault = 536870912;  // 512 MB
  QTest::newRow("nothing") << QStringList{} << kDefault << -1 << QByteArray();
  // A megabyte is 1024 * 1024 bytes here: 64 * 1048576 = 67108864.
  QTest::newRow("64 MB") << QStringList{"--log-memory", "64"} << qulonglong{67108864} << -1
                         << QByteArray();
  QTest::newRow("with =") << QStringList{"--log-memory=3"} << qulonglong{3145728} << -1
                          << QByteArray();
  // Zero is a valid size of its own, neither an error nor a request for the default.
  QTest::newRow("0 MB") << QStringList{"--log-memory", "0"} << qulonglong{0} << -1 << QByteArray();
  QTest::newRow("the last one counts") << QStringList{"--log-memory", "1", "--log-memory=2"}
                                       << qulonglong{2097152} << -1 << QByteArray();
  // Options meant for Qt, and their values, must neither cause a usage error nor stop the reading,
  // so the --log-memory between them still counts.
  QTest::newRow("Qt's options left to Qt")
      << QStringList{"-platform", "offscreen", "--log-memory", "1", "-style", "fusion"}
      << qulonglong{1048576} << -1 << QByteArray();
  QTest::newRow("version") << QStringList{"--version"} << kDefault << 0 << kVersion;
  QTest::newRow("help") << QStringList{"--help"} << kDefault << 0 << kHelp;
  QTest::newRow("-h") << QStringList{"-h"} << kDefault << 0 << kHelp;
  // With the next row this fixes the order: whichever comes first from the left, the help or the
  // bad value, decides the answer.
  QTest::newRow("help before a problem")
      << QStringList{"--help", "--log-memory", "x"} << kDefault << 0 << kHelp;
  QTest::newRow("a problem before help")
      << QStringList{"--log-memory", "x", "--help"} << kDefault << 2 << kNoLogMemory;
  QTest::newRow("no value") << QStringList{"--log-memory"} << kDefault << 2 << kNoLogMemory;
  QTest::newRow("empty value") << QStringList{"--log-memory="} << kDefault << 2 << kNoLogMemory;
  QTest::newRow("negative") << QStringList{"--log-memory", "-5"} << kDefault << 2 << kNoLogMemory;
  // Common number parsers accept a leading plus or blank, so this row and "blank" fail if the
  // reader relies on one without checking the characters itself.
  QTest::newRow("sign") << QStringList{"--log-memory", "+5"} << kDefault << 2 << kNoLogMemory;
  QTest::newRow("fraction") << QStringList{"--log-memory", "1.5"} << kDefault << 2 << kNoLogMemory;
  QTest::newRow("unit") << QStringList{"--log-memory", "64M"} << kDefault << 2 << kNoLogMemory;
  QTest::newRow("blank") << QStringList{"--log-memory", " 64"} << kDefault << 2 << kNoLogMemory;
  // About 1e20, beyond the 64-bit maximum of about 1.8e19, so the number overflows even before it
  // is multiplied into bytes. It must be refused, not wrapped to a small size.
  QTest::newRow("more bytes than there are")
      << QStringList{"--log-memory", "99999999999999999999"} << kDefault << 2 << kNoLogMemory;
}

void TStartTest::CommandLine() {
  QFETCH(QStringList, args);
  QFETCH(qulonglong, logMemory);
  QFETCH(int, exitStatus);
  QFETCH(QByteArray, text);
  std::vector<std::string> argv;
  // Only the arguments are passed, without a program name in front.
  for (const QString& arg : args) argv.push_back(arg.toStdString());
  const TCommandLine line = ReadCommandLine(argv);
  // An empty ExitStatus means the program goes on to its window; it becomes -1 to match the table.
  QCOMPARE(line.ExitStatus.value_or(-1), exitStatus);
  QCOMPARE(QByteArray::fromStdString(line.Text), text);
  if (exitStatus < 0) QCOMPARE(qulonglong{line.LogMemory}, logMemory);
}

void TStartTest::ProgramAnswersWithoutDisplay_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QStringList>("environment");
  QTest::addColumn<int>("exitStatus");
  QTest::addColumn<QByteArray>("out");
  QTest::addColumn<QByteArray>("err");
  const QString noServer = UnusedXDisplay();
  // Without this check an empty result would turn the row for a missing server into a second
  // "DISPLAY=" row and pass unnoticed.
  QVERIFY(!noServer.isEmpty());
  QTest::newRow("no display named")
      << QStringList{} << QStringList{} << 2 << QByteArray() << kNoDisplay;
  QTest::newRow("an empty DISPLAY")
      << QStringList{} << QStringList{"DISPLAY="} << 2 << QByteArray() << kNoDisplay;
  QTest::newRow("an X display without a server")
      << QStringList{} << QStringList{"DISPLAY=" + noServer} << 2 << QByteArray() << kNoDisplay;
  QTest::newRow("-display without a server")
      << QStringList{"-display", noServer} << QStringList{} << 2 << QByteArray() << kNoDisplay;
  QTest::newRow("options read first")
      << QStringList{"--log-memory", "64"} << QStringList{} << 2 << QByteArray() << kNoDisplay;
  QTest::newRow("help") << QStringList{"--help"} << QStringList{} << 0 << kHelp << QByteArray();
  QTest::newRow("version") << QStringList{"--version"} << QStringList{} << 0 << kVersion
                           << QByteArray();
  // A missing display also exits with 2, so only the error text shows that the usage error was
  // reported first.
  QTest::newRow("usage error") << QStringList{"--log-memory", "lots"} << QStringList{} << 2
                               << QByteArray() << kNoLogMemory;
}

void TStartTest::ProgramAnswersWithoutDisplay() {
  QFETCH(QStringList, args);
  QFETCH(QStringList, environment);
  QFETCH(int, exitStatus);
  QFETCH(QByteArray, out);
  QFETCH(QByteArray, err);
  // Nothing of this process's display, platform or service reaches the program.
  QTemporaryDir runtime;
  // Starts out empty rather than as a copy of this process's environment, so the program gets just
  // what is inserted below.
  QProcessEnvironment env;
  env.insert("PATH", "/usr/bin:/bin");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("HOME", runtime.path());
  // Splits at the first equals sign: "DISPLAY=:4242" gives DISPLAY and ":4242", while "DISPLAY="
  // gives a variable that is set but empty.
  for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(TARVEX_PATH), args);
  QVERIFY(program.waitForStarted());
  // Should the program make a window after all, it would never end by itself.
  if (!program.waitForFinished(60000)) {
    program.kill();
    // Waits for the killed process to be gone before QFAIL returns and destroys the QProcess.
    program.waitForFinished();
    QFAIL("the program did not end");
  }
  // Comes first because the exit code means nothing after a crash.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.readAllStandardError(), err);
  QCOMPARE(program.readAllStandardOutput(), out);
  QCOMPARE(program.exitCode(), exitStatus);
  // HOME and XDG_RUNTIME_DIR both point to this directory, so one look covers both.
  QVERIFY(QDir(runtime.path()).isEmpty());
}

// Creates a QCoreApplication, so the test itself runs without a display too.
QTEST_GUILESS_MAIN(TStartTest)

#include "StartTest.moc"
