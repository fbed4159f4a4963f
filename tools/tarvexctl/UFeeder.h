#pragma once
// The feeding loop of tarvexctl feed: the lines of a trace poked into isoChannel over an open
// conversation that holds hot links on txtCRTCmd and GoExit.
//
// Lines are poked as soon as they have been read, whatever the trace is: a file is read ahead
// up to a few thousand lines, a pipe, FIFO or terminal is read when it has something, without
// waiting for more. Up to Window pokes are in flight; answers come back in order.
//
// Run ends, with its exit status:
// - kExitDone when the last line is acknowledged (without Follow), or on the stop request;
// - kExitRejected when the service did not process a line ("tarvexctl: line N: not
//   processed: REASON"), kExitFailed when the conversation is lost or the trace cannot be
//   read (the reason said on standard error);
// - kExitFailed when the oldest unanswered poke has waited AnswerWaitS seconds, said as
//   "tarvexctl: no answer from the service for N s" (waiting for "Send" does not count);
// - on one of the app's stop signals: kExitDone with Follow (its normal end), otherwise
//   "tarvexctl: feed stopped after N of M lines" (N acknowledged, M read; "of M" left out
//   while the end of the trace has not been read) and 128 + the signal's number.

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <memory>

#include "capture/UCapture.h"
#include "platform/dde/DdeClient.h"
#include "tools/tarvexctl/ServiceKit.h"
#include "tools/tarvexctl/UInputFile.h"

struct TFeedSettings {
  bool OnSend = false;  // poke only after a "Send" on txtCRTCmd, then all lines not yet sent
  bool Follow = false;  // at the end of the trace, wait for more until the stop request
  int Window = 64;      // pokes in flight at most
  int AnswerWaitS = 5;  // how long the oldest unanswered poke may wait
};

class TFeeder : public QObject {
 public:
  // App, Conv and Trace must outlive the feeder. Trace should be opened NoWait.
  TFeeder(TCommandApp& App, TDdeClientConv& Conv, const TFeedSettings& Settings, TInputFile& Trace);

  // Runs until done; the exit status. Call once.
  int Run();

 private:
  void Notified(const QString& Item, const QByteArray& Data);
  void Answered(quint64, const TDdeAnswer& Answer);
  // Reads what the trace has now: a file up to the read-ahead, anything else once.
  bool Fill();
  // One read; false after a failure was reported.
  bool ReadOnce();
  void Pump();
  void WatchAnswers();
  void NoAnswer();
  void ShowProgress(bool Force);
  void Finish(int Status);
  int Stopped(int Signal);

  TCommandApp& FApp;
  TDdeClientConv& FConv;
  TFeedSettings FSettings;
  TInputFile& FTrace;
  bool FRegularFile = false;
  std::unique_ptr<QSocketNotifier> FReadable;  // for a trace that is not a regular file
  TTraceLineSplitter FSplitter;
  std::deque<QByteArray> FQueue;
  off_t FPosition = 0;
  bool FEof = false;
  bool FReleased = false;  // a "Send" came and its lines are not all poked yet
  bool FSendSeen = false;
  std::deque<qint64> FPostedAt;  // when each poke in flight went out, oldest first
  unsigned long long FLinesRead = 0;
  unsigned long long FAcked = 0;
  bool FDone = false;
  int FStatus = 0;
  bool FProgress = false;
  QElapsedTimer FClock;
  qint64 FShownAt;
  QTimer FFollowTimer;
  QTimer FAnswerTimer;
};
