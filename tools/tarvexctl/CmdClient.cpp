// The client commands of tarvexctl: one conversation with a running service each.
//
// feed streams the trace (UFeeder): lines are read as the service takes them, and up to
// --window pokes are in flight at once (answers come back in order, so pipelining costs
// nothing in meaning), which keeps memory flat for any size of trace and the service busy.

#include <cstdlib>
#include <string>
#include <vector>

#include "masking/UCardMask.h"
#include "platform/dde/DdeClient.h"
#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/ServiceKit.h"
#include "tools/tarvexctl/UFeeder.h"
#include "tools/tarvexctl/UInputFile.h"
#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

constexpr char kDefaultService[] = "Tarvex";
constexpr char kDefaultTopic[] = "Data";
constexpr char kChannelItem[] = "isoChannel";
constexpr char kCommandItem[] = "txtCRTCmd";
constexpr char kStopItem[] = "GoExit";

constexpr int kDefaultWindow = 64;
constexpr int kMaxWindow = 999999999;  // the largest count ParseCount reads

constexpr const char* kConnectionHelp =
    "  --service NAME    the service to talk to (Tarvex by default)\n"
    "  --topic NAME      the topic of the conversation (Data by default)\n";
// The exit statuses of a command that writes nothing to standard output, of one that does,
// and of feed.
constexpr const char* kExitHelp =
    "Exit status: 0 done; 1 the service did not process a transaction; 2 a usage error, no\n"
    "service answering, or the conversation lost.\n";
constexpr const char* kExitHelpWithOutput =
    "Exit status: 0 done; 1 the service did not process a transaction; 2 a usage error, no\n"
    "service answering, the conversation lost, or standard output failed; 141 the reader of\n"
    "standard output went away.\n";
constexpr const char* kExitHelpFeed =
    "Exit status: 0 done (with --follow: also stopped by SIGINT or SIGTERM); 1 the service did\n"
    "not process a line; 2 a usage error, unreadable input, no service answering, the\n"
    "conversation lost, or no answer to a poke for 5 s; 130 or 143 stopped by SIGINT or\n"
    "SIGTERM (without --follow).\n";

constexpr const char* kCardDataHelp =
    "  --show-card-data  show isoChannel as it is; by default every run of 13 or more digits\n"
    "                    keeps only its first 6 and last 4 digits, which also hides message\n"
    "                    type and bitmap digits that touch a run\n";

// Options beyond --service and --topic, any together.
enum TExtraOptions : unsigned {
  kNoExtra = 0,
  kFormatOption = 1,    // --format
  kFeedOptions = 2,     // --on-send, --follow, --window
  kCardDataOption = 4,  // --show-card-data
};

constexpr size_t kAnyNumber = SIZE_MAX;

struct TCommand {
  const char* Name;
  const char* Usage;
  const char* Description;
  const char* Options;  // the help lines of the extra options
  size_t MinArgs;
  size_t MaxArgs;
  unsigned Extra;  // TExtraOptions
  const char* Exit = kExitHelp;
};

constexpr TCommand kFeed{
    "feed",
    "feed [OPTIONS] TRACE",
    "Pokes the lines of the trace file TRACE into isoChannel, one line per poke, split as\n"
    "'decode' splits them (LF, CR LF or CR; a line ends at its first NUL), holding hot links on\n"
    "txtCRTCmd and GoExit. Each line is poked as soon as it has been read, from a pipe or a\n"
    "FIFO too. Ends when the last poke is acknowledged, or when the stop request arrives on\n"
    "GoExit; ends with an error when a poke has had no answer for 5 seconds. Shows progress\n"
    "on standard error when that is a terminal. Stopped by SIGINT or SIGTERM, it says how\n"
    "many lines were fed (\"feed stopped after N of M lines\"); with --follow, that is its\n"
    "normal end.\n",
    "  --on-send         wait for each \"Send\" on txtCRTCmd, then poke all lines not yet sent\n"
    "  --follow          go on watching TRACE for appended lines until the stop request,\n"
    "                    SIGINT or SIGTERM\n"
    "  --window N        pokes in flight before waiting for answers (64; 1: one at a time)\n",
    1,
    1,
    kFeedOptions,
    kExitHelpFeed};
constexpr TCommand kPoke{"poke",
                         "poke [OPTIONS] ITEM TEXT",
                         "Pokes TEXT into ITEM as plain text.\n",
                         "  --format NAME     the clipboard format (CF_TEXT)\n",
                         2,
                         2,
                         kFormatOption};
