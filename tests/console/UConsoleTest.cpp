// The console on a real service in a socket directory of its own, its clients TDdeClientConv
// in this process (their blocking calls run the event loop the service needs). The sinks
// record the events as short texts, so that a test reads as the log it expects.

#include "console/UConsole.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "capture/URecordText.h"
#include "formats/UAFormatISO8583.h"
#include "platform/dde/DdeClient.h"
#include "tests/platform/dde/ServiceTestKit.h"

namespace {

// One event as a line of the expected log: "open", "closed", "cleared", "error: TEXT",
// "registered", or "record SOURCE>DESTINATION TYPE" ("record SOURCE>DESTINATION rejected:
// ERROR").
std::string Describe(const TLogEvent& Event) {
  return std::visit(
      [](const auto& E) -> std::string {
        using TEvent = std::decay_t<decltype(E)>;
        if constexpr (std::is_same_v<TEvent, TRecordEvent>) {
          const std::string route = "record " + E.Source + ">" + E.Destination + " ";
          return route + (E.Rejected() ? "rejected: " + E.Error : E.Message->MessageType());
        } else if constexpr (std::is_same_v<TEvent, TChannelOpenEvent>) {
          return "open";
        } else if constexpr (std::is_same_v<TEvent, TChannelClosedEvent>) {
          return "closed";
        } else if constexpr (std::is_same_v<TEvent, TLogClearedEvent>) {
          return "cleared";
        } else if constexpr (std::is_same_v<TEvent, TServiceRegisteredEvent>) {
          return "registered";
        } else {
          return "error: " + E.Text;
        }
      },
      Event);
}

struct TRecordingSink : TLogSink {
  void Write(const TLogEvent& Event) override { Seen.push_back(Describe(Event)); }
  std::vector<std::string> Seen;
};

template <typename F>
bool WaitUntil(F Done, int TimeoutMs = 3000) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

const QList<QByteArray> kMessage{
    "<Begin>               10/06/15 08:00:00.10",
    "SOUR : SWITCH",
    "DEST : HOST",
    "DATA : 0800822000000000000004000000000000000615080000000001001",
    "<End>",
};

const QByteArray kSend("Send\r\n\0", 7);
const QByteArray kStop(" \r\n\0", 4);

class Console : public ::testing::Test {
 protected:
  Console() : Mgr(QString()), Subject(Mgr) {
    Subject.AddSink(Log);
    EXPECT_TRUE(Subject.Register("Tarvex")) << Subject.Error().toStdString();
  }

  // A client with an open conversation on the console's topic, holding hot links on Items.
  std::unique_ptr<TDdeClientConv> Client(const QStringList& HotItems = {}) {
    auto client = std::make_unique<TDdeClientConv>();
    EXPECT_TRUE(client->Connect("Tarvex", "Data")) << client->Error().toStdString();
    for (const QString& item : HotItems)
      EXPECT_TRUE(client->StartAdvise(item, TDdeLinkMode::Hot).Ok());
    return client;
  }
  static void Feed(TDdeClientConv& Client, const QList<QByteArray>& Lines) {
    for (const QByteArray& line : Lines) {
      const TDdeAnswer answer = Client.Poke("isoChannel", line);
      EXPECT_TRUE(answer.Ok()) << answer.Reason.toStdString();
    }
  }
  static QList<QByteArray> Notified(const QSignalSpy& Spy, const QString& Item) {
    QList<QByteArray> data;
    for (const QList<QVariant>& args : Spy)
      if (args.at(0).toString() == Item) data << args.at(1).toByteArray();
    return data;
  }

  TTempRuntimeDir Dir;
  TRecordingSink Log;
  TDdeMgr Mgr;
  TConsole Subject;
};

TEST_F(Console, StartsWithItsItemsAndNothingLogged) {
  EXPECT_EQ(Subject.Data().Topic(), "Data");
  EXPECT_EQ(Subject.txtCRTCmd().Name(), "txtCRTCmd");
  EXPECT_EQ(Subject.isoChannel().Name(), "isoChannel");
  EXPECT_EQ(Subject.GoExit().Name(), "GoExit");
  EXPECT_EQ(Subject.txtCRTCmd().Lines(), QList<QByteArray>{QByteArray()});
  EXPECT_EQ(Subject.isoChannel().Lines(), QList<QByteArray>{QByteArray()});
  EXPECT_TRUE(Subject.GoExit().Lines().isEmpty());
  EXPECT_EQ(Subject.HistoryCount(), 0);
  EXPECT_FALSE(Subject.Connected());
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("tarvex")));
  EXPECT_TRUE(Log.Seen.empty());
}

