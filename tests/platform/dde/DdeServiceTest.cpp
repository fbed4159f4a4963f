// The service in this process, its peers either TDdeClientConv, raw sockets speaking the wire
// protocol byte for byte, or forked children where crossing a process matters.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/dde/DdeClient.h"
#include "platform/dde/DdeProtocol.h"
#include "platform/dde/DdeServer.h"
#include "tests/platform/dde/ServiceTestKit.h"

namespace {

// Handed to the raw peers: the service runs in this same thread, so a peer that waited without
// turning the event loop would wait in vain for its answer.
void Pump() {
  QCoreApplication::processEvents();
}

// Runs the event loop until Done holds or TimeoutMs pass; Done's last value.
template <typename F>
bool WaitUntil(F Done, int TimeoutMs = 3000) {
  QElapsedTimer t;
  t.start();
  // Done is checked before the first turn of the loop, so a condition that holds already costs
  // nothing. With a Done that always returns false this is a plain wait during which the service
  // goes on working.
  while (!Done()) {
    if (t.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ::poll(nullptr, 0, 1);
  }
  return true;
}

int OpenDescriptors() {
  int n = 0;
  // The iterator holds a descriptor of its own while it counts, so the result is one too high; it
  // serves for comparing two counts, not as a figure by itself.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

const QByteArray kText = DdeWire::kFormatText;

// ---------------------------------------------------------------------------------------------
// Registration of service names

class DdeRegistration : public ::testing::Test {
 protected:
  TTempRuntimeDir Dir;
};

TEST_F(DdeRegistration, ProgramNameFirstThenRenamedAndWithdrawnAtExit) {
  // The program's path alone registers a name: the directory is dropped and the rest cut at its
  // first dot, so "Tarvex.Console.exe" gives "Tarvex".
  auto mgr = std::make_unique<TDdeMgr>("/opt/bin/Tarvex.Console.exe");
  EXPECT_EQ(mgr->AppName(), "Tarvex");
  EXPECT_TRUE(mgr->Registered()) << mgr->Error().toStdString();
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("tarvex")));
  struct stat st {};
  ASSERT_EQ(::stat((Dir.Path() + "/tarvex").c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits as well, so the mode has to be 0700 and nothing
  // else.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A name given outright keeps its dots, and the socket file has it in lower case; the old file
  // goes with the old name.
  EXPECT_TRUE(mgr->SetAppName("Other.Name"));
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("tarvex")));
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("other.name")));
  mgr.reset();
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("other.name")));
}

TEST_F(DdeRegistration, ASecondServerIsRefusedWhileTheFirstLives) {
  TDdeMgr first("");
  ASSERT_TRUE(first.SetAppName("Tarvex"));
  TDdeServerConv data(first, "Data");
  {
    TDdeMgr second("");
    QString reported;
    // Connected before the attempt, since the signal is sent during SetAppName; it has to carry
    // the same text that Error returns afterwards.
    QObject::connect(&second, &TDdeMgr::LastError, [&](const QString& m) { reported = m; });
    // Socket files are named in lower case, so TARVEX and Tarvex meet at one path; the message
    // quotes the name as given and the path as it is.
    EXPECT_FALSE(second.SetAppName("TARVEX"));
    const QString expected = QString(
                                 "service name 'TARVEX' is already registered by a running "
                                 "server (%1)")
                                 .arg(QString::fromStdString(Dir.Socket("tarvex")));
    EXPECT_EQ(second.Error(), expected);
    EXPECT_EQ(reported, expected);
    EXPECT_FALSE(second.Registered());
  }
  // The refused one neither took nor removed the first one's socket.
  TDdeClientConv client;
  // Tried after the second manager's destructor has run, which might have removed the socket as
  // well.
  EXPECT_TRUE(client.Connect("Tarvex", "Data")) << client.Error().toStdString();
}

TEST_F(DdeRegistration, ASocketLeftByADeadServerIsReplaced) {
  std::filesystem::create_directory(Dir.Path() + "/tarvex");
  std::filesystem::permissions(Dir.Path() + "/tarvex", std::filesystem::perms::owner_all);
  {
    // Bound and closed without unlinking: what a killed server leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Dir.Socket("tarvex").c_str());
    // Bind makes the file; with no listener behind it a connect is refused, which is how a dead
    // socket is told from a live one.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  TDdeMgr mgr("");
  EXPECT_TRUE(mgr.SetAppName("Tarvex")) << mgr.Error().toStdString();
  TDdeServerConv data(mgr, "Data");
  TDdeClientConv client;
  EXPECT_TRUE(client.Connect("Tarvex", "Data")) << client.Error().toStdString();
}

TEST_F(DdeRegistration, UnsafeDirectoriesAndFilesInTheWayAreRefused) {
  const std::string dir = Dir.Path() + "/tarvex";
  const QString qdir = QString::fromStdString(dir);
  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    QString Error;
  };
  // chmod follows mkdir because the umask takes bits away from the mode given to mkdir.
  const Case cases[] = {
      {"open to others",
       [&] {
         ::mkdir(dir.c_str(), 0755);
         ::chmod(dir.c_str(), 0755);
       },
       QString("the socket directory %1 is open to other users (mode 0755; it must be 0700)")
           .arg(qdir)},
      {"not a directory",
       [&] {
         std::FILE* f = std::fopen(dir.c_str(), "w");
         std::fclose(f);
       },
       QString("the socket directory %1 is not a directory").arg(qdir)},
      {"a plain file at the socket's place",
       [&] {
         ::mkdir(dir.c_str(), 0700);
         std::FILE* f = std::fopen((dir + "/tarvex").c_str(), "w");
         std::fclose(f);
       },
       QString("%1/tarvex exists and is not a socket").arg(qdir)},
  };
  for (const Case& c : cases) {
    // Removes a directory or a plain file alike and does not mind if neither is there, so the
    // cases leave nothing to one another.
    std::filesystem::remove_all(dir);
    c.Prepare();
    TDdeMgr mgr("");
    EXPECT_FALSE(mgr.SetAppName("Tarvex")) << c.Name;
    EXPECT_EQ(mgr.Error(), c.Error) << c.Name;
  }
  // Giving a directory to another user takes root, so this case is tried only then.
  if (::geteuid() == 0) {
    std::filesystem::remove_all(dir);
    ::mkdir(dir.c_str(), 0700);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    TDdeMgr mgr("");
    EXPECT_FALSE(mgr.SetAppName("Tarvex"));
    EXPECT_EQ(mgr.Error(), QString("the socket directory %1 belongs to another user").arg(qdir));
  }
}

