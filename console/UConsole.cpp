// The console sits between the conversation service and the trace capture. Pokes into
// isoChannel arrive as the item's change signal, delivered directly inside the poke, so a line
// is processed completely, record included, before the client's poke is acknowledged. Requests
// go back to the client only by setting item values: "Send" on txtCRTCmd for every fetch, a
// single blank on GoExit to stop.
//
// The client status counts open conversations rather than following the last open or close
// event, which would read "Off" while a second client is still connected. The count is kept
// from dropping below zero, so that one close too many could not make every later client
// read "Off".
//
// Execute commands are matched byte for byte, as item names are: a command in other capitals
// or with blanks around it is not one of ours and does nothing.
//
// The service tries to take a lost name back at a growing interval and reports every failed
// attempt; a log that took each one would fill with the same line for as long as the cause
// lasts, so the console tells the first of a run and then its end.

#include "console/UConsole.h"

#include <QByteArrayView>
#include <algorithm>
#include <iterator>
#include <utility>

#include "console/UServiceNames.h"

namespace {

struct TExecuteCommand {
  const char* Command;
  void (TConsole::*Action)();
};

constexpr TExecuteCommand kExecuteCommands[] = {
    {ServiceNames::kExecuteClearHistory, &TConsole::ClearHistory},
    {ServiceNames::kExecuteClearAll, &TConsole::ClearAll},
    {ServiceNames::kExecuteStop, &TConsole::Stop},
};

}  // namespace

TConsole::TConsole(TDdeMgr& Mgr, TClock Clock, QObject* Parent)
    : QObject(Parent),
      FMgr(Mgr),
      FData(Mgr, QLatin1String(ServiceNames::kTopic)),
      FtxtCRTCmd(FData, QLatin1String(ServiceNames::kItemCommand)),
      FisoChannel(FData, QLatin1String(ServiceNames::kItemChannel)),
      FGoExit(FData, QLatin1String(ServiceNames::kItemExit)),
      FCapture(
          FSinks, [this](int Count, bool Connected) { emit StatusChanged(Count, Connected); },
          std::move(Clock)) {
  FtxtCRTCmd.SetLines({QByteArray()});
  FisoChannel.SetLines({QByteArray()});
  connect(&FData, &TDdeServerConv::OnOpen, this, &TConsole::DataOpen);
  connect(&FData, &TDdeServerConv::OnClose, this, &TConsole::DataClose);
  connect(&FisoChannel, &TDdeServerItem::OnChange, this, &TConsole::isoChannelChange);
  connect(&FData, &TDdeServerConv::OnExecuteMacro, this, &TConsole::DataExecuteMacro);
  connect(&FMgr, &TDdeMgr::LastError, this, &TConsole::ServiceFailed);
  connect(&FMgr, &TDdeMgr::NameRestored, this, &TConsole::ServiceRestored);
}

TConsole::~TConsole() {
  // Nothing the service does while the members go may reach a console that is half gone.
  FData.disconnect(this);
  FisoChannel.disconnect(this);
  FMgr.disconnect(this);
}

void TConsole::AddSink(TLogSink& Sink) {
  FSinks.Add(Sink);
}

void TConsole::RemoveSink(TLogSink& Sink) {
  FSinks.Remove(Sink);
}

bool TConsole::Register(const QString& Service) {
  // A new name starts afresh: its failure is told even after an untold end of an earlier run.
  FServiceFailing = false;
  if (FMgr.SetAppName(Service)) return true;
  // The service's LastError has normally told it already.
  ServiceFailed(FMgr.Error());
  return false;
}

QString TConsole::Error() const {
  return FMgr.Error();
}

void TConsole::Fetch() {
  FtxtCRTCmd.SetText(QByteArray(ServiceNames::kFetchRequest));
}

void TConsole::Stop() {
  FGoExit.SetText(QByteArray(ServiceNames::kStopRequest));
}

void TConsole::ClearHistory() {
  FCapture.ClearHistory();
  EmitStatus();
}

void TConsole::ClearAll() {
  FCapture.ClearHistory();
  FSinks.Write(TLogClearedEvent{});
  EmitStatus();
}

void TConsole::DataOpen() {
  FSinks.Write(TChannelOpenEvent{});
  ++FOpenConversations;
  FCapture.SetConnected(Connected());
  EmitStatus();
}

void TConsole::DataClose() {
  FSinks.Write(TChannelClosedEvent{});
  if (FOpenConversations > 0) --FOpenConversations;
  FCapture.SetConnected(Connected());
  EmitStatus();
}

void TConsole::isoChannelChange() {
  const QByteArray line = FisoChannel.Text();
  FCapture.isoChannelChange(std::string_view(line.constData(), static_cast<size_t>(line.size())));
}

void TConsole::DataExecuteMacro(const QByteArray& Command) {
  if (!FCarryOutCommands) return;
  const auto* found =
      std::find_if(std::begin(kExecuteCommands), std::end(kExecuteCommands),
                   [&](const TExecuteCommand& c) { return Command == QByteArrayView(c.Command); });
  if (found != std::end(kExecuteCommands)) (this->*found->Action)();
}

void TConsole::ServiceFailed(const QString& Message) {
  if (FServiceFailing) return;
  FServiceFailing = true;
  FSinks.Write(TServiceErrorEvent{Message.toStdString()});
}

void TConsole::ServiceRestored() {
  if (!FServiceFailing) return;
  FServiceFailing = false;
  FSinks.Write(TServiceRegisteredEvent{});
}

void TConsole::EmitStatus() {
  emit StatusChanged(FCapture.HistoryCount(), Connected());
}