// Connected while any conversation is open, not just after the last event.
TEST_F(Console, StatusCountsOpenConversations) {
  QSignalSpy status(&Subject, &TConsole::StatusChanged);
  auto first = Client();
  auto second = Client();
  EXPECT_EQ(Subject.OpenConversations(), 2);
  first->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return Subject.OpenConversations() == 1; }));
  EXPECT_TRUE(Subject.Connected());
  second->Abort();
  ASSERT_TRUE(WaitUntil([&] { return !Subject.Connected(); }));
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"open", "open", "closed", "closed"}));

  QList<bool> connected;
  for (const QList<QVariant>& args : status) {
    EXPECT_EQ(args.at(0).toInt(), 0);
    connected << args.at(1).toBool();
  }
  EXPECT_EQ(connected, (QList<bool>{true, true, true, false}));
}

// One close too many (the service never sends one, but the count must not depend on it)
// leaves the count at 0, so the next client still reads as connected.
TEST_F(Console, CountNeverDropsBelowZero) {
  emit Subject.Data().OnClose();
  EXPECT_EQ(Subject.OpenConversations(), 0);
  EXPECT_FALSE(Subject.Connected());
  auto client = Client();
  EXPECT_EQ(Subject.OpenConversations(), 1);
  EXPECT_TRUE(Subject.Connected());
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"closed", "open"}));
}

// Every sink gets every event, in the order the sinks were added; the status follows each
// poked line with the history count.
TEST_F(Console, PokedLinesReachTheCaptureAndEverySink) {
  TRecordingSink second;
  Subject.AddSink(second);
  QSignalSpy status(&Subject, &TConsole::StatusChanged);
  auto client = Client();
  Feed(*client, kMessage);
  Feed(*client, kMessage);  // the same timestamp: dropped
  Feed(*client, {"<Begin>               10/06/15 08:00:00.20", "SOUR : A", "DEST : B",
                 "DATA : 0800ZZ", "<End>"});
  const std::vector<std::string> expected{"open", "record SWITCH>HOST 0800",
                                          "record A>B rejected: Invalid Bitmap Data"};
  EXPECT_EQ(Log.Seen, expected);
  EXPECT_EQ(second.Seen, expected);
  EXPECT_EQ(Subject.HistoryCount(), 2);
  // One for the open, then one per line: 15 lines.
  ASSERT_EQ(status.count(), 16);
  // The open's comes first, then the first message's five lines: the end line records it.
  EXPECT_EQ(status.at(4).at(0).toInt(), 0);
  EXPECT_EQ(status.at(5).at(0).toInt(), 1);
  EXPECT_EQ(status.last().at(0).toInt(), 2);
  EXPECT_TRUE(status.last().at(1).toBool());

  Subject.RemoveSink(second);
  client->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return !Subject.Connected(); }));
  EXPECT_EQ(Log.Seen.back(), "closed");
  EXPECT_EQ(second.Seen.size(), 3u);
}

TEST_F(Console, FetchAndStopNotifyTheLinksEachTime) {
  auto client = Client({"txtCRTCmd", "GoExit"});
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
  Subject.Fetch();
  Subject.Fetch();
  Subject.Stop();
  Subject.Stop();
  ASSERT_TRUE(WaitUntil([&] { return notified.count() == 4; }));
  EXPECT_EQ(Notified(notified, "txtCRTCmd"), (QList<QByteArray>{kSend, kSend}));
  EXPECT_EQ(Notified(notified, "GoExit"), (QList<QByteArray>{kStop, kStop}));
  EXPECT_EQ(client->Request("GoExit").Bytes, kStop);
  EXPECT_TRUE(client->IsOpen());
  EXPECT_EQ(Log.Seen, std::vector<std::string>{"open"});
}