TEST_F(DdeRegistration, AClientRefusesTheNamesAServerRefusesWithTheSameText) {
  // A server holds the directory's own name and its parent's, so that a name stepping there
  // would find something to talk to.
  TDdeMgr mgr("");
  ASSERT_TRUE(mgr.SetAppName("Tarvex"));
  TDdeServerConv data(mgr, "Data");
  // From the socket directory, "../tarvex/tarvex" leads back to the live socket, so a client that
  // skipped the check would connect and the test would see it.
  for (const char* name : {"", ".", "..", "a/b", "../tarvex/tarvex", "tarvex/"}) {
    const QString expected = QString("service name '%1' cannot name a socket").arg(name);
    TDdeClientConv client;
    EXPECT_FALSE(client.Connect(name, "Data", 1000)) << name;
    EXPECT_EQ(client.Error(), expected) << name;
    EXPECT_FALSE(client.IsOpen()) << name;
    TDdeMgr refused("");
    EXPECT_FALSE(refused.SetAppName(name)) << name;
    EXPECT_EQ(refused.Error(), expected) << name;
  }
  EXPECT_EQ(mgr.OpenConversations(), 0);
}

TEST_F(DdeRegistration, AClientNamesWhatStandsWhereTheSocketShouldBe) {
  const std::string dir = Dir.Path() + "/tarvex";
  const std::string path = Dir.Socket("tarvex");
  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    const char* Why;
  };
  // The symbolic link points at nothing, so the client has to look at the entry itself: a look
  // that followed it would report no socket there.
  const Case cases[] = {
      {"nothing", [] {}, "no socket there"},
      {"a regular file",
       [&] {
         std::FILE* f = std::fopen(path.c_str(), "w");
         std::fclose(f);
       },
       "it is a regular file, not a service socket"},
      {"a directory", [&] { ::mkdir(path.c_str(), 0700); },
       "it is a directory, not a service socket"},
      {"a named pipe", [&] { ::mkfifo(path.c_str(), 0600); },
       "it is a named pipe, not a service socket"},
      {"a symbolic link to nothing", [&] { (void)!::symlink("nowhere", path.c_str()); },
       "it is a symbolic link, not a service socket"},
      {"a socket left by a server that ended",
       [&] {
         // Bound and closed without unlinking: what a killed server leaves behind.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, path.c_str());
         (void)!::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(fd);
       },
       "connection refused (a socket left by a server that ended)"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    c.Prepare();
    TDdeClientConv client;
    EXPECT_FALSE(client.Connect("Tarvex", "Data", 1000)) << c.Name;
    EXPECT_EQ(client.Error().toStdString(), "no service 'Tarvex' answers at " + path + ": " + c.Why)
        << c.Name;
  }
}

TEST_F(DdeRegistration, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit lowered = limit;
  // The soft limit may not exceed the hard one, hence the minimum: a hard limit of 4096 gives 256,
  // one of 100 gives 100.
  lowered.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  TDdeMgr mgr("");
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}

// ---------------------------------------------------------------------------------------------
// Conversations with the console's topic and items

class DdeConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager comes first, then the topic, then the items, as each takes a reference to the
    // one it belongs to.
    Mgr = std::make_unique<TDdeMgr>("");
    ASSERT_TRUE(Mgr->SetAppName("Tarvex")) << Mgr->Error().toStdString();
    Data = std::make_unique<TDdeServerConv>(*Mgr, "Data");
    TxtCRTCmd = std::make_unique<TDdeServerItem>(*Data, "txtCRTCmd");
    IsoChannel = std::make_unique<TDdeServerItem>(*Data, "isoChannel");
    GoExit = std::make_unique<TDdeServerItem>(*Data, "GoExit");
    // One empty line is not the same as no lines: these two serve CR LF and a zero byte, GoExit
    // the zero byte alone. Set before the handlers are connected, so that no change is recorded.
    TxtCRTCmd->SetLines({""});
    IsoChannel->SetLines({""});
    QObject::connect(Data.get(), &TDdeServerConv::OnOpen, [this] { Events.push_back("open"); });
    QObject::connect(Data.get(), &TDdeServerConv::OnClose, [this] { Events.push_back("close"); });
    QObject::connect(IsoChannel.get(), &TDdeServerItem::OnChange,
                     [this] { Events.push_back("change " + IsoChannel->Text().toStdString()); });
  }
  void TearDown() override {
    // Done by hand, although the members would go in this order anyway: Events is declared last
    // and would be destroyed first, and a handler running during the teardown would write into it.
    GoExit.reset();
    IsoChannel.reset();
    TxtCRTCmd.reset();
    Data.reset();
    Mgr.reset();
  }

  int Count(const std::string& Prefix) const {
    return static_cast<int>(std::count_if(Events.begin(), Events.end(), [&](const std::string& e) {
      // rfind with position 0 matches at the start alone, so "change" counts each change whatever
      // text follows it.
      return e.rfind(Prefix, 0) == 0;
    }));
  }
  // A raw peer with its conversation open.
  std::unique_ptr<TRawPeer> OpenRaw() {
    auto peer = std::make_unique<TRawPeer>(Pump);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(peer->Connect(Dir.Socket("tarvex")));
    peer->Send("CONNECT Data Tarvex\n");
    EXPECT_EQ(peer->ReadLine(), "ACK");
    return peer;
  }

  // Declared first and so destroyed last, after the manager has removed its socket from it.
  TTempRuntimeDir Dir;
  std::unique_ptr<TDdeMgr> Mgr;
  std::unique_ptr<TDdeServerConv> Data;
  std::unique_ptr<TDdeServerItem> TxtCRTCmd, IsoChannel, GoExit;
  // Opens, closes and changes of isoChannel in the order they happened; the other two items are
  // not recorded.
  std::vector<std::string> Events;
};

TEST_F(DdeConversation, ServiceAndTopicMatchWithoutRegardToCase) {
  struct Case {
    const char* Frame;
    const char* Answer;
  };
  const Case cases[] = {
      {"CONNECT Data Tarvex", "ACK"},
      {"CONNECT DATA tarvex", "ACK"},
      {"connect data TARVEX", "ACK"},
      {"CONNECT Data", "ACK"},  // any service
      {"CONNECT Other Tarvex", "NACK unknown topic"},
      {"CONNECT Data Other", "NACK unknown service"},
  };
  int accepted = 0;
  for (const Case& c : cases) {
    TRawPeer peer(Pump);
    ASSERT_TRUE(peer.Connect(Dir.Socket("tarvex")));
    peer.Send(std::string(c.Frame) + "\r\n");
    EXPECT_EQ(peer.ReadLine(), c.Answer) << c.Frame;
    if (std::string(c.Answer) == "ACK") {
      ++accepted;
      // The peer of each pass is gone by the next, but Events is not cleared, so opens add up from
      // 1 to 4.
      EXPECT_TRUE(WaitUntil([&] { return Count("open") == accepted; })) << c.Frame;
    } else {
      EXPECT_TRUE(peer.WaitClosed()) << c.Frame;
    }
  }
  TDdeClientConv client;
  EXPECT_FALSE(client.Connect("Tarvex", "Nothing"));
  EXPECT_EQ(client.Error(), "the service refused the conversation: unknown topic");
  EXPECT_EQ(Count("open"), 4);
}

