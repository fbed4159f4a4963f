// The loop is driven by three things only: the trace having something to read (a socket
// notifier, or for a regular file simply the loop coming round, as a file never blocks), an
// answer arriving, and the timers. Nothing in it blocks, so a signal or the stop request is
// seen at once whatever the trace is doing; a FIFO is opened without waiting for its writer
// for the same reason.
//
// A file is read ahead up to kQueuedLines lines so that the pokes keep the service busy; a
// pipe is read once each time it has something, so a line that arrives alone is poked alone
// and at once. Either way the queue is bounded, and memory stays flat for any trace.
//
// The answer watch keeps the time each poke in flight went out: answers come in order, so
// the oldest is always the front, and one single-shot timer armed for its deadline suffices.

#include "tools/tarvexctl/UFeeder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

constexpr char kChannelItem[] = "isoChannel";
constexpr char kCommandItem[] = "txtCRTCmd";
constexpr char kStopItem[] = "GoExit";
constexpr char kSend[] = "Send";

constexpr size_t kReadBlock = 64 * 1024;
constexpr size_t kQueuedLines = 4096;  // lines read ahead of the pokes
constexpr int kFollowPollMs = 100;
constexpr int kProgressMs = 200;

}  // namespace

TFeeder::TFeeder(TCommandApp& App, TDdeClientConv& Conv, const TFeedSettings& Settings,
                 TInputFile& Trace)
    : FApp(App),
      FConv(Conv),
      FSettings(Settings),
      FTrace(Trace),
      FSplitter([this](std::string_view Line) {
        FQueue.emplace_back(Line.data(), static_cast<qsizetype>(Line.size()));
        ++FLinesRead;
      }),
      FShownAt(-kProgressMs) {
  struct stat st {};
  FRegularFile = ::fstat(FTrace.Fd(), &st) == 0 && S_ISREG(st.st_mode);
  if (!FRegularFile) {
    FReadable = std::make_unique<QSocketNotifier>(FTrace.Fd(), QSocketNotifier::Read);
    connect(FReadable.get(), &QSocketNotifier::activated, this, [this] {
      if (ReadOnce()) Pump();
    });
  }
  FProgress = isatty(STDERR_FILENO) == 1;
  connect(&FConv, &TDdeClientConv::Answered, this, &TFeeder::Answered);
  connect(&FConv, &TDdeClientConv::Notified, this, &TFeeder::Notified);
  connect(&FConv, &TDdeClientConv::Closed, this, [this](const QString& Why) {
    Complain(Why.toStdString());
    Finish(kExitFailed);
  });
  FFollowTimer.setInterval(kFollowPollMs);
  connect(&FFollowTimer, &QTimer::timeout, this, [this] {
    // At the end of a followed trace: look again for appended lines; a regular file that
    // became shorter was truncated and is read again from its start.
    struct stat now {};
    if (FRegularFile && ::fstat(FTrace.Fd(), &now) == 0 && now.st_size < FPosition) {
      ::lseek(FTrace.Fd(), 0, SEEK_SET);
      FPosition = 0;
    }
    FEof = false;
    if (FRegularFile || ReadOnce()) Pump();
  });
  FAnswerTimer.setSingleShot(true);
  connect(&FAnswerTimer, &QTimer::timeout, this, &TFeeder::NoAnswer);
  FClock.start();
}

int TFeeder::Run() {
  Pump();
  if (!FDone && FApp.StopSignal() == 0) QCoreApplication::exec();
  if (FProgress) std::fprintf(stderr, "\rtarvexctl: %llu lines fed\n", FAcked);
  if (!FDone) return Stopped(FApp.StopSignal());
  return FStatus;
}

int TFeeder::Stopped(int Signal) {
  FDone = true;
  if (FSettings.Follow) return kExitDone;
  std::string said = "feed stopped after " + std::to_string(FAcked);
  // Every line is known once the end of the trace has been read.
  if (FEof) said += " of " + std::to_string(FLinesRead);
  Complain(said + " lines");
  return 128 + Signal;
}