// Both clear the history and keep a message whose lines are still arriving; only ClearAll
// tells the sinks, after the history is empty.
TEST_F(Console, ClearHistoryAndClearAll) {
  auto client = Client();
  Feed(*client, kMessage);
  Feed(*client, kMessage.mid(0, 4));

  QSignalSpy status(&Subject, &TConsole::StatusChanged);
  Subject.ClearHistory();
  EXPECT_EQ(Subject.HistoryCount(), 0);
  EXPECT_EQ(Subject.Capture().CaptureState(), 3);
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status.at(0).at(0).toInt(), 0);
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"open", "record SWITCH>HOST 0800"}));

  Feed(*client, {"<End>"});  // the message in progress, logged again now the history is empty
  EXPECT_EQ(Subject.HistoryCount(), 1);

  struct TCountAtClear : TLogSink {
    explicit TCountAtClear(TConsole& C) : Console(C) {}
    void Write(const TLogEvent& Event) override {
      if (std::holds_alternative<TLogClearedEvent>(Event)) Count = Console.HistoryCount();
    }
    TConsole& Console;
    int Count = -1;
  } countAtClear(Subject);
  Subject.AddSink(countAtClear);
  Subject.ClearAll();
  EXPECT_EQ(countAtClear.Count, 0);
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"open", "record SWITCH>HOST 0800",
                                                "record SWITCH>HOST 0800", "cleared"}));
  EXPECT_EQ(status.last().at(0).toInt(), 0);
  Subject.RemoveSink(countAtClear);
}

TEST_F(Console, ANameTakenIsAServiceErrorEvent) {
  TDdeMgr otherMgr{QString()};
  TConsole other(otherMgr);
  TRecordingSink otherLog;
  other.AddSink(otherLog);
  EXPECT_FALSE(other.Register("TARVEX"));
  const std::string expected = "service name 'TARVEX' is already registered by a running server (" +
                               Dir.Socket("tarvex") + ")";
  EXPECT_EQ(other.Error().toStdString(), expected);
  EXPECT_EQ(otherLog.Seen, std::vector<std::string>{"error: " + expected});
  EXPECT_TRUE(Log.Seen.empty());

  EXPECT_TRUE(other.Register("Second"));
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("second")));
  EXPECT_EQ(otherLog.Seen.size(), 1u);
}

// The service reports every failed attempt to take a lost name back; the sinks hear of the
// first of each run and of its end.
TEST_F(Console, ALostNameIsToldOnceAndItsReturnOnce) {
  Mgr.SetNameWatch(10, 10, 40);
  int attempts = 0;
  QObject::connect(&Mgr, &TDdeMgr::LastError, [&] { ++attempts; });
  const std::string dir = Dir.Path() + "/tarvex";
  const std::string unsafe =
      "error: the socket directory " + dir + " is open to other users (mode 0777; it must be 0700)";

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    attempts = 0;
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_TRUE(std::filesystem::remove(Dir.Socket("tarvex")));
    ASSERT_TRUE(WaitUntil([&] { return attempts >= 3; }));
    EXPECT_FALSE(Mgr.Registered());
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    ASSERT_TRUE(WaitUntil([&] { return Mgr.Registered(); }));
  }
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{unsafe, "registered", unsafe, "registered"}));
}

// The records handed to a sink are the capture's: parsed, unmasked. The text sink added as a
// second face masks its copy.
TEST_F(Console, RecordsCarryTheParsedMessageUnmasked) {
  struct TKeepRecords : TLogSink {
    void Write(const TLogEvent& Event) override {
      if (const auto* r = std::get_if<TRecordEvent>(&Event)) Records.push_back(*r);
    }
    std::vector<TRecordEvent> Records;
  } keep;
  std::string text;
  TTextSink textSink([&](const std::string& Text) { text += Text + "\r\n"; });
  Subject.AddSink(keep);
  Subject.AddSink(textSink);
  auto client = Client();
  Feed(*client, {"<Begin>               10/06/15 08:00:00.10", "SOUR : SWITCH", "DEST : HOST",
                 "DATA : 08004000000000000000164111111111111111", "<End>"});
  ASSERT_EQ(keep.Records.size(), 1u);
  EXPECT_EQ(keep.Records[0].Message->GetBit(2), "4111111111111111");
  EXPECT_FALSE(keep.Records[0].ClockTime);
  EXPECT_EQ(text,
            "Tarvex Channel Open\r\n"
            "Timestamp   : 2010/06/15 08:00:00.10\r\n"
            "Source      : SWITCH\r\n"
            "Destination : HOST\r\n"
            "MessageType : 0800\r\n"
            "Bitmap      : 4000000000000000\r\n"
            "Bits[002] = [411111******1111]\r\n"
            "\r\n");
  Subject.RemoveSink(keep);
  Subject.RemoveSink(textSink);
}