TEST_F(DdeConversation, ACaptionTopicIsAcceptedButReachesNoItemAndFiresNoEvent) {
  Mgr->SetCaptionTopics([] { return QStringList{"Tarvex"}; });
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "TARVEX")) << client.Error().toStdString();
  const TDdeAnswer poke = client.Poke("isoChannel", "<Begin>");
  EXPECT_EQ(poke.Kind, TDdeAnswer::NotProcessed);
  EXPECT_EQ(poke.Reason, "no such item");
  EXPECT_EQ(client.Execute("anything").Kind, TDdeAnswer::Ack);
  // The conversation counts towards the total, yet the recorded events belong to the Data topic,
  // which it did not touch.
  EXPECT_EQ(Mgr->OpenConversations(), 1);
  client.Disconnect();
  EXPECT_TRUE(WaitUntil([&] { return Mgr->OpenConversations() == 0; }));
  EXPECT_TRUE(Events.empty());
}

TEST_F(DdeConversation, APokeChangesTheItemThenNotifiesLinksThenIsAcknowledged) {
  auto peer = OpenRaw();
  TRawPeer* raw = peer.get();
  // Inside the change handler nothing may have reached the client yet.
  std::string seenInHandler = "handler not run";
  // Runs inside the service while the poke is being carried out. MSG_PEEK leaves the bytes for
  // ReadLine and MSG_DONTWAIT returns at once, so an empty queue gives -1 and the empty text
  // expected below.
  QObject::connect(IsoChannel.get(), &TDdeServerItem::OnChange, [&] {
    char probe;
    const ssize_t n = ::recv(raw->Fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    seenInHandler = n > 0 ? "data before the handler" : "";
  });
  peer->Send("ADVISE isoChannel CF_TEXT HOT\n");
  EXPECT_EQ(peer->ReadLine(), "ACK");
  // Unescaped this is first CR LF second CR NUL ignored: the breaks give two lines and the text
  // stops at the NUL.
  peer->Send("POKE isoChannel CF_TEXT first%0D%0Asecond%0D%00ignored\n");
  // The notice is built from the stored lines, not echoed: the lone CR has become CR LF and the
  // closing zero byte is added.
  EXPECT_EQ(peer->ReadLine(), "NOTIFY isoChannel first%0D%0Asecond%0D%0A%00");
  EXPECT_EQ(peer->ReadLine(), "ACK");
  EXPECT_EQ(seenInHandler, "");
  EXPECT_EQ(IsoChannel->Lines(), (QList<QByteArray>{"first", "second"}));
  EXPECT_EQ(Events, (std::vector<std::string>{"open", "change first"}));
}

TEST_F(DdeConversation, APokeInAnotherFormatOrToAnotherItemChangesNothing) {
  TDdeClientConv watcher;
  ASSERT_TRUE(watcher.Connect("Tarvex", "Data"));
  ASSERT_EQ(watcher.StartAdvise("isoChannel", TDdeLinkMode::Hot).Kind, TDdeAnswer::Ack);
  int notified = 0;
  QObject::connect(&watcher, &TDdeClientConv::Notified, [&] { ++notified; });

  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  struct Case {
    const char* Item;
    QByteArray Format;
    const char* Reason;
  };
  // Formats and items are matched exactly, unlike the service and the topic: cf_text and
  // isochannel are both refused.
  const Case cases[] = {
      {"isoChannel", "CF_UNICODETEXT", "format not supported"},
      {"isoChannel", "cf_text", "format not supported"},
      {"isochannel", kText, "no such item"},
      {"Other", kText, "no such item"},
  };
  for (const Case& c : cases) {
    const TDdeAnswer a = client.Poke(c.Item, "<Begin>", c.Format);
    EXPECT_EQ(a.Kind, TDdeAnswer::NotProcessed) << c.Item << " " << c.Format.data();
    EXPECT_EQ(a.Reason, c.Reason) << c.Item << " " << c.Format.data();
  }
  EXPECT_EQ(client.Request("isoChannel").Bytes, QByteArray("\r\n\0", 3));
  EXPECT_EQ(Count("change"), 0);
  EXPECT_EQ(notified, 0);
}

TEST_F(DdeConversation, HotLinksGetTheDataWarmLinksANoticeEveryTimeTheProgramSetsIt) {
  TDdeClientConv hot, warm;
  ASSERT_TRUE(hot.Connect("Tarvex", "Data"));
  ASSERT_TRUE(warm.Connect("Tarvex", "Data"));
  ASSERT_EQ(hot.StartAdvise("txtCRTCmd", TDdeLinkMode::Hot).Kind, TDdeAnswer::Ack);
  ASSERT_EQ(hot.StartAdvise("GoExit", TDdeLinkMode::Hot).Kind, TDdeAnswer::Ack);
  ASSERT_EQ(warm.StartAdvise("txtCRTCmd", TDdeLinkMode::Warm).Kind, TDdeAnswer::Ack);
  std::vector<std::pair<QString, QByteArray>> hotSeen;
  std::vector<QString> warmSeen;
  QObject::connect(
      &hot, &TDdeClientConv::Notified,
      [&](const QString& item, const QByteArray& data) { hotSeen.emplace_back(item, data); });
  QObject::connect(&warm, &TDdeClientConv::Changed,
                   [&](const QString& item) { warmSeen.push_back(item); });
  // A warm link tells that the item changed, without the data; the client fetches it with a
  // request if it wants it.
  QObject::connect(&warm, &TDdeClientConv::Notified,
                   [&] { ADD_FAILURE() << "data on a warm link"; });

  TxtCRTCmd->SetText("Send");
  TxtCRTCmd->SetText("Send");  // the same value notifies again
  GoExit->SetText(" ");
  // Two settings of txtCRTCmd and one of GoExit make three for the hot client; the warm one has no
  // link to GoExit and gets two.
  ASSERT_TRUE(WaitUntil([&] { return hotSeen.size() == 3 && warmSeen.size() == 2; }));
  const QByteArray send("Send\r\n\0", 7);
  EXPECT_EQ(hotSeen[0], std::make_pair(QString("txtCRTCmd"), send));
  EXPECT_EQ(hotSeen[1], std::make_pair(QString("txtCRTCmd"), send));
  EXPECT_EQ(hotSeen[2], std::make_pair(QString("GoExit"), QByteArray(" \r\n\0", 4)));
  EXPECT_EQ(warmSeen, (std::vector<QString>{"txtCRTCmd", "txtCRTCmd"}));
  const TDdeAnswer read = warm.Request("txtCRTCmd");
  EXPECT_EQ(read.Kind, TDdeAnswer::Data);
  EXPECT_EQ(read.Bytes, send);

  EXPECT_EQ(hot.StopAdvise("txtCRTCmd").Kind, TDdeAnswer::Ack);
  // The first stop removed the link, so a second one is refused rather than acknowledged again.
  EXPECT_EQ(hot.StopAdvise("txtCRTCmd").Reason, "no advise link");
  EXPECT_EQ(hot.StartAdvise("Nothing", TDdeLinkMode::Hot).Reason, "no such item");
  TxtCRTCmd->SetText("Send");
  // The warm notice shows that this setting has gone through, so the hot client's silence means
  // something.
  ASSERT_TRUE(WaitUntil([&] { return warmSeen.size() == 3; }));
  EXPECT_EQ(hot.Request("GoExit").Kind, TDdeAnswer::Data);  // a round trip: nothing else came
  EXPECT_EQ(hotSeen.size(), 3u);
}

TEST_F(DdeConversation, RequestsServeEveryLineWithCrLfThenAZeroByte) {
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  EXPECT_EQ(client.Request("GoExit").Bytes, QByteArray("\0", 1));
  EXPECT_EQ(client.Request("txtCRTCmd").Bytes, QByteArray("\r\n\0", 3));
  ASSERT_EQ(client.Poke("isoChannel", "a\rb\n\nc").Kind, TDdeAnswer::Ack);
  // The text gives the lines a, b, an empty one and c: 3 + 3 + 2 + 3 bytes with their breaks and 1
  // for the zero byte make 12.
  EXPECT_EQ(client.Request("isoChannel").Bytes, QByteArray("a\r\nb\r\n\r\nc\r\n\0", 12));
  EXPECT_EQ(client.Request("isoChannel", "CF_BITMAP").Reason, "format not supported");
  EXPECT_EQ(client.Execute("[Open(\"x\")]").Kind, TDdeAnswer::Ack);
}

TEST_F(DdeConversation, OpenAndCloseFireOnceHoweverTheConversationEnds) {
  struct Case {
    const char* Name;
    std::function<void(TRawPeer&)> End;
  };
  // Half closed means the peer ends its sending side but could still read; the service has to end
  // the conversation itself. An unknown verb ends it from the service's side.
  const Case cases[] = {
      {"disconnect",
       [](TRawPeer& p) {
         p.Send("DISCONNECT\n");
         EXPECT_EQ(p.ReadLine(), "ACK");
       }},
      {"client gone", [](TRawPeer& p) { p.Close(); }},
      {"half closed", [](TRawPeer& p) { p.ShutdownWrite(); }},
      {"refused frame", [](TRawPeer& p) { p.Send("NONSENSE\n"); }},
  };
  for (const Case& c : cases) {
    Events.clear();
    auto peer = OpenRaw();
    ASSERT_TRUE(WaitUntil([&] { return Count("open") == 1; })) << c.Name;
    EXPECT_EQ(Mgr->OpenConversations(), 1);
    c.End(*peer);
    EXPECT_TRUE(WaitUntil([&] { return Count("close") == 1; })) << c.Name;
    // After its own Close the peer has no descriptor left on which to see an end.
    if (peer->Fd() >= 0) {
      EXPECT_TRUE(peer->WaitClosed()) << c.Name;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(Events, (std::vector<std::string>{"open", "close"})) << c.Name;
    EXPECT_EQ(Mgr->OpenConversations(), 0) << c.Name;
  }
}

// A client gone before its connect could be answered must not leave a close without an open:
// the console counts open conversations by these events.
TEST_F(DdeConversation, AClientGoneBeforeItsConnectIsAnsweredFiresNoLoneClose) {
  for (const char* frames : {"CONNECT Data Tarvex\n", "CONNECT Data Tarvex\nPOKE isoChannel"}) {
    Events.clear();
    {
      // Destroyed at the end of the block with its frames sent and no answer read.
      TRawPeer peer(Pump);
      ASSERT_TRUE(peer.Connect(Dir.Socket("tarvex")));
      ASSERT_TRUE(peer.Send(frames));
    }
    WaitUntil([] { return false; }, 200);
    // Whether the service got as far as opening depends on timing; both none and one of each are
    // right, a close alone is not.
    EXPECT_EQ(Count("open"), Count("close")) << frames;
    if (!Events.empty()) {
      EXPECT_EQ(Events.front(), "open") << frames;
    }
    EXPECT_EQ(Mgr->OpenConversations(), 0) << frames;
  }
}

TEST_F(DdeConversation, PipelinedTransactionsAreAnsweredInOrder) {
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  std::vector<std::pair<quint64, TDdeAnswer::TKind>> answers;
  QObject::connect(&client, &TDdeClientConv::Answered,
                   [&](quint64 id, const TDdeAnswer& a) { answers.emplace_back(id, a.Kind); });
  std::vector<quint64> posted;
  for (int i = 0; i < 500; ++i) {
    posted.push_back(client.PostPoke("isoChannel", QByteArray::number(i)));
    if (i % 100 == 50) posted.push_back(client.PostRequest("isoChannel"));
  }
  // 500 pokes and the requests posted after numbers 50, 150, 250, 350 and 450. Posting does not
  // wait, so all 505 are still outstanding before the loop runs.
  EXPECT_EQ(client.Outstanding(), 505);
  ASSERT_TRUE(WaitUntil([&] { return client.Outstanding() == 0; }, 10000));
  ASSERT_EQ(answers.size(), posted.size());
  for (size_t i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(answers[i].first, posted[i]);
    EXPECT_NE(answers[i].second, TDdeAnswer::Failed);
  }
  ASSERT_EQ(Count("change"), 500);
  EXPECT_EQ(Events[1], "change 0");
  EXPECT_EQ(Events.back(), "change 499");
}

// The answers to the frames of one write leave together; none may be lost, reordered, or
// overtaken by the refusal that ends the conversation.
TEST_F(DdeConversation, FramesOfOneWriteAreAnsweredInOrderAndBeforeTheirRefusal) {
  TRawPeer peer(Pump);
  ASSERT_TRUE(peer.Connect(Dir.Socket("tarvex")));
  // Seven frames in one write: the sixth lacks its format and data and ends the conversation, so
  // the seventh is not carried out.
  ASSERT_TRUE(
      peer.Send("CONNECT Data\nPOKE isoChannel CF_TEXT a\nREQUEST isoChannel CF_TEXT\n"
                "ADVISE isoChannel CF_TEXT hot\nPOKE isoChannel CF_TEXT b\n"
                "POKE isoChannel\nPOKE isoChannel CF_TEXT never\n"));
  // The notice caused by the second poke comes before that poke's own ACK, since links are served
  // while the poke is carried out.
  for (const char* answer : {"ACK", "ACK", "DATA a%0D%0A%00", "ACK", "NOTIFY isoChannel b%0D%0A%00",
                             "ACK", "ERROR malformed frame"}) {
    EXPECT_EQ(peer.ReadLine(), answer);
  }
  EXPECT_TRUE(peer.WaitClosed());
  EXPECT_EQ(peer.Unread(), "");
  EXPECT_EQ(Count("change"), 2);
}

TEST_F(DdeConversation, TransactionsOutsideAConversationFailWithoutReachingTheService) {
  TDdeClientConv client;
  // An id of 0 means that nothing was posted; Error then holds the reason.
  EXPECT_EQ(client.PostPoke("isoChannel", "x"), 0u);
  EXPECT_EQ(client.Error(), "no conversation is open");
  EXPECT_EQ(client.Poke("isoChannel", "x").Kind, TDdeAnswer::Failed);
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  const QByteArray tooLong(DdeWire::kMaxFrame, 'x');
  EXPECT_EQ(client.PostPoke("isoChannel", tooLong), 0u);
  // "POKE isoChannel CF_TEXT " takes 5 + 11 + 8 = 24 bytes in front of kMaxFrame bytes of data;
  // the line end is not counted.
  EXPECT_EQ(client.Error(), QString("the transaction is larger than the service accepts (%1 bytes)")
                                .arg(DdeWire::kMaxFrame + 24));
  client.Disconnect();
  EXPECT_EQ(client.Request("isoChannel").Reason, "no conversation is open");
  EXPECT_TRUE(WaitUntil([&] { return Count("close") == 1; }));
  EXPECT_EQ(Count("change"), 0);
}

TEST_F(DdeConversation, TwoClientsFeedOneItemInTheOrderTheirPokesArrive) {
  TDdeClientConv a, b;
  ASSERT_TRUE(a.Connect("Tarvex", "Data"));
  ASSERT_TRUE(b.Connect("Tarvex", "Data"));
  for (int i = 0; i < 3; ++i) {
    // Each Poke waits for its answer before the next is sent, so the order of arrival is fixed.
    ASSERT_EQ(a.Poke("isoChannel", "a" + QByteArray::number(i)).Kind, TDdeAnswer::Ack);
    ASSERT_EQ(b.Poke("isoChannel", "b" + QByteArray::number(i)).Kind, TDdeAnswer::Ack);
  }
  EXPECT_EQ(Events, (std::vector<std::string>{"open", "open", "change a0", "change b0", "change a1",
                                              "change b1", "change a2", "change b2"}));
}

TEST_F(DdeConversation, BadFramesGetAnErrorAndCloseOnlyTheirOwnConversation) {
  TDdeClientConv bystander;
  ASSERT_TRUE(bystander.Connect("Tarvex", "Data"));
  const std::string huge(70000, 'A');
  // The header is 24 bytes, so the frame comes to exactly kMaxFrame before its line end, the
  // longest one accepted.
  const std::string exact(DdeWire::kMaxFrame - std::strlen("POKE isoChannel CF_TEXT "), 'B');
  struct Case {
    const char* Name;
    bool Connect;
    std::string Bytes;
    bool ShutdownAfter;
    const char* Answer;
  };
  // An overlong frame is refused without waiting for its end, so the unterminated one gets the
  // same answer as the terminated one.
  const Case cases[] = {
      {"unknown verb", true, "HELLO there\n", false, "ERROR malformed frame"},
      {"bad escape", true, "POKE isoChannel CF_TEXT 50%\n", false, "ERROR malformed frame"},
      {"literal control byte", true, "POKE isoChannel CF_TEXT a\tb\n", false,
       "ERROR malformed frame"},
      {"missing field", true, "REQUEST isoChannel\n", false, "ERROR malformed frame"},
      {"bad link mode", true, "ADVISE isoChannel CF_TEXT COLD\n", false, "ERROR malformed frame"},
      {"too long, unterminated", true, "POKE isoChannel CF_TEXT " + huge, false,
       "ERROR frame too long"},
      {"too long, terminated", true, "POKE isoChannel CF_TEXT " + huge + "\n", false,
       "ERROR frame too long"},
      {"cut off by the client", true, "POKE isoChannel CF_TEXT abc", true,
       "ERROR unterminated frame"},
      {"before connecting", false, "POKE isoChannel CF_TEXT abc\n", false, "ERROR connect first"},
      {"the longest frame", true, "POKE isoChannel CF_TEXT " + exact + "\n", false, "ACK"},
  };
  for (const Case& c : cases) {
    // Also drops the bystander's own open and the change made by its poke in the pass before,
    // which would spoil the counts below.
    Events.clear();
    TRawPeer peer(Pump);
    ASSERT_TRUE(peer.Connect(Dir.Socket("tarvex")));
    if (c.Connect) {
      peer.Send("CONNECT Data\n");
      ASSERT_EQ(peer.ReadLine(), "ACK") << c.Name;
    }
    peer.Send(c.Bytes);
    if (c.ShutdownAfter) peer.ShutdownWrite();
    EXPECT_EQ(peer.ReadLine(), c.Answer) << c.Name;
    if (std::string(c.Answer) == "ACK") {
      EXPECT_EQ(Count("change"), 1) << c.Name;
      // This conversation is not refused and lives until the peer is destroyed; its close would be
      // recorded in the following pass, so a case placed after it would count that too.
      continue;
    }
    EXPECT_TRUE(peer.WaitClosed()) << c.Name;
    EXPECT_EQ(Count("change"), 0) << c.Name << ": a partial or refused frame was delivered";
    if (c.Connect) {
      EXPECT_TRUE(WaitUntil([&] { return Count("close") == 1; })) << c.Name;
    }
    // A conversation that took part in none of this still works, which it would not if the refusal
    // reached beyond its own connection.
    EXPECT_EQ(bystander.Poke("isoChannel", "still here").Kind, TDdeAnswer::Ack) << c.Name;
  }
}

TEST_F(DdeConversation, TheStateOfTheConversationIsCheckedBeforeTheFormOfAFrame) {
  struct Case {
    const char* Name;
    bool Connect;
    const char* Frame;
    const char* Answer;
  };
  // Before a conversation is open, even a malformed frame gets the ERROR about connecting, and the
  // connection is closed. Inside one, a further connect gets a NACK and the conversation goes on,
  // even if the connect is malformed.
  const Case cases[] = {
      {"an unknown verb before connecting", false, "HELLO there\n", "ERROR connect first"},
      {"a malformed poke before connecting", false, "POKE isoChannel\n", "ERROR connect first"},
      {"a malformed connect inside a conversation", true, "CONNECT\n", "NACK already connected"},
      {"a connect to another topic inside a conversation", true, "CONNECT Other Tarvex\n",
       "NACK already connected"},
  };
  for (const Case& c : cases) {
    TRawPeer peer(Pump);
    ASSERT_TRUE(peer.Connect(Dir.Socket("tarvex")));
    if (c.Connect) {
      peer.Send("CONNECT Data\n");
      ASSERT_EQ(peer.ReadLine(), "ACK") << c.Name;
    }
    peer.Send(c.Frame);
    EXPECT_EQ(peer.ReadLine(), c.Answer) << c.Name;
    if (c.Connect) {
      // Not processed, and the conversation goes on.
      peer.Send("REQUEST GoExit CF_TEXT\n");
      EXPECT_EQ(peer.ReadLine(), "DATA %00") << c.Name;
    } else {
      EXPECT_TRUE(peer.WaitClosed()) << c.Name;
    }
  }
  EXPECT_EQ(Count("change"), 0);
}

TEST_F(DdeConversation, RandomBytesNeverHurtTheServiceOrOtherConversations) {
  TDdeClientConv bystander;
  ASSERT_TRUE(bystander.Connect("Tarvex", "Data"));
  // A fixed seed gives the same bytes in each run, so a failing round can be repeated.
  std::mt19937 random(20100615);
  for (int round = 0; round < 40; ++round) {
    TRawPeer peer(Pump);
    ASSERT_TRUE(peer.Connect(Dir.Socket("tarvex")));
    if (round % 2) {
      peer.Send("CONNECT Data\n");
      ASSERT_EQ(peer.ReadLine(), "ACK");
    }
    std::string junk(random() % 3000 + 1, '\0');
    // One byte in five or so is a line end, which cuts the junk into many short frames instead of
    // one long one.
    for (char& c : junk) c = static_cast<char>(random() % 5 == 0 ? '\n' : random() % 256);
    peer.Send(junk);
    // Without this, junk that ends in an open frame would leave the service waiting for the rest.
    peer.ShutdownWrite();
    EXPECT_TRUE(peer.WaitClosed()) << "round " << round;
  }
  EXPECT_EQ(bystander.Poke("isoChannel", "fine").Kind, TDdeAnswer::Ack);
  // The odd ones of the 40 rounds opened a conversation, which makes 20 closes; with the bystander
  // there are 21 opens.
  EXPECT_TRUE(WaitUntil([&] { return Count("close") == 20; }));
  EXPECT_EQ(Count("open"), 21);
  EXPECT_EQ(Count("change"), 1);
}

TEST_F(DdeConversation, SilentConnectionsAndStalledFramesTimeOutIdleConversationsDoNot) {
  // The one limit covers both a connection that opens no conversation and a frame left unfinished
  // inside one.
  Mgr->SetHandshakeTimeout(150);
  TRawPeer silent(Pump);
  ASSERT_TRUE(silent.Connect(Dir.Socket("tarvex")));
  EXPECT_EQ(silent.ReadLine(), "ERROR no conversation opened in time");
  EXPECT_TRUE(silent.WaitClosed());

  auto idle = OpenRaw();
  auto stalled = OpenRaw();
  // No line end follows, so the frame stays open until the limit passes.
  stalled->Send("POKE isoChannel CF_TEXT half a li");
  EXPECT_EQ(stalled->ReadLine(), "ERROR unterminated frame");
  EXPECT_TRUE(stalled->WaitClosed());
  // Idle for twice the limit: an open conversation waits for "Send" as long as it likes.
  WaitUntil([] { return false; }, 300);
  idle->Send("REQUEST GoExit CF_TEXT\n");
  EXPECT_EQ(idle->ReadLine(), "DATA %00");
  EXPECT_EQ(Count("change"), 0);
  EXPECT_EQ(Count("close"), 1);
}

TEST_F(DdeConversation, AClientThatStopsReadingIsDroppedAndTheOthersGetEveryNotification) {
  auto stuck = OpenRaw();
  stuck->Send("ADVISE txtCRTCmd CF_TEXT HOT\n");
  ASSERT_EQ(stuck->ReadLine(), "ACK");
  TDdeClientConv reader;
  ASSERT_TRUE(reader.Connect("Tarvex", "Data"));
  ASSERT_EQ(reader.StartAdvise("txtCRTCmd", TDdeLinkMode::Hot).Kind, TDdeAnswer::Ack);
  std::vector<int> seen;
  QObject::connect(&reader, &TDdeClientConv::Notified, [&](const QString&, const QByteArray& d) {
    // The data begins with the number of the setting and a blank, so what stands before the blank
    // gives the order.
    seen.push_back(d.left(d.indexOf(' ')).toInt());
  });
  const QByteArray filler(30000, 'x');
  constexpr int kSets = 100;  // about 3 MB: well past the 1 MiB bound and the socket buffers
  for (int i = 0; i < kSets; ++i) {
    TxtCRTCmd->SetText(QByteArray::number(i) + ' ' + filler);
    // A turn of the loop per setting lets the reader take its data as it comes. Without it the
    // roughly 3 MB would pile up for the reader too and carry it over the bound.
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(seen.size()) == kSets; }));
  for (int i = 0; i < kSets; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_EQ(Count("close"), 1);
  EXPECT_EQ(Mgr->OpenConversations(), 1);
  EXPECT_TRUE(stuck->WaitClosed(5000));
}

TEST_F(DdeConversation, OpenConversationsAreCappedAndLaterOnesRefused) {
  std::vector<std::unique_ptr<TRawPeer>> peers;
  for (int i = 0; i < 64; ++i) peers.push_back(OpenRaw());
  TRawPeer extra(Pump);
  ASSERT_TRUE(extra.Connect(Dir.Socket("tarvex")));
  // Refused on being accepted, before it has sent a single byte.
  EXPECT_EQ(extra.ReadLine(), "ERROR too many conversations");
  EXPECT_TRUE(extra.WaitClosed());
  EXPECT_EQ(Mgr->RefusedConnections(), 1);
  EXPECT_EQ(Mgr->OpenConversations(), 64);
  peers.back()->Close();
  // The service learns of the close in its event loop, so the place becomes free a little later.
  ASSERT_TRUE(WaitUntil([&] { return Mgr->OpenConversations() == 63; }));
  auto again = OpenRaw();
  EXPECT_EQ(Mgr->OpenConversations(), 64);
}

TEST_F(DdeConversation, ConnectionsThatNeverOpenAConversationMakeRoomForOnesThatDo) {
  Mgr->SetHandshakeTimeout(60000);  // only the cap may close them here
  std::vector<std::unique_ptr<TRawPeer>> silent;
  for (int i = 0; i < 64; ++i) {
    silent.push_back(std::make_unique<TRawPeer>(Pump));
    ASSERT_TRUE(silent.back()->Connect(Dir.Socket("tarvex")));
  }
  // Accepted after every silent one: the oldest of those makes room for it.
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data")) << client.Error().toStdString();
  EXPECT_EQ(silent[0]->ReadLine(), "ERROR too many connections opening");
  EXPECT_TRUE(silent[0]->WaitClosed());
  EXPECT_EQ(client.Poke("isoChannel", "through").Kind, TDdeAnswer::Ack);

  // 63 are still opening: one more fills their places without closing any, the next one
  // closes the oldest left; the rest stay and may still open.
  TRawPeer late(Pump), later(Pump);
  ASSERT_TRUE(late.Connect(Dir.Socket("tarvex")));
  // The round trip turns the loop, so the service has taken in the late connection before
  // silent[1] is asked.
  EXPECT_EQ(client.Poke("isoChannel", "round trip").Kind, TDdeAnswer::Ack);
  // Nothing comes within 50 ms: the 63 still opening and the late one make 64, which is within the
  // limit.
  EXPECT_EQ(silent[1]->ReadLine(50), std::nullopt);
  ASSERT_TRUE(later.Connect(Dir.Socket("tarvex")));
  EXPECT_EQ(silent[1]->ReadLine(), "ERROR too many connections opening");
  EXPECT_TRUE(silent[1]->WaitClosed());
  for (TRawPeer* peer : {silent[2].get(), silent[63].get(), &late, &later}) {
    peer->Send("CONNECT Data\n");
    EXPECT_EQ(peer->ReadLine(), "ACK");
  }
  // The client and the four just opened; those still silent are not conversations.
  EXPECT_EQ(Mgr->OpenConversations(), 5);
  // Closing an idle connection to make room is not counted as a refusal.
  EXPECT_EQ(Mgr->RefusedConnections(), 0);
  EXPECT_EQ(Events, (std::vector<std::string>{"open", "change through", "change round trip", "open",
                                              "open", "open", "open"}));
}

TEST_F(DdeConversation, ConversationsOpeningTogetherStillStopAtTheCap) {
  std::vector<std::unique_ptr<TRawPeer>> peers;
  for (int i = 0; i < 63; ++i) peers.push_back(OpenRaw());
  // Both are let in while 63 are open; only one of them can open its conversation.
  TRawPeer first(Pump), second(Pump);
  ASSERT_TRUE(first.Connect(Dir.Socket("tarvex")));
  ASSERT_TRUE(second.Connect(Dir.Socket("tarvex")));
  first.Send("CONNECT Data\n");
  EXPECT_EQ(first.ReadLine(), "ACK");
  second.Send("CONNECT Data\n");
  // The limit is checked again when the conversation opens, not just on accepting; otherwise the
  // second would be the 65th.
  EXPECT_EQ(second.ReadLine(), "ERROR too many conversations");
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_EQ(Mgr->OpenConversations(), 64);
  EXPECT_EQ(Mgr->RefusedConnections(), 1);
  EXPECT_EQ(Count("open"), 64);
  EXPECT_EQ(Count("close"), 0);
}

TEST_F(DdeConversation, ARemovedSocketFileIsMadeAgainWhileConversationsGoOn) {
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  ASSERT_TRUE(std::filesystem::remove(Dir.Socket("tarvex")));
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(Dir.Socket("tarvex")); }, 5000));
  EXPECT_TRUE(Mgr->Registered());
  // The socket file and the open conversation do not depend on each other: a connected socket
  // works on without the path.
  EXPECT_EQ(client.Poke("isoChannel", "x").Kind, TDdeAnswer::Ack);
  TDdeClientConv late;
  EXPECT_TRUE(late.Connect("Tarvex", "Data")) << late.Error().toStdString();
}