// Both say how control bytes reach a terminal.
constexpr TCommand kRequest{
    "request",
    "request [OPTIONS] ITEM",
    "Reads ITEM once and writes its data to standard output: its lines, each followed by\n"
    "CR LF (the zero byte that ends the data is not written). On a terminal, control bytes\n"
    "other than those CR LF are shown as \\xHH.\n",
    "  --format NAME     the clipboard format (CF_TEXT)\n",
    1,
    1,
    kFormatOption | kCardDataOption,
    kExitHelpWithOutput};
constexpr TCommand kWatch{
    "watch",
    "watch [OPTIONS] ITEM...",
    "Holds hot links on the ITEMs and writes each notification to standard output as the\n"
    "item's name, \": \" and its data (its lines, each followed by CR LF). Runs until SIGINT,\n"
    "SIGTERM, the end of the conversation or the reader of its output going away. On a\n"
    "terminal, control bytes other than those CR LF are shown as \\xHH.\n",
    "",
    1,
    kAnyNumber,
    kCardDataOption,
    kExitHelpWithOutput};
constexpr TCommand kExecute{
    "execute", "execute [OPTIONS] COMMAND", "Sends COMMAND as an execute transaction.\n", "", 1, 1,
    kNoExtra};

// The console's own execute commands. The window acknowledges them and does nothing, as it
// does with any execute command; only serve carries them out.
constexpr char kClearHistoryCommand[] = "[ClearHistory]";
constexpr char kClearAllCommand[] = "[ClearAll]";
constexpr char kStopCommand[] = "[Stop]";
constexpr char kSent[] = "sent\n";

constexpr TCommand kClearHistory{
    "clear-history",
    "clear-history [OPTIONS]",
    "Sends the execute command [ClearHistory]: 'tarvexctl serve' clears its history of\n"
    "message timestamps, so a message whose timestamp was seen before is recorded again.\n"
    "Prints \"sent\" once the service has acknowledged it. The console window acknowledges\n"
    "the command and ignores it.\n",
    "",
    0,
    0,
    kNoExtra,
    kExitHelpWithOutput};
constexpr TCommand kClearAll{
    "clear-all",
    "clear-all [OPTIONS]",
    "Sends the execute command [ClearAll]: 'tarvexctl serve' clears its history of message\n"
    "timestamps and writes the line \"Tarvex Log Cleared\" to its output. Prints \"sent\" once\n"
    "the service has acknowledged it. The console window acknowledges the command and\n"
    "ignores it.\n",
    "",
    0,
    0,
    kNoExtra,
    kExitHelpWithOutput};
constexpr TCommand kStop{
    "stop",
    "stop [OPTIONS]",
    "Sends the execute command [Stop]: 'tarvexctl serve' sets GoExit to a single blank, the\n"
    "stop request to the trace client. Prints \"sent\" once the service has acknowledged it.\n"
    "The console window acknowledges the command and ignores it.\n",
    "",
    0,
    0,
    kNoExtra,
    kExitHelpWithOutput};

// The client commands' usage errors name every unknown option, and every option without a
// valid value, "bad option".
constexpr TSyntax kClientSyntax{"bad option '{}'", "bad option '{}'", true};

struct TOptions {
  QString Service = QString::fromLatin1(kDefaultService);
  QString Topic = QString::fromLatin1(kDefaultTopic);
  QByteArray Format = "CF_TEXT";
  bool ShowCardData = false;
  bool OnSend = false;
  bool Follow = false;
  int Window = kDefaultWindow;
  std::vector<std::string> Args;
};

std::string Help(const TCommand& Command) {
  return std::string("Usage: tarvexctl ") + Command.Usage + "\n\n" + Command.Description +
         "\nOptions:\n" + kConnectionHelp + Command.Options +
         ((Command.Extra & kCardDataOption) != 0 ? kCardDataHelp : "") +
         "  -h, --help        show this help\n\n" + Command.Exit;
}

int Usage(const TCommand& Command, const std::string& Problem) {
  return UsageError(Command.Name, Problem);
}

