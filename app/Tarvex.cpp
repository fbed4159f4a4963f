// The order of construction is the order of start-up: the service exists before any window,
// the main window before the dialogs that report to it. The options dialog is a child window
// of the main window (it centres over it and stacks above it), so it must go before it; the
// explicit resets in the destructor keep that order whatever the members' order becomes.
//
// A termination signal reaches the event loop through a pipe: the handler only writes one
// byte, which is all a handler may safely do, and a socket notifier turns it into a quit.
//
// The command line and the display are looked at before Qt is: without a display, Qt ends the
// program from inside the application object's constructor with a message about reinstalling
// it, which tells the user nothing. The X display is tried with the X library itself, loaded
// only for that, so that authorisation, TCP displays and screens count as Qt will count them;
// the window's program need not link it.

#include "app/Tarvex.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/UDlgOption.h"
#include "app/UFrmAbout.h"
#include "app/UMain.h"
#include "platform/dde/DdeServer.h"

namespace {

const QString kApplicationTitle = QStringLiteral("Tarvex");

constexpr std::string_view kHelp =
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
constexpr std::string_view kVersion = "tarvex " TARVEX_VERSION "\n";
constexpr std::string_view kLogMemoryOption = "--log-memory";
constexpr std::string_view kNoLogMemory =
    "tarvex: --log-memory needs a number of megabytes\nRun 'tarvex --help' for usage.\n";
constexpr std::string_view kNoDisplay =
    "tarvex: no display found; 'tarvexctl serve' runs the console without a window\n";

constexpr int kExitDone = 0;
constexpr int kExitFailed = 2;

// Qt's own options that choose where the window goes.
constexpr std::string_view kPlatformOptions[] = {"-platform", "--platform"};
constexpr std::string_view kDisplayOptions[] = {"-display", "--display"};

TCommandLine Ending(int Status, std::string_view Text) {
  TCommandLine line;
  line.ExitStatus = Status;
  line.Text = Text;
  return line;
}

// Decimal digits only, as many megabytes as a byte count can hold.
std::optional<std::size_t> Megabytes(std::string_view Text) {
  std::uint64_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [stop, error] = std::from_chars(Text.data(), end, value);
  if (Text.empty() || error != std::errc() || stop != end || value > (SIZE_MAX >> 20))
    return std::nullopt;
  return static_cast<std::size_t>(value) << 20;
}

// The value of the last of Options among Args, when one has a value after it.
std::optional<std::string> QtOption(const std::vector<std::string>& Args,
                                    const std::string_view (&Options)[2]) {
  std::optional<std::string> value;
  for (std::size_t i = 0; i + 1 < Args.size(); ++i)
    if (Args[i] == Options[0] || Args[i] == Options[1]) value = Args[i + 1];
  return value;
}

bool Named(const char* Variable) {
  const char* value = std::getenv(Variable);
  return value && *value;
}

// Whether the X display Name opens; true when the X library cannot be loaded to tell.
bool XDisplayOpens(const std::string& Name) {
  void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (!x11) return true;
  using TOpen = void* (*)(const char*);
  using TClose = int (*)(void*);
  const auto open = reinterpret_cast<TOpen>(::dlsym(x11, "XOpenDisplay"));
  const auto close = reinterpret_cast<TClose>(::dlsym(x11, "XCloseDisplay"));
  bool opens = true;
  if (open && close) {
    void* display = open(Name.c_str());
    opens = display != nullptr;
    if (display) close(display);
  }
  ::dlclose(x11);
  return opens;
}

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

// The heartbeat is a single-shot timer armed anew at every tick, so each lateness is how long
// the event loop was busy past the 10 ms, not a period a repeating timer made up for.
class THeartbeat : public QObject {
 public:
  THeartbeat(const QString& Path, QObject* Parent) : QObject(Parent), FPath(Path) {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { Write(); });
    Arm();
  }

 private:
  static constexpr int kPeriodMs = 10;