TEST_F(DdeConversation, ALostNameIsToldAtEveryFailedAttemptAndTakenBackWhenTheDirectoryIsSound) {
  Mgr->SetNameWatch(10, 10, 40);
  std::vector<QString> errors;
  int restored = 0;
  QObject::connect(Mgr.get(), &TDdeMgr::LastError, [&](const QString& m) { errors.push_back(m); });
  QObject::connect(Mgr.get(), &TDdeMgr::NameRestored, [&] { ++restored; });
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  const std::string dir = Dir.Path() + "/tarvex";
  // Spoilt before the file goes, so the first attempt to take the name back already fails.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_TRUE(std::filesystem::remove(Dir.Socket("tarvex")));
  ASSERT_TRUE(WaitUntil([&] { return errors.size() >= 3; }));
  const QString expected =
      QString("the socket directory %1 is open to other users (mode 0777; it must be 0700)")
          .arg(QString::fromStdString(dir));
  // A fault in the directory is told anew at each failed attempt, whereas a name taken by another
  // server is told once.
  for (const QString& e : errors) EXPECT_EQ(e, expected);
  EXPECT_EQ(Mgr->Error(), expected);
  EXPECT_FALSE(Mgr->Registered());
  EXPECT_EQ(restored, 0);
  // The open conversation does not need the name.
  EXPECT_EQ(client.Poke("isoChannel", "still open").Kind, TDdeAnswer::Ack);

  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  ASSERT_TRUE(WaitUntil([&] { return restored == 1; }));
  EXPECT_TRUE(Mgr->Registered());
  EXPECT_EQ(Mgr->Error(), "");
  TDdeClientConv late;
  EXPECT_TRUE(late.Connect("Tarvex", "Data")) << late.Error().toStdString();
  // The first client and the late one; losing the name closed nothing and opened nothing.
  EXPECT_EQ(Count("open"), 2);
}

