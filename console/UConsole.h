#pragma once
// The console: the conversation "Data" with its items isoChannel, txtCRTCmd and GoExit, the
// trace capture fed by every line poked into isoChannel, the count of open conversations and
// the commands back to the client. The window and tarvexctl serve are two faces of it: each
// adds its sinks for the log events and follows the status signal. Qt Core and the service,
// no widgets.
//
// Everything runs on the thread of the event loop. The service delivers its signals directly,
// so a poked line is processed completely, its record handed to every sink, before the poke
// is acknowledged.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "capture/UCapture.h"
#include "capture/ULogEvent.h"
#include "platform/DateTime.h"
#include "platform/dde/DdeServer.h"

class TConsole : public QObject {
  Q_OBJECT
 public:
  // Makes the topic and its items on Mgr, which must outlive the console; txtCRTCmd and
  // isoChannel hold one empty line, GoExit none. No name is registered until Register. Clock
  // stands in for the current time where a begin line does not compose one.
  explicit TConsole(TDdeMgr& Mgr, TClock Clock = Now, QObject* Parent = nullptr);
  // Open conversations end with the topic, without a close event.
  ~TConsole() override;
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  // The log events go to every sink added, in the order added. A sink is not owned and must
  // stay until removed or until the console is gone. Sinks must not throw: they run inside
  // the service's handlers.
  void AddSink(TLogSink& Sink);
  void RemoveSink(TLogSink& Sink);

  // Withdraws the name registered before and registers Service. On failure the sinks get a
  // TServiceErrorEvent with the reason, which Error() also gives, and no name is registered.
  //
  // A registered name that is lost later (its socket file removed, another server on its
  // path) is taken back by the service, which may fail several times before it succeeds: the
  // sinks get a TServiceErrorEvent for the first failure of such a run only, and a
  // TServiceRegisteredEvent once the name is registered again.
  bool Register(const QString& Service);
  QString Error() const;

  // Whether the execute commands [ClearHistory], [ClearAll] and [Stop] (UServiceNames.h) are
  // carried out as ClearHistory, ClearAll and Stop. Off by default: every execute command is
  // acknowledged and does nothing, which is what the window wants, whose commands come from
  // its options dialog. Any other command does nothing either way.
  void SetCarryOutCommands(bool On) { FCarryOutCommands = On; }
  bool CarryOutCommands() const { return FCarryOutCommands; }

  TDdeServerConv& Data() { return FData; }
  TDdeServerItem& txtCRTCmd() { return FtxtCRTCmd; }
  TDdeServerItem& isoChannel() { return FisoChannel; }
  TDdeServerItem& GoExit() { return FGoExit; }

  // The history (its count is the status's record count) and the capture state.
  const TTraceCapture& Capture() const { return FCapture; }
  int HistoryCount() const { return FCapture.HistoryCount(); }
  // Conversations on the topic now open; never below 0.
  int OpenConversations() const { return FOpenConversations; }
  bool Connected() const { return FOpenConversations > 0; }

  // The request for data: txtCRTCmd := "Send", every link on it notified.
  void Fetch();
  // The stop request: GoExit := one blank, every link on it notified. The console goes on.
  void Stop();
  // Empties the history; a message whose lines are still arriving is kept.
  void ClearHistory();
  // Empties the history, then tells the sinks the log is cleared (TLogClearedEvent).
  void ClearAll();

 signals:
  // The status changed or may have: after every poked line, every conversation opened or
  // closed, and every clear. Count is the number of history entries.
  void StatusChanged(int Count, bool Connected);

 private:
  void DataOpen();
  void DataClose();
  void isoChannelChange();
  void DataExecuteMacro(const QByteArray& Command);
  void EmitStatus();
  void ServiceFailed(const QString& Message);
  void ServiceRestored();

  TDdeMgr& FMgr;
  // The topic before its items: items go first.
  TDdeServerConv FData;
  TDdeServerItem FtxtCRTCmd;
  TDdeServerItem FisoChannel;
  TDdeServerItem FGoExit;
  TLogFanOut FSinks;
  TTraceCapture FCapture;
  int FOpenConversations = 0;
  bool FCarryOutCommands = false;
  // A service failure has been told and no recovery since.
  bool FServiceFailing = false;
};