void TFeeder::Notified(const QString& Item, const QByteArray& Data) {
  if (Item == QLatin1String(kStopItem)) return Finish(kExitDone);
  if (Item == QLatin1String(kCommandItem) && FSettings.OnSend &&
      Data.startsWith(QByteArray(kSend) + "\r\n")) {
    FReleased = FSendSeen = true;
    Pump();
  }
}

void TFeeder::Answered(quint64, const TDdeAnswer& Answer) {
  if (!FPostedAt.empty()) FPostedAt.pop_front();
  if (!Answer.Ok()) {
    if (FDone) return;
    Complain("line " + std::to_string(FAcked + 1) + ": " +
             (Answer.Kind == TDdeAnswer::NotProcessed
                  ? "not processed: " + Answer.Reason.toStdString()
                  : Answer.Reason.toStdString()));
    return Finish(Answer.Kind == TDdeAnswer::NotProcessed ? kExitRejected : kExitFailed);
  }
  ++FAcked;
  Pump();
}

bool TFeeder::ReadOnce() {
  char block[kReadBlock];
  const ssize_t got = FTrace.Read(block, sizeof block);
  if (got == TInputFile::kNothingYet) return true;
  if (got < 0) {
    Finish(kExitFailed);
    return false;
  }
  if (got == 0) {
    FEof = true;
    // A writer may still be finishing the last line of a followed file.
    if (!FSettings.Follow) FSplitter.Finish();
    return true;
  }
  FPosition += got;
  FSplitter.Feed(std::string_view(block, static_cast<size_t>(got)));
  return true;
}

bool TFeeder::Fill() {
  if (!FRegularFile) return true;
  while (!FEof && FQueue.size() < kQueuedLines)
    if (!ReadOnce()) return false;
  return true;
}

void TFeeder::Pump() {
  if (FDone) return;
  if (!Fill()) return;
  const bool mayPoke = !FSettings.OnSend || FReleased;
  while (mayPoke && !FQueue.empty() && static_cast<int>(FPostedAt.size()) < FSettings.Window) {
    if (!FConv.PostPoke(QString::fromLatin1(kChannelItem), FQueue.front())) {
      Complain(FConv.Error().toStdString());
      return Finish(kExitFailed);
    }
    FQueue.pop_front();
    FPostedAt.push_back(FClock.elapsed());
    if (FQueue.empty() && !Fill()) return;
  }
  if (FReadable) FReadable->setEnabled(!FEof && FQueue.size() < kQueuedLines);
  WatchAnswers();
  if (FSettings.OnSend && FQueue.empty() && FEof) FReleased = false;
  ShowProgress(false);
  // With --on-send nothing is done before the first "Send" has been answered.
  if (FQueue.empty() && FEof && FPostedAt.empty() && !FSettings.Follow &&
      (!FSettings.OnSend || FSendSeen))
    return Finish(kExitDone);
  if (FSettings.Follow && FEof && !FFollowTimer.isActive()) FFollowTimer.start();
  if (!FEof) FFollowTimer.stop();
}

void TFeeder::WatchAnswers() {
  if (FPostedAt.empty()) {
    FAnswerTimer.stop();
    return;
  }
  const qint64 due = FPostedAt.front() + qint64{FSettings.AnswerWaitS} * 1000;
  FAnswerTimer.start(static_cast<int>(std::max<qint64>(0, due - FClock.elapsed())));
}

void TFeeder::NoAnswer() {
  // The timer may have been armed for a poke that has since been answered.
  if (FDone || FPostedAt.empty()) return;
  if (FClock.elapsed() - FPostedAt.front() < qint64{FSettings.AnswerWaitS} * 1000)
    return WatchAnswers();
  Complain("no answer from the service for " + std::to_string(FSettings.AnswerWaitS) + " s");
  Finish(kExitFailed);
}

void TFeeder::ShowProgress(bool Force) {
  if (!FProgress || (!Force && FClock.elapsed() - FShownAt < kProgressMs)) return;
  FShownAt = FClock.elapsed();
  std::fprintf(stderr, "\rtarvexctl: %llu lines fed", FAcked);
}

void TFeeder::Finish(int Status) {
  if (FDone) return;
  FDone = true;
  FStatus = Status;
  FFollowTimer.stop();
  FAnswerTimer.stop();
  if (FReadable) FReadable->setEnabled(false);
  QCoreApplication::exit(Status);
}