TEST_F(DdeConversation, ASecondServerThatTookTheNameIsToldAndTheNameComesBackWhenItEnds) {
  Mgr->SetNameWatch(10, 10, 40);
  std::vector<QString> errors;
  int restored = 0;
  QObject::connect(Mgr.get(), &TDdeMgr::LastError, [&](const QString& m) { errors.push_back(m); });
  QObject::connect(Mgr.get(), &TDdeMgr::NameRestored, [&] { ++restored; });
  ASSERT_TRUE(std::filesystem::remove(Dir.Socket("tarvex")));
  auto second = std::make_unique<TDdeMgr>("");
  // Before the first one looks again: the name is free, the second takes it.
  ASSERT_TRUE(second->SetAppName("Tarvex")) << second->Error().toStdString();
  auto secondData = std::make_unique<TDdeServerConv>(*second, "Data");
  int secondOpens = 0;
  QObject::connect(secondData.get(), &TDdeServerConv::OnOpen, [&] { ++secondOpens; });

  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  // Waits of 10, 20, 40 and 40 ms add up to 110, so several more attempts fall into this time
  // without another message.
  WaitUntil([] { return false; }, 150);
  const QString lost = QString("service name 'Tarvex' was taken by another server (%1)")
                           .arg(QString::fromStdString(Dir.Socket("tarvex")));
  EXPECT_EQ(errors, (std::vector<QString>{lost}));
  EXPECT_FALSE(Mgr->Registered());
  EXPECT_TRUE(second->Registered());
  {
    // In a block of its own, so that the client is gone before the second server is taken down.
    TDdeClientConv client;
    ASSERT_TRUE(client.Connect("Tarvex", "Data")) << client.Error().toStdString();
    EXPECT_EQ(secondOpens, 1);
    EXPECT_EQ(Count("open"), 0);
  }

  secondData.reset();
  second.reset();
  ASSERT_TRUE(WaitUntil([&] { return restored == 1; }));
  EXPECT_TRUE(Mgr->Registered());
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data")) << client.Error().toStdString();
  // The name led to the second server until now, so this is the first conversation here.
  EXPECT_EQ(Count("open"), 1);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DdeConversation, RenamingTheServiceKeepsOpenConversations) {
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  // The name matters for finding the service; a conversation already open has its own socket and
  // is not touched.
  ASSERT_TRUE(Mgr->SetAppName("Renamed"));
  EXPECT_EQ(client.Poke("isoChannel", "x").Kind, TDdeAnswer::Ack);
  TDdeClientConv late;
  EXPECT_FALSE(late.Connect("Tarvex", "Data"));
  EXPECT_TRUE(late.Connect("renamed", "Data"));
}