  void Arm() {
    FClock.start();
    FTimer.start(kPeriodMs);
  }
  void Tick() {
    FLateUs.push_back(std::max<qint64>(0, FClock.nsecsElapsed() / 1000 - kPeriodMs * 1000));
    Arm();
  }
  void Write() {
    std::vector<qint64> late = FLateUs;
    std::sort(late.begin(), late.end());
    // The nearest rank: the smallest lateness that 99.9 % of the ticks do not exceed.
    const auto Ms = [&late](double Fraction) {
      if (late.empty()) return 0.0;
      const auto rank = static_cast<std::size_t>(std::ceil(Fraction * double(late.size())));
      return double(late[std::max<std::size_t>(rank, 1) - 1]) / 1000.0;
    };
    QFile file(FPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(QStringLiteral("ticks %1\np99.9_ms %2\nmax_ms %3\n")
                   .arg(late.size())
                   .arg(Ms(0.999), 0, 'f', 1)
                   .arg(Ms(1.0), 0, 'f', 1)
                   .toLatin1());
  }

  QString FPath;
  QTimer FTimer;
  QElapsedTimer FClock;
  std::vector<qint64> FLateUs;
};

TCommandLine ReadCommandLine(const std::vector<std::string>& Args) {
  TCommandLine line;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string_view arg = Args[i];
    if (arg == "-h" || arg == "--help") return Ending(kExitDone, kHelp);
    if (arg == "--version") return Ending(kExitDone, kVersion);
    std::optional<std::string_view> value;
    if (arg == kLogMemoryOption) {
      if (i + 1 == Args.size()) return Ending(kExitFailed, kNoLogMemory);
      value = Args[++i];
    } else if (arg.starts_with(kLogMemoryOption) && arg[kLogMemoryOption.size()] == '=') {
      value = arg.substr(kLogMemoryOption.size() + 1);
    } else {
      continue;
    }
    const std::optional<std::size_t> bytes = Megabytes(*value);
    if (!bytes) return Ending(kExitFailed, kNoLogMemory);
    line.LogMemory = *bytes;
  }
  return line;
}

bool DisplayFound(const std::vector<std::string>& Args) {
  if (Named("QT_QPA_PLATFORM") || QtOption(Args, kPlatformOptions)) return true;
  if (Named("WAYLAND_DISPLAY")) return true;
  std::optional<std::string> display = QtOption(Args, kDisplayOptions);
  if (!display && Named("DISPLAY")) display = std::getenv("DISPLAY");
  return display && !display->empty() && XDisplayOpens(*display);
}

TCommandLine NoDisplay() {
  return Ending(kExitFailed, kNoDisplay);
}

int Finish(const TCommandLine& Line) {
  const int status = Line.ExitStatus.value_or(kExitDone);
  std::FILE* stream = status == kExitDone ? stdout : stderr;
  std::fwrite(Line.Text.data(), 1, Line.Text.size(), stream);
  if (std::fflush(stream) != 0 && status == kExitDone) return kExitFailed;
  return status;
}

void QuitOnTerminationSignals() {
  if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier =
      new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char drain[16];
    while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

TTarvexApp::TTarvexApp(const QString& ProgramFile)
    : FDdeMgr(std::make_unique<TDdeMgr>(ProgramFile)) {
  QCoreApplication::setApplicationName(kApplicationTitle);
  FfrmUtama = std::make_unique<TfrmUtama>(*FDdeMgr);
  FdlgOption = std::make_unique<TdlgOption>(*FfrmUtama);
  FfrmAbout = std::make_unique<TfrmAbout>();
  FfrmUtama->SetOptionDialog(FdlgOption.get());
  FdlgOption->SetAboutBox(FfrmAbout.get());
  // A topic named after a window's caption is accepted but reaches nothing.
  FDdeMgr->SetCaptionTopics([this] {
    return QStringList{FfrmUtama->windowTitle(), FdlgOption->windowTitle(),
                       FfrmAbout->windowTitle()};
  });
}

TTarvexApp::~TTarvexApp() {
  FDdeMgr->SetCaptionTopics({});
  FdlgOption->SetAboutBox(nullptr);
  FfrmUtama->SetOptionDialog(nullptr);
  FfrmAbout.reset();
  FdlgOption.reset();
  FfrmUtama.reset();
  FDdeMgr.reset();
}

void LogHeartbeatIfAsked() {
  const QString path = qEnvironmentVariable("TARVEX_HEARTBEAT_LOG");
  if (!path.isEmpty()) new THeartbeat(path, QCoreApplication::instance());
}

void TTarvexApp::Show() {
  FfrmUtama->show();
}
