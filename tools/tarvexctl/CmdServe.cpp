// tarvexctl serve: the console without a window. The same service, topic, items and trace
// capture as the window, with standard output standing in for the log: every text the log
// would show is written there followed by CR LF, and flushed, so a reader sees each record as
// it is made.

#include <unistd.h>

#include <QTimer>
#include <cstdio>
#include <string>

#include "capture/UCapture.h"
#include "capture/URecordText.h"
#include "platform/dde/DdeServer.h"
#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/ServiceKit.h"

namespace {

constexpr const char* kHelp =
    "Usage: tarvexctl serve [--service NAME] [--auto-fetch MS] [--show-card-data]\n"
    "\n"
    "Runs the console without a window: registers the service (Tarvex unless NAME is given)\n"
    "with the topic Data and its items isoChannel, txtCRTCmd and GoExit, feeds every line\n"
    "poked into isoChannel to the trace capture, and writes every log text (records,\n"
    "\"Tarvex Channel Open\", \"Tarvex Channel Closed\") to standard output, each followed by\n"
    "CR LF. Stops, withdrawing the name, on SIGINT or SIGTERM.\n"
    "\n"
    "Options:\n"
    "  --service NAME    register NAME instead of Tarvex\n"
    "  --auto-fetch MS   set \"Send\" on txtCRTCmd every MS milliseconds (0: never)\n"
    "  --show-card-data  show card numbers, track and PIN data and raw message text unmasked\n"
    "                    (masked by default)\n"
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 stopped by a signal; 1 the name could not be registered; 2 a usage error.\n";

constexpr char kChannelOpen[] = "Tarvex Channel Open";
constexpr char kChannelClosed[] = "Tarvex Channel Closed";

struct TOptions {
  QString Service = QStringLiteral("Tarvex");
  int AutoFetchMs = 0;
  bool ShowCardData = false;
};

// serve takes no operands and has never let "--" end its options.
constexpr TSyntax kServeSyntax{"unknown argument '{}'", "", false};
constexpr char kNoServiceName[] = "--service needs a NAME";
constexpr char kNoAutoFetch[] = "--auto-fetch needs a number of milliseconds";

void WriteLog(const std::string& Text) {
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  std::fwrite("\r\n", 1, 2, stdout);
  std::fflush(stdout);
}

}  // namespace

int CmdServe(const TArgs& Args) {
  TOptions options;
  TOptionParser parser("serve", kHelp, kServeSyntax);
  parser.Flag("--show-card-data", [&options] { options.ShowCardData = true; })
      .Value(
          "--service",
          [&options](const std::string& Name) {
            if (Name.empty()) throw EUsage(kNoServiceName);
            options.Service = QString::fromLocal8Bit(Name);
          },
          kNoServiceName)
      .Value(
          "--auto-fetch",
          [&options](const std::string& Ms) {
            const std::optional<int> ms = ParseCount(Ms, 0);
            if (!ms) throw EUsage(kNoAutoFetch);
            options.AutoFetchMs = *ms;
          },
          kNoAutoFetch);
  if (const std::optional<int> status = parser.Parse(Args)) return *status;

  TCommandApp app;
  TDdeMgr mgr(QCoreApplication::applicationFilePath());
  if (!mgr.SetAppName(options.Service)) {
    Complain(mgr.Error().toStdString());
    return kExitRejected;
  }
  TDdeServerConv data(mgr, QStringLiteral("Data"));
  TDdeServerItem txtCRTCmd(data, QStringLiteral("txtCRTCmd"));
  TDdeServerItem isoChannel(data, QStringLiteral("isoChannel"));
  TDdeServerItem goExit(data, QStringLiteral("GoExit"));
  txtCRTCmd.SetLines({QByteArray()});
  isoChannel.SetLines({QByteArray()});

  TTextSink text(WriteLog);
  text.SetShowCardData(options.ShowCardData);
  TTraceCapture capture(text);
  // Connected while any conversation is open, not just after the last event.
  int open = 0;
  QObject::connect(&data, &TDdeServerConv::OnOpen, [&] {
    WriteLog(kChannelOpen);
    capture.SetConnected(++open > 0);
  });
  QObject::connect(&data, &TDdeServerConv::OnClose, [&] {
    WriteLog(kChannelClosed);
    capture.SetConnected(--open > 0);
  });
  QObject::connect(&isoChannel, &TDdeServerItem::OnChange, [&] {
    const QByteArray line = isoChannel.Text();
    capture.isoChannelChange(std::string_view(line.constData(), static_cast<size_t>(line.size())));
  });

  QTimer autoFetch;
  if (options.AutoFetchMs > 0) {
    QObject::connect(&autoFetch, &QTimer::timeout, [&] { txtCRTCmd.SetText("Send"); });
    autoFetch.start(options.AutoFetchMs);
  }

  app.QuitOnSignals();
  if (isatty(STDERR_FILENO))
    std::fprintf(stderr, "tarvexctl: serving %s at %s; stop with Ctrl-C\n",
                 qPrintable(options.Service), qPrintable(TDdeMgr::SocketPath(options.Service)));
  app.App().exec();
  return kExitDone;
}