TEST_F(DdeConversation, DestroyingATopicEndsItsConversationsAndAGoneItemIsNoLongerServed) {
  TDdeClientConv client;
  ASSERT_TRUE(client.Connect("Tarvex", "Data"));
  ASSERT_EQ(client.StartAdvise("GoExit", TDdeLinkMode::Hot).Kind, TDdeAnswer::Ack);
  // The item goes while a hot link to it is open, so the link must not keep pointing at it.
  GoExit.reset();
  EXPECT_EQ(client.Request("GoExit").Reason, "no such item");
  QString closed;
  QObject::connect(&client, &TDdeClientConv::Closed, [&](const QString& why) { closed = why; });
  TxtCRTCmd.reset();
  IsoChannel.reset();
  Data.reset();
  EXPECT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }));
  EXPECT_EQ(closed, "the service closed the conversation");
  EXPECT_EQ(Count("close"), 0);  // the topic is gone: nobody to tell
}

// ---------------------------------------------------------------------------------------------
// Peers in other processes. The children only make system calls between fork and _exit.

TEST_F(DdeConversation, AClientKilledInMidFrameClosesItsConversationAndLeavesNoDescriptor) {
  const int before = OpenDescriptors();
  const std::string path = Dir.Socket("tarvex");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    const char frames[] = "CONNECT Data\nPOKE isoChannel CF_TEXT <Begin> cut off he";
    if (::write(fd, frames, sizeof frames - 1) < 0) ::_exit(3);
    // Keeps the connection open until the kill; the kernel then closes it, as no code of the child
    // runs any more.
    for (;;) ::pause();
  }
  EXPECT_TRUE(WaitUntil([&] { return Count("open") == 1; }));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(WaitUntil([&] { return Count("close") == 1; }));
  // An object given to deleteLater goes when its DeferredDelete event is delivered, and
  // processEvents may leave that event waiting. Sending it here closes the descriptors such
  // objects hold before they are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Count("change"), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DdeConversation, AConnectionFromAnotherUserIsRefusedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
  // Let the other user reach the socket, so that only the credential check stands in its way.
  ASSERT_EQ(::chmod((Dir.Path() + "/tarvex").c_str(), 0711), 0);
  // 0711 lets others pass through the directory without listing it; connecting also takes write
  // permission on the socket, hence the 0777 below.
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(Dir.Socket("tarvex").c_str(), 0777), 0);
  const std::string path = Dir.Socket("tarvex");
  // Caught before the fork, as the service reports the refusal on standard error in this process.
  testing::internal::CaptureStderr();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is changed, the right to change the group is lost.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    (void)!::write(fd, "CONNECT Data\n", 13);
    char answer[64];
    // The service may close before or after the connect line has been taken in: read then gives 0,
    // or ECONNRESET if the line was still unread. The exit codes 10, 11 and 12 tell which step
    // failed.
    const ssize_t n = ::read(fd, answer, sizeof answer);
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 12);  // closed without a word
  }
  int status = -1;
  // WNOHANG keeps the loop turning between the looks; a blocking wait would stop the service on
  // which the child depends.
  EXPECT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(err.find("refused a connection from uid 65534"), std::string::npos) << err;
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Mgr->OpenConversations(), 0);
}