// Parses the options; nothing when the command is done (help) or failed, with Status set.
std::optional<TOptions> Parse(const TCommand& Command, const TArgs& Args, int& Status) {
  TOptions o;
  TOptionParser parser(Command.Name, Help(Command), kClientSyntax);
  parser.Value("--service", [&o](const std::string& V) { o.Service = QString::fromLocal8Bit(V); })
      .Value("--topic", [&o](const std::string& V) { o.Topic = QString::fromLocal8Bit(V); })
      .Operands([&o](const std::string& Arg) { o.Args.push_back(Arg); });
  if ((Command.Extra & kFormatOption) != 0)
    parser.Value("--format",
                 [&o](const std::string& V) { o.Format = QByteArray::fromStdString(V); });
  if ((Command.Extra & kCardDataOption) != 0)
    parser.Flag("--show-card-data", [&o] { o.ShowCardData = true; });
  if ((Command.Extra & kFeedOptions) != 0) {
    parser.Flag("--on-send", [&o] { o.OnSend = true; })
        .Flag("--follow", [&o] { o.Follow = true; })
        .Value("--window", [&o](const std::string& V) {
          const std::optional<int> window = ParseCount(V, 1);
          if (!window)
            throw EUsage("bad option '--window': '" + V + "' is not a number from 1 to " +
                         std::to_string(kMaxWindow));
          o.Window = *window;
        });
  }
  if (const std::optional<int> status = parser.Parse(Args)) {
    Status = *status;
    return std::nullopt;
  }
  if (o.Args.size() < Command.MinArgs || o.Args.size() > Command.MaxArgs) {
    Status = Usage(Command, "wrong number of arguments");
    return std::nullopt;
  }
  if (o.Service.isEmpty()) {
    Status = Usage(Command, "--service needs a NAME");
    return std::nullopt;
  }
  return o;
}

bool Open(TDdeClientConv& Conv, const TOptions& O) {
  if (Conv.Connect(O.Service, O.Topic)) return true;
  Complain(Conv.Error().toStdString());
  return false;
}

// The exit status for an answer that is not what was asked for.
int Failure(const QString& Item, const TDdeAnswer& Answer) {
  if (Answer.Kind == TDdeAnswer::NotProcessed) {
    Complain(Item.toStdString() + ": not processed: " + Answer.Reason.toStdString());
    return kExitRejected;
  }
  Complain(Answer.Reason.toStdString());
  return kExitFailed;
}

QByteArray WithoutZero(QByteArray Data) {
  if (Data.endsWith('\0')) Data.chop(1);
  return Data;
}

// The data of Item as request and watch print it: the lines of isoChannel are raw trace text,
// so their card numbers are hidden as in the Data line of a record unless asked for.
std::string Shown(const QString& Item, const QByteArray& Data, const TOptions& O) {
  const std::string_view text(Data.constData(), static_cast<size_t>(Data.size()));
  if (Item == QLatin1String(kChannelItem) && !O.ShowCardData) return MaskDigitRuns(text);
  return std::string(text);
}

// Opens the conversation, runs the command's transactions and acts on their answers.
template <typename F>
int OneShot(const TCommand& Command, const TArgs& Args, F Run) {
  int status = kExitDone;
  std::optional<TOptions> o = Parse(Command, Args, status);
  if (!o) return status;
  TCommandApp app;
  app.QuitOnSignals();
  TDdeClientConv conv;
  if (!Open(conv, *o)) return kExitFailed;
  status = Run(app, conv, *o);
  conv.Disconnect();
  return status;
}

// For tests only, the environment variable TARVEXCTL_FEED_ANSWER_WAIT_S (whole seconds, 1 or
// more) replaces how long feed waits for the answer to a poke: a test of the wait need not
// take the full 5 seconds. It is left out of the command line and the help on purpose.
constexpr char kAnswerWaitVariable[] = "TARVEXCTL_FEED_ANSWER_WAIT_S";

TFeedSettings FeedSettings(const TOptions& O) {
  TFeedSettings settings;
  settings.OnSend = O.OnSend;
  settings.Follow = O.Follow;
  settings.Window = O.Window;
  if (const char* wait = std::getenv(kAnswerWaitVariable))
    settings.AnswerWaitS = ParseCount(wait, 1).value_or(settings.AnswerWaitS);
  return settings;
}

// Sends one of the console's execute commands.
int SendConsoleCommand(const TCommand& Command, const TArgs& Args, const char* Execute) {
  return OneShot(Command, Args, [Execute](TCommandApp&, TDdeClientConv& Conv, const TOptions&) {
    const TDdeAnswer a = Conv.Execute(Execute);
    if (!a.Ok()) return Failure(QStringLiteral("execute"), a);
    TStandardOutput out;
    out.Write(kSent);
    return out.Finish(kExitDone);
  });
}

}  // namespace