// Off (the window): every execute command is acknowledged and changes nothing.
TEST_F(Console, ExecuteCommandsAreIgnoredUnlessCarriedOut) {
  EXPECT_FALSE(Subject.CarryOutCommands());
  auto client = Client({"GoExit"});
  Feed(*client, kMessage);
  QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
  for (const QByteArray command : {"[ClearHistory]", "[ClearAll]", "[Stop]"})
    EXPECT_EQ(client->Execute(command).Kind, TDdeAnswer::Ack) << command.constData();
  EXPECT_EQ(Subject.HistoryCount(), 1);
  EXPECT_EQ(Log.Seen, (std::vector<std::string>{"open", "record SWITCH>HOST 0800"}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(notified.isEmpty());
  EXPECT_TRUE(Subject.GoExit().Lines().isEmpty());
}

struct ExecuteCase {
  const char* Command;
  int HistoryAfter;
  std::vector<std::string> Logged;  // after "open" and the record
  QList<QByteArray> GoExit;         // what the link on GoExit received
};

// On (serve): the three commands, matched byte for byte; anything else does nothing. Each
// row starts with one message recorded.
TEST_F(Console, CarriedOutExecuteCommands) {
  Subject.SetCarryOutCommands(true);
  const ExecuteCase cases[] = {
      {"[ClearHistory]", 0, {}, {}},   {"[ClearAll]", 0, {"cleared"}, {}},
      {"[Stop]", 1, {}, {kStop}},      {"[stop]", 1, {}, {}},
      {" [Stop]", 1, {}, {}},          {"[Stop] ", 1, {}, {}},
      {"[ClearAll][Stop]", 1, {}, {}}, {"", 1, {}, {}},
      {"[Open(\"x\")]", 1, {}, {}},
  };
  for (const ExecuteCase& c : cases) {
    SCOPED_TRACE(c.Command);
    Log.Seen.clear();
    Subject.ClearHistory();
    auto client = Client({"GoExit"});
    Feed(*client, kMessage);
    QSignalSpy notified(client.get(), &TDdeClientConv::Notified);
    EXPECT_EQ(client->Execute(c.Command).Kind, TDdeAnswer::Ack);
    EXPECT_EQ(Subject.HistoryCount(), c.HistoryAfter);
    std::vector<std::string> logged{"open", "record SWITCH>HOST 0800"};
    logged.insert(logged.end(), c.Logged.begin(), c.Logged.end());
    EXPECT_EQ(Log.Seen, logged);
    // A notification sent before the acknowledgement has arrived with it.
    EXPECT_EQ(Notified(notified, "GoExit"), c.GoExit);
    EXPECT_TRUE(client->IsOpen());
    client->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !Subject.Connected(); }));
  }
}

// Destroying the console ends its conversations: the client sees the end, the sinks get no
// close event from a console that is going.
TEST(ConsoleLifetime, DestroyedWithAnOpenConversation) {
  TTempRuntimeDir dir;
  TRecordingSink log;
  TDdeMgr mgr{QString()};
  auto console = std::make_unique<TConsole>(mgr);
  console->AddSink(log);
  ASSERT_TRUE(console->Register("Tarvex"));
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  QSignalSpy closed(&client, &TDdeClientConv::Closed);
  console.reset();
  EXPECT_TRUE(WaitUntil([&] { return closed.count() == 1; }));
  EXPECT_EQ(log.Seen, std::vector<std::string>{"open"});
}

}  // namespace
