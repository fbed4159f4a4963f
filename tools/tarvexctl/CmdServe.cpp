// tarvexctl serve: the console without a window. The same console as the window (service,
// topic, items, trace capture, status), with standard output standing in for the log: every
// text the log would show is written there followed by CR LF, and flushed, so a reader sees
// each record as it is made. Unlike the window, it carries out the execute commands
// [ClearHistory], [ClearAll] and [Stop]: without a window, a client is the only one who can
// give them.
//
// With --format json the log's events go out as JSON Lines instead, and the filters choose
// which records are shown; the capture behind them sees every message either way.
//
// Standard output is the log, so serve ends when it fails: a reader gone (noticed within a
// second even when nothing is being logged) ends it quietly with 141, any other failure with
// its reason and 2. Either way the name is withdrawn, so clients are not left talking to a
// console whose log goes nowhere.

#include <unistd.h>

#include <QTimer>
#include <cstdio>
#include <string>
#include <string_view>

#include "capture/URecordText.h"
#include "console/UConsole.h"
#include "console/UServiceNames.h"
#include "platform/dde/DdeServer.h"
#include "report/UJsonRecord.h"
#include "report/URecordFilter.h"
#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/ServiceKit.h"
#include "tools/tarvexctl/UFilterOptions.h"
#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

constexpr std::string_view kHelpHead =
    "Usage: tarvexctl serve [--service NAME] [--auto-fetch MS] [--show-card-data]\n"
    "       tarvexctl serve [OPTIONS] [--format FORMAT] [--names] [FILTERS]\n"
    "\n"
    "Runs the console without a window: registers the service (Tarvex unless NAME is given)\n"
    "with the topic Data and its items isoChannel, txtCRTCmd and GoExit, feeds every line\n"
    "poked into isoChannel to the trace capture, and writes every log text (records,\n"
    "\"Tarvex Channel Open\", \"Tarvex Channel Closed\") to standard output, each followed by\n"
    "CR LF. Stops, withdrawing the name, on SIGINT, SIGTERM or SIGHUP, or when standard\n"
    "output fails. On a terminal, control bytes of trace text are shown as \\xHH.\n"
    "\n"
    "Options:\n"
    "  --service NAME    register NAME instead of Tarvex\n"
    "  --auto-fetch MS   set \"Send\" on txtCRTCmd every MS milliseconds (0: never)\n"
    "  --show-card-data  show card numbers, track and PIN data and raw message text unmasked\n"
    "                    (masked by default)\n"
    "  --format FORMAT   text (the default) or json: JSON Lines, one object per record and\n"
    "                    per notice ({\"event\":\"open\"}, \"close\", \"cleared\",\n"
    "                    \"service-error\" with its \"text\", \"service-registered\")\n"
    "  --names           name what a record lists: the message type's meaning, each bit's\n"
    "                    data element (ISO 8583:1987) and the response code's meaning\n";

constexpr std::string_view kHelpTail =
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 stopped by a signal; 1 the name could not be registered; 2 a usage error\n"
    "or standard output failed; 141 the reader of standard output went away.\n";

std::string Help() {
  std::string help(kHelpHead);
  help += kFilterOptionsHelp;
  help += kHelpTail;
  help += "\n";
  help += kFilterNote;
  return help;
}

struct TOptions {
  QString Service = QLatin1String(ServiceNames::kService);
  int AutoFetchMs = 0;
  bool ShowCardData = false;
  TOutputFormat Format = TOutputFormat::Text;
  bool Names = false;
  TRecordFilter Filter;
};

// serve takes no operands: "--" ends the options, and anything after it is unknown.
constexpr TSyntax kServeSyntax{"unknown argument '{}'", "", true};
constexpr char kNoServiceName[] = "--service needs a NAME";
constexpr char kNoAutoFetch[] = "--auto-fetch needs a number of milliseconds";
constexpr char kNoFormat[] = "--format needs text or json";

}  // namespace

int CmdServe(const TArgs& Args) {
  TOptions options;
  TOptionParser parser("serve", Help(), kServeSyntax);
  parser.Flag("--show-card-data", [&options] { options.ShowCardData = true; })
      .Value(
          "--format",
          [&options](const std::string& Format) { options.Format = ParseOutputFormat(Format); },
          kNoFormat)
      .Flag("--names", [&options] { options.Names = true; })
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
  AddFilterOptions(parser, options.Filter, /*OwnMissingTexts=*/true);
  if (const std::optional<int> status = parser.Parse(Args)) return *status;

  TCommandApp app;
  // From before the name is registered: a signal that comes as soon as clients can see the
  // name must still end serve through the loop, which withdraws the name.
  app.QuitOnSignals({SIGINT, SIGTERM, SIGHUP});
  TStandardOutput out;
  QObject outputScope;  // what watches out goes before out
  TDdeMgr mgr(QCoreApplication::applicationFilePath());
  TTextSink text([&out](const std::string& Text) {
    out.WriteShown(Text + "\r\n");
    TCommandApp::QuitIfFailed(out);
  });
  text.SetShowCardData(options.ShowCardData);
  text.SetNames(options.Names);
  // JSON lines escape every control character themselves.
  TJsonSink json(
      [&out](const std::string& Line) {
        out.Write(Line);
        TCommandApp::QuitIfFailed(out);
      },
      {.ShowCardData = options.ShowCardData, .Names = options.Names});
  TFilteredSink shown(options.Filter,
                      options.Format == TOutputFormat::Json ? static_cast<TLogSink&>(json) : text);
  TConsole console(mgr);
  // The log starts once the name is ours: a refusal goes to standard error only.
  if (!console.Register(options.Service)) {
    Complain(console.Error().toStdString());
    return kExitRejected;
  }
  console.AddSink(shown);
  console.SetCarryOutCommands(true);
  // The log shows the first failure of a lost name and its recovery; whoever runs serve sees
  // every attempt that failed in between.
  QObject::connect(&mgr, &TDdeMgr::LastError, &outputScope,
                   [](const QString& Message) { Complain(Message.toStdString()); });

  QTimer autoFetch;
  if (options.AutoFetchMs > 0) {
    QObject::connect(&autoFetch, &QTimer::timeout, &console, &TConsole::Fetch);
    autoFetch.start(options.AutoFetchMs);
  }

  app.QuitWhenOutputFails(out, outputScope);
  if (isatty(STDERR_FILENO))
    std::fprintf(stderr, "tarvexctl: serving %s at %s; stop with Ctrl-C\n",
                 qPrintable(options.Service), qPrintable(TDdeMgr::SocketPath(options.Service)));
  if (!out.Failed() && app.StopSignal() == 0) app.App().exec();
  return out.Finish(kExitDone);
}