int CmdFeed(const TArgs& Args) {
  int status = kExitDone;
  std::optional<TOptions> o = Parse(kFeed, Args, status);
  if (!o) return status;
  const std::string& name = o->Args[0];
  if (name == kStandardInputName && o->Follow)
    return Usage(kFeed, "--follow needs a file, not standard input");
  // feed has always named standard input "-" in its messages. A FIFO is opened without
  // waiting for its writer, so that a signal is honoured even before anyone writes.
  std::optional<TInputFile> trace = TInputFile::Open(name, kStandardInputName, TInputFile::NoWait);
  if (!trace) return kExitFailed;
  TCommandApp app;
  app.QuitOnSignals();
  TDdeClientConv conv;
  if (!Open(conv, *o)) status = kExitFailed;
  for (const char* item : {kCommandItem, kStopItem}) {
    if (status != kExitDone) break;
    const TDdeAnswer a = conv.StartAdvise(QString::fromLatin1(item), TDdeLinkMode::Hot);
    if (!a.Ok()) status = Failure(QString::fromLatin1(item), a);
  }
  if (status == kExitDone) {
    TFeeder feeder(app, conv, FeedSettings(*o), *trace);
    status = feeder.Run();
  }
  conv.Disconnect(1000);
  return status;
}

int CmdPoke(const TArgs& Args) {
  return OneShot(kPoke, Args, [](TCommandApp&, TDdeClientConv& Conv, const TOptions& O) {
    const QString item = QString::fromLocal8Bit(O.Args[0]);
    const TDdeAnswer a = Conv.Poke(item, QByteArray::fromStdString(O.Args[1]), O.Format);
    return a.Ok() ? kExitDone : Failure(item, a);
  });
}

int CmdRequest(const TArgs& Args) {
  return OneShot(kRequest, Args, [](TCommandApp&, TDdeClientConv& Conv, const TOptions& O) {
    const QString item = QString::fromLocal8Bit(O.Args[0]);
    const TDdeAnswer a = Conv.Request(item, O.Format);
    if (!a.Ok()) return Failure(item, a);
    TStandardOutput out;
    out.WriteShown(Shown(item, WithoutZero(a.Bytes), O));
    return out.Finish(kExitDone);
  });
}

int CmdExecute(const TArgs& Args) {
  return OneShot(kExecute, Args, [](TCommandApp&, TDdeClientConv& Conv, const TOptions& O) {
    const TDdeAnswer a = Conv.Execute(QByteArray::fromStdString(O.Args[0]));
    return a.Ok() ? kExitDone : Failure(QStringLiteral("execute"), a);
  });
}

int CmdClearHistory(const TArgs& Args) {
  return SendConsoleCommand(kClearHistory, Args, kClearHistoryCommand);
}

int CmdClearAll(const TArgs& Args) {
  return SendConsoleCommand(kClearAll, Args, kClearAllCommand);
}

int CmdStop(const TArgs& Args) {
  return SendConsoleCommand(kStop, Args, kStopCommand);
}

int CmdWatch(const TArgs& Args) {
  return OneShot(kWatch, Args, [](TCommandApp& App, TDdeClientConv& Conv, const TOptions& O) {
    for (const std::string& name : O.Args) {
      const QString item = QString::fromLocal8Bit(name);
      const TDdeAnswer a = Conv.StartAdvise(item, TDdeLinkMode::Hot);
      if (!a.Ok()) return Failure(item, a);
    }
    TStandardOutput out;
    int status = kExitDone;
    // Ends the handlers below before out and status go: Disconnect, after this returns, still
    // runs the loop and may deliver a notification.
    QObject scope;
    QObject::connect(&Conv, &TDdeClientConv::Notified, &scope,
                     [&out, &O](const QString& Item, const QByteArray& Data) {
                       out.WriteShown(Item.toLocal8Bit().toStdString() + ": " +
                                      Shown(Item, WithoutZero(Data), O));
                       TCommandApp::QuitIfFailed(out);
                     });
    QObject::connect(&Conv, &TDdeClientConv::Closed, &scope, [&status](const QString& Why) {
      Complain(Why.toStdString());
      status = kExitFailed;
      QCoreApplication::exit();
    });
    App.QuitWhenOutputFails(out, scope);
    if (App.StopSignal() == 0) QCoreApplication::exec();
    return out.Finish(status);
  });
}