TEST_F(DdeConversation, AFailedAcceptForLackOfDescriptorsDoesNotStopTheService) {
#ifdef TARVEX_SANITIZED
  // The sanitizer runtimes open pipes of their own to check memory; starved of descriptors they
  // report errors that are not there and then hang while reporting them.
  GTEST_SKIP() << "runs in the build without sanitizers";
#endif
  constexpr int kPeers = 5;
  const std::string path = Dir.Socket("tarvex");
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    if (::read(go[0], &byte, 1) != 1) ::_exit(2);
    for (int i = 0; i < kPeers; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      // Succeeds without an accept, as the connection waits in the listen queue.
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
      if (::write(fd, "CONNECT Data\n", 13) != 13) ::_exit(4);
    }
    for (;;) ::pause();
  }
  ::close(go[0]);
  // The child connects now, but nothing is accepted before the loop runs again.
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  ::poll(nullptr, 0, 50);
  // Room for two more descriptors: the lowest free number and the one above it.
  const int firstFree = ::dup(0);
  ::close(firstFree);
  // Sanitizer runtimes need descriptors of their own for their first look at a type.
  EXPECT_EQ(Count("open"), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit scarce = saved;
  // The limit is one above the highest number allowed, so firstFree + 2 leaves firstFree and
  // firstFree + 1: if 20 is the first free one, 20 and 21.
  scarce.rlim_cur = static_cast<rlim_t>(firstFree + 2);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &scarce), 0);
  WaitUntil([] { return false; }, 300);
  // Read before the limit is lifted, since the waiting connections may open at once afterwards.
  const int openedWhileScarce = Count("open");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Shows that the shortage did bite; were all five open already, the rest of the test would prove
  // nothing.
  EXPECT_LT(openedWhileScarce, kPeers);
  // The connections that could not be accepted stayed in the listen queue and get their turn now.
  EXPECT_TRUE(WaitUntil([&] { return Count("open") == kPeers; }));
  EXPECT_TRUE(Mgr->Registered());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(WaitUntil([&] { return Count("close") == kPeers; }));
}

TEST_F(DdeRegistration, AClientTalksOnlyToAServiceOfItsOwnUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a service as another user";
  // Someone else's socket where ours should be (a directory that lets them in).
  const std::string dir = Dir.Path() + "/tarvex";
  // The umask may take bits away here, which the chmod puts back; the child needs write permission
  // to make its socket in the directory.
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0711), 0);
  const std::string path = Dir.Socket("tarvex");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    if (::listen(fd, 4) != 0) ::_exit(12);
    (void)!::write(ready[1], "r", 1);
    // The connection itself is made; what counts is that nothing is sent on it.
    const int peer = ::accept(fd, nullptr, nullptr);
    char buf[256];
    // Whatever the client says is a leak; exit 1 if anything arrives.
    ::_exit(::read(peer, buf, sizeof buf) > 0 ? 1 : 0);
  }
  ::close(ready[1]);
  char byte;
  // Returns once the child listens. With this process's copy of the writing end closed, a child
  // that failed earlier gives an end of file here instead of a hang.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  TDdeClientConv client;
  // The owner is looked up after connecting and before the first frame is written, so the foreign
  // service sees an empty connection.
  EXPECT_FALSE(client.Connect("Tarvex", "Data", 1000));
  EXPECT_EQ(client.Error(), QString("the service at %1 is run by another user (uid 65534); not "
                                    "talking to it")
                                .arg(QString::fromStdString(path)));
  int status = -1;
  // A blocking wait, which relies on the failed Connect having closed the connection: that ends
  // the child's read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the client sent something to a foreign service";
}

}  // namespace
