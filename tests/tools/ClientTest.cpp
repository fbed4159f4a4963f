// The client commands of tarvexctl against a real `tarvexctl serve`, with raw peers where the
// test has to act as another client.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/dde/ServiceTestKit.h"
#include "tests/tools/ProcessRunner.h"

namespace {

using TArgs = std::vector<std::string>;

const std::string kSample = std::string(TARVEX_SOURCE_DIR) + "/examples/sample.trace";

// Each search starts one character after the last hit, so overlapping occurrences count too: "aa"
// is found twice in "aaa".
int Occurrences(const std::string& Text, const std::string& Needle) {
  int n = 0;
  for (size_t at = Text.find(Needle); at != std::string::npos; at = Text.find(Needle, at + 1)) ++n;
  return n;
}

// Five lines, each ended by a plain line feed; the messages "of 5 lines" and the frame counts
// below rest on that. Its bitmap sets bits 1, 7, 11 and 70, so "Bits[070]" in the output of serve
// shows that its last field was decoded.
const std::string kFirstMessage =
    "<Begin>               10/06/15 08:00:00.10\n"
    "SOUR : SWITCH\n"
    "DEST : HOST\n"
    "DATA : 0800822000000000000004000000000000000615080000000001001\n"
    "<End>\n";
// Ends its lines with CR LF, but leaves <End> without a terminator, so that a test can hold back
// the end of the last line and supply it later. Its type 0810 tells its record from that of the
// first message.
const std::string kSecondMessage =
    "<Begin>               10/06/15 08:00:00.45\r\n"
    "SOUR : HOST\r\n"
    "DEST : SWITCH\r\n"
    "DATA : 081082200000020000000400000000000000061508000000000100001\r\n"
    "<End>";

// A stand-in for a service at Path: takes one client, keeps each frame it sends and answers
// it (an EXECUTE with ExecuteAnswer, any other frame with ACK) until the client hangs up. Only
// the first AnsweredPokes POKE frames are answered (all when negative); later ones never are.
class TFakeService {
 public:
  // Path must be free, since bind fails on an existing socket file; the tests that make several
  // services at one path remove it in between. The socket listens before the thread starts, so a
  // client started right after construction can connect.
  TFakeService(const std::string& Path, std::string ExecuteAnswer, int AnsweredPokes = -1)
      : FAnsweredPokes(AnsweredPokes) {
    const std::filesystem::path dir = std::filesystem::path(Path).parent_path();
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(FListen, 1), 0);
    // The answer moves into the lambda, which the thread keeps for as long as Serve refers to it.
    FThread = std::thread([this, Answer = std::move(ExecuteAnswer)] { Serve(Answer); });
  }
  // Joins before closing, because Serve still uses FListen; the join returns once the client has
  // hung up or stayed silent for the limit in Readable.
  ~TFakeService() {
    if (FThread.joinable()) FThread.join();
    ::close(FListen);
  }
  TFakeService(const TFakeService&) = delete;
  TFakeService& operator=(const TFakeService&) = delete;

  // The frames without their line ends, once the client has hung up.
  std::vector<std::string> Frames() {
    // After the join the thread no longer writes FFrames, so no lock is needed and the list is
    // complete. The client must have ended or be about to end, or this waits for it.
    if (FThread.joinable()) FThread.join();
    return FFrames;
  }
  // How many frames have come so far.
  size_t FrameCount() {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FFrames.size();
  }

 private:
  static bool Readable(int Fd) {
    // Waits at most 10 s, so a client that never comes or falls silent cannot hang the join. A
    // hang-up also makes the descriptor ready; the read that follows then gets 0 and ends the
    // loop.
    pollfd p{Fd, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
  }
  void Serve(const std::string& ExecuteAnswer) {
    if (!Readable(FListen)) return;
    const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    std::string in;
    char buffer[4096];
    while (Readable(client)) {
      const ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      in.append(buffer, static_cast<size_t>(got));
      // One read may bring several frames or part of one: complete lines are taken off the front,
      // and a remainder waits in the buffer for the next read.
      for (size_t lf = in.find('\n'); lf != std::string::npos; lf = in.find('\n')) {
        const std::string frame = in.substr(0, lf);
        in.erase(0, lf + 1);
        {
          const std::lock_guard<std::mutex> lock(FMutex);
          FFrames.push_back(frame);
        }
        // Counts down to the first unanswered poke: with 2, the pokes find 2, 1 and 0, so the
        // third gets no answer. A negative start skips the count and answers all.
        if (frame.starts_with("POKE ") && FAnsweredPokes >= 0 && FAnsweredPokes-- == 0) {
          // The decrement has just made it -1, which would mean answering every later poke; back
          // at 0, the next one goes unanswered too.
          FAnsweredPokes = 0;
          continue;
        }
        const std::string answer = (frame.starts_with("EXECUTE ") ? ExecuteAnswer : "ACK") + "\n";
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
    ::close(client);
  }

  int FListen = -1;
  int FAnsweredPokes;
  std::thread FThread;
  std::mutex FMutex;
  std::vector<std::string> FFrames;
};

// Googletest makes a new fixture for each test, so each has its own runtime directory and trace
// numbers. Service, raw peers and commands meet at the socket Dir.Socket("tarvex").
class Client : public ::testing::Test {
 protected:
  // Waits for the service before it returns, so that a command run next need not retry. A service
  // that does not come up fails the test with its error output, but the test goes on.
  std::unique_ptr<TBackgroundProcess> Serve() {
    auto serve = std::make_unique<TBackgroundProcess>(TarvexctlBesideMe(), TArgs{"serve"});
    EXPECT_TRUE(WaitForService(Dir.Socket("tarvex"))) << serve->Err();
    return serve;
  }
  // The conversation counts in the output of serve: it adds "Tarvex Channel Open" and, once ended,
  // "Tarvex Channel Closed", so a test that compares the whole output must allow for it.
  std::unique_ptr<TRawPeer> OpenRaw() {
    auto peer = std::make_unique<TRawPeer>();
    EXPECT_TRUE(peer->Connect(Dir.Socket("tarvex")));
    peer->Send("CONNECT Data\n");
    EXPECT_EQ(peer->ReadLine(), "ACK");
    return peer;
  }
  // EscapedText goes into the frame as it is. A line end in it would end the frame, so it must
  // already be escaped, as in %0D%0A. Waiting for the ACK keeps the pokes of one peer in step with
  // their answers.
  static void Poke(TRawPeer& Peer, const std::string& Item, const std::string& EscapedText) {
    Peer.Send("POKE " + Item + " CF_TEXT " + EscapedText + "\n");
    EXPECT_EQ(Peer.ReadLine(), "ACK");
  }
  // Takes the expected records from the decode command, so the feed tests check that both ways
  // give the same output and not what a record looks like.
  std::string Decoded(const std::string& Trace) {
    const ProcessResult r = RunTarvexctl({"decode", Trace});
    EXPECT_EQ(r.Status, 0);
    return r.Out;
  }
  std::string WriteTrace(const std::string& Text) {
    // The number keeps a second trace of a test from overwriting the first. The stream below is a
    // temporary, closed at the end of its statement, so the file is complete when the path is
    // returned.
    const std::string path = Dir.Path() + "/trace" + std::to_string(++FTraces);
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }

  TTempRuntimeDir Dir;

 private:
  int FTraces = 0;
};

TEST_F(Client, EveryCommandFailsClearlyWhenNoServiceAnswers) {
  const std::string trace = WriteTrace(kFirstMessage);
  const TArgs cases[] = {
      {"feed", trace},
      {"poke", "isoChannel", "x"},
      {"request", "isoChannel"},
      {"watch", "txtCRTCmd"},
      {"execute", "x"},
      {"clear-history"},
      {"clear-all"},
      {"stop"},
  };
  const std::string expected =
      "tarvexctl: no service 'Tarvex' answers at " + Dir.Socket("tarvex") + ": no socket there\n";
  for (const TArgs& args : cases) {
    const ProcessResult r = RunTarvexctl(args);
    EXPECT_EQ(r.Status, 2) << args[0];
    EXPECT_EQ(r.Err, expected) << args[0];
    EXPECT_EQ(r.Out, "") << args[0];
  }
}

TEST_F(Client, PokeRequestAndExecuteWithTheAnswersOfTheService) {
  auto serve = Serve();
  struct Case {
    TArgs Args;
    int Status;
    std::string Out;
    std::string Err;
  };
  // The cases share one service and build on each other: requests read what earlier pokes left,
  // and GoExit is read before stop sets it. Service and topic match in upper or lower case, item
  // names only exactly. A refused transaction gives status 1, a refused conversation 2.
  const Case cases[] = {
      {{"poke", "isoChannel", "first\r\nsecond"}, 0, "", ""},
      {{"request", "isoChannel"}, 0, "first\r\nsecond\r\n", ""},
      {{"request", "GoExit"}, 0, "", ""},
      {{"poke", "Nope", "x"}, 1, "", "tarvexctl: Nope: not processed: no such item\n"},
      {{"poke", "--format", "CF_OEMTEXT", "isoChannel", "x"},
       1,
       "",
       "tarvexctl: isoChannel: not processed: format not supported\n"},
      {{"request", "isochannel"}, 1, "", "tarvexctl: isochannel: not processed: no such item\n"},
      {{"request", "isoChannel"}, 0, "first\r\nsecond\r\n", ""},  // refused pokes changed nothing
      {{"execute", "[FileOpen()]"}, 0, "", ""},
      {{"poke", "--topic", "Other", "isoChannel", "x"},
       2,
       "",
       "tarvexctl: the service refused the conversation: unknown topic\n"},
      {{"request", "--service", "TARVEX", "--topic", "DATA", "txtCRTCmd"}, 0, "\r\n", ""},
      {{"request", "--service=TARVEX", "--topic=DATA", "txtCRTCmd"}, 0, "\r\n", ""},
      {{"clear-history"}, 0, "sent\n", ""},
      {{"clear-all"}, 0, "sent\n", ""},
      {{"stop", "--service=Tarvex"}, 0, "sent\n", ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunTarvexctl(c.Args);
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, c.Err);
  }
}

TEST_F(Client, WatchPrintsEveryNotificationUntilStoppedOrTheServiceEnds) {
  auto serve = Serve();
  auto peer = OpenRaw();
  // SIGTERM comes first because the other round ends the service itself, which both rounds share.
  for (const int end : {SIGTERM, 0}) {
    TBackgroundProcess watch(TarvexctlBesideMe(), {"watch", "txtCRTCmd", "GoExit"});
    // Until the links hold, pokes go unseen: knock until the first one shows.
    int knocks = 0;
    ASSERT_TRUE(Eventually([&] {
      ++knocks;
      Poke(*peer, "txtCRTCmd", "knock");
      return watch.Out().find("knock") != std::string::npos;
    }));
    // The same text poked twice must show twice, and the poke of GoExit between them shows that
    // the order holds across items.
    Poke(*peer, "txtCRTCmd", "Send");
    Poke(*peer, "GoExit", " ");
    Poke(*peer, "txtCRTCmd", "Send");
    const std::string tail = "txtCRTCmd: Send\r\nGoExit:  \r\ntxtCRTCmd: Send\r\n";
    ASSERT_TRUE(Eventually([&] { return watch.Out().find(tail) != std::string::npos; }));
    if (end == SIGTERM) {
      EXPECT_EQ(watch.Stop(SIGTERM), 0);
      EXPECT_EQ(watch.Err(), "");
    } else {
      EXPECT_EQ(serve->Stop(), 0);
      EXPECT_EQ(watch.Wait(), 2);
      EXPECT_EQ(watch.Err(), "tarvexctl: the service closed the conversation\n");
    }
    // Knocks sent before the links held went unseen; every one after that shows, in order.
    const std::string out = watch.Out();
    const std::string knock = "txtCRTCmd: knock\r\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // What precedes the tail must be whole knock lines of 18 characters: 54 characters are three
    // knocks. At least one was seen, and more than were sent would mean a repeated notification.
    const std::string knocksSeen = out.substr(0, out.size() - tail.size());
    ASSERT_EQ(knocksSeen.size() % knock.size(), 0u) << out;
    EXPECT_GE(knocksSeen.size() / knock.size(), 1u);
    EXPECT_LE(knocksSeen.size() / knock.size(), static_cast<size_t>(knocks));
    for (size_t at = 0; at < knocksSeen.size(); at += knock.size())
      EXPECT_EQ(knocksSeen.substr(at, knock.size()), knock) << out;
  }
}

// isoChannel holds raw trace text, so its card numbers are hidden as in the Data line of a
// record: a run of 13 or more digits keeps its first 6 and last 4, message type and bitmap
// digits that touch it included. Other items are shown as they are.
TEST_F(Client, RequestAndWatchHideTheCardNumbersOfIsoChannel) {
  auto serve = Serve();
  auto peer = OpenRaw();
  TBackgroundProcess masked(TarvexctlBesideMe(), {"watch", "isoChannel", "txtCRTCmd"});
  TBackgroundProcess clear(TarvexctlBesideMe(), {"watch", "--show-card-data", "isoChannel"});
  // The two watchers link at different moments, so the knocks go on until both have shown one;
  // only then is a poke certain to reach both.
  ASSERT_TRUE(Eventually([&] {
    Poke(*peer, "isoChannel", "knock");
    return masked.Out().find("knock") != std::string::npos &&
           clear.Out().find("knock") != std::string::npos;
  }));
  // The first run has 38 digits: message type, bitmap, the length 16 and the number touch, so 6
  // and 4 stay and 28 are hidden. The second stands alone with 16 digits and hides 6.
  const std::string line = "DATA : 02004000000000000000164111111111111111 card 5500000000000004";
  const std::string hidden = "DATA : 020040****************************1111 card 550000******0004";
  Poke(*peer, "isoChannel", line);
  Poke(*peer, "txtCRTCmd", "4111111111111111");
  // Waits for the last line each watcher is to print, so the order and masking of what came before
  // can be compared afterwards.
  ASSERT_TRUE(Eventually([&] {
    return masked.Out().ends_with("txtCRTCmd: 4111111111111111\r\n") &&
           clear.Out().ends_with("isoChannel: " + line + "\r\n");
  }));
  EXPECT_TRUE(
      masked.Out().ends_with("isoChannel: " + hidden + "\r\ntxtCRTCmd: 4111111111111111\r\n"))
      << masked.Out();
  EXPECT_EQ(masked.Stop(), 0);
  EXPECT_EQ(clear.Stop(), 0);

  struct Case {
    TArgs Args;
    std::string Out;
  };
  const Case cases[] = {
      {{"request", "isoChannel"}, hidden + "\r\n"},
      {{"request", "--show-card-data", "isoChannel"}, line + "\r\n"},
      {{"request", "txtCRTCmd"}, "4111111111111111\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[1]);
    const ProcessResult r = RunTarvexctl(c.Args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, "");
  }
  for (const char* command : {"request", "watch"}) {
    const std::string help = RunTarvexctl({command, "--help"}).Out;
    EXPECT_NE(help.find("  --show-card-data  show isoChannel as it is; by default every run of 13 "
                        "or more digits\n"
                        "                    keeps only its first 6 and last 4 digits, which also "
                        "hides message\n"
                        "                    type and bitmap digits that touch a run\n"),
              std::string::npos)
        << help;
  }
}

TEST_F(Client, FeedPokesEveryLineAsDecodeSplitsThemWithOrWithoutPipelining) {
  // A single feed opens and closes one conversation, and between the two lines serve must write
  // just what decode prints for the same trace.
  const std::string expected =
      "Tarvex Channel Open\r\n" + Decoded(kSample) + "Tarvex Channel Closed\r\n";
  struct Case {
    const char* Name;
    TArgs Args;
    std::string Input;
  };
  std::ifstream sample(kSample, std::ios::binary);
  const std::string sampleText((std::istreambuf_iterator<char>(sample)), {});
  const Case cases[] = {
      {"pipelined", {"feed", kSample}, ""},
      {"one at a time", {"feed", "--window", "1", kSample}, ""},
      {"standard input", {"feed", "-"}, sampleText},
  };
  for (const Case& c : cases) {
    // A fresh service for each case, since its output is compared from the start.
    auto serve = Serve();
    const ProcessResult r = RunTarvexctl(c.Args, c.Input);
    EXPECT_EQ(r.Status, 0) << c.Name << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << c.Name;
    // feed can end before the test has read all the output of serve. Waiting for the length alone
    // leaves any difference to the exact comparison, which shows both texts.
    ASSERT_TRUE(Eventually([&] { return serve->Out().size() >= expected.size(); })) << c.Name;
    EXPECT_EQ(serve->Stop(), 0);
    EXPECT_EQ(serve->Out(), expected) << c.Name;
  }
}

TEST_F(Client, FeedOnSendWaitsForSendThenPokesEverythingNotYetSent) {
  auto serve = Serve();
  const std::string trace = WriteTrace(kFirstMessage + kSecondMessage);
  TBackgroundProcess feed(TarvexctlBesideMe(), {"feed", "--on-send", trace});
  ASSERT_TRUE(Eventually([&] { return serve->Out() == "Tarvex Channel Open\r\n"; }));
  auto peer = OpenRaw();
  // Its links hold once its conversation is open; give it a moment to prove it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  peer->Send("REQUEST isoChannel CF_TEXT\n");
  // CR LF and a NUL with no text before them: isoChannel is still empty, so feed has poked nothing
  // although its conversation is open.
  EXPECT_EQ(peer->ReadLine(), "DATA %0D%0A%00");
  EXPECT_TRUE(feed.Running());
  Poke(*peer, "txtCRTCmd", "Send");
  EXPECT_EQ(feed.Wait(), 0) << feed.Err();
  // Closed only after feed has ended, so both Open lines come before the records and both Closed
  // lines after them.
  peer->Close();
  const std::string expected = "Tarvex Channel Open\r\nTarvex Channel Open\r\n" + Decoded(trace) +
                               "Tarvex Channel Closed\r\n" + "Tarvex Channel Closed\r\n";
  ASSERT_TRUE(Eventually([&] { return serve->Out().size() >= expected.size(); }));
  EXPECT_EQ(serve->Out(), expected);
}

// A FIFO (or a pipe) gives its lines as they are written: each is poked at once, not when some
// thousands have gathered or the writer has closed.
TEST_F(Client, FeedPokesTheLinesOfAFifoAsTheyArrive) {
  auto serve = Serve();
  const std::string fifo = Dir.Path() + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TBackgroundProcess feed(TarvexctlBesideMe(), {"feed", fifo});
  // Opening for writing fails at once until feed has the FIFO open for reading.
  int writer = -1;
  ASSERT_TRUE(Eventually([&] {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0;
  }));
  ::fcntl(writer, F_SETFL, 0);
  ASSERT_EQ(::write(writer, kFirstMessage.data(), kFirstMessage.size()),
            static_cast<ssize_t>(kFirstMessage.size()));
  ASSERT_TRUE(Eventually([&] { return serve->Out().find("Bits[070]") != std::string::npos; }))
      << serve->Out();
  // The writer is still open, so feed has seen no end of file: the record came out without one.
  EXPECT_TRUE(feed.Running());
  const std::string second = kSecondMessage + "\r\n";
  ASSERT_EQ(::write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ASSERT_TRUE(Eventually([&] { return serve->Out().find("0810") != std::string::npos; }));
  EXPECT_TRUE(feed.Running());
  ::close(writer);
  // Closing the last writer gives feed its end of file, an ordinary end with status 0.
  EXPECT_EQ(feed.Wait(), 0) << feed.Err();
  EXPECT_EQ(feed.Err(), "");
}

// Waiting for a writer that never comes, feed still honours signals and the stop request.
TEST_F(Client, FeedWaitingOnAFifoStopsOnSignalsAndTheStopRequest) {
  auto serve = Serve();
  const std::string fifo = Dir.Path() + "/idle.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* Name;
    TArgs Args;
    int Signal;  // 0: the stop request
    int Status;
    std::string Err;
  };
  // A signal gives 128 plus its number, 143 for SIGTERM and 130 for SIGINT, unless --follow makes
  // it a normal way to end. The message names no total, as the trace has not been read to its end.
  const Case cases[] = {
      {"SIGTERM", {"feed", fifo}, SIGTERM, 143, "tarvexctl: feed stopped after 0 lines\n"},
      {"SIGINT", {"feed", fifo}, SIGINT, 130, "tarvexctl: feed stopped after 0 lines\n"},
      {"SIGTERM with --follow", {"feed", "--follow", fifo}, SIGTERM, 0, ""},
      {"the stop request", {"feed", fifo}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Earlier cases have left their own Open lines in the same output, so only a rise in the count
    // shows that this feed has connected.
    const int before = Occurrences(serve->Out(), "Tarvex Channel Open\r\n");
    TBackgroundProcess feed(TarvexctlBesideMe(), c.Args);
    // Once its conversation is open, feed handles the signals itself.
    ASSERT_TRUE(
        Eventually([&] { return Occurrences(serve->Out(), "Tarvex Channel Open\r\n") > before; }));
    if (c.Signal != 0) {
      EXPECT_EQ(feed.Stop(c.Signal), c.Status);
    } else {
      // A stop request sent before its link on GoExit holds goes unseen: ask until it ends.
      EXPECT_TRUE(Eventually([&] {
        EXPECT_EQ(RunTarvexctl({"stop"}).Status, 0);
        return !feed.Running();
      }));
      EXPECT_EQ(feed.Wait(), c.Status);
    }
    EXPECT_EQ(feed.Err(), c.Err);
  }
}

// Stopped by a signal, feed says how far it got: N lines acknowledged of the M the trace holds
// once all of it has been read. A fake service answers the first pokes and then no more.
TEST_F(Client, FeedStoppedBySignalsSaysHowFarItGot) {
  const std::string trace = WriteTrace(kFirstMessage);
  struct Case {
    const char* Name;
    TArgs Args;
    int Answered;
    size_t FramesBeforeTheSignal;  // CONNECT, two ADVISEs, the pokes sent
    int Signal;
    int Status;
    std::string Err;
  };
  // Three frames open the conversation. With a window of 1 and two answers, the third poke is sent
  // and stays unanswered: 3 + 3 = 6. Without --window all five lines go out unanswered: 3 + 5 = 8.
  const Case cases[] = {
      {"two answered, one at a time",
       {"feed", "--window", "1", trace},
       2,
       6,
       SIGTERM,
       143,
       "tarvexctl: feed stopped after 2 of 5 lines\n"},
      {"none answered",
       {"feed", trace},
       0,
       8,
       SIGINT,
       130,
       "tarvexctl: feed stopped after 0 of 5 lines\n"},
      {"with --follow", {"feed", "--follow", trace}, 0, 8, SIGTERM, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Dir.Socket("tarvex"));
    TFakeService service(Dir.Socket("tarvex"), "ACK", c.Answered);
    // Declared after the service, so it is destroyed first: the destructor of the service waits
    // for its client to hang up.
    TBackgroundProcess feed(TarvexctlBesideMe(), c.Args);
    // The count comes to rest exactly here: in each case feed has nothing more it may send until
    // an answer comes.
    ASSERT_TRUE(Eventually([&] { return service.FrameCount() == c.FramesBeforeTheSignal; }));
    EXPECT_EQ(feed.Stop(c.Signal), c.Status);
    EXPECT_EQ(feed.Err(), c.Err);
    EXPECT_EQ(feed.Out(), "");
  }
}

// A poke without an answer ends feed after the wait; waiting for "Send" is not waiting for an
// answer. The wait is shortened for the test where the default is not what is tested.
TEST_F(Client, FeedGivesUpOnAPokeWithoutAnswer) {
  const std::string trace = WriteTrace(kFirstMessage);
  {
    std::filesystem::remove(Dir.Socket("tarvex"));
    TFakeService service(Dir.Socket("tarvex"), "ACK", 0);
    // The wait of 5 s is the default, and stays below the 10 s after which the fake service itself
    // would hang up.
    const ProcessResult r = RunTarvexctl({"feed", trace});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "tarvexctl: no answer from the service for 5 s\n");
  }
  ::setenv("TARVEXCTL_FEED_ANSWER_WAIT_S", "1", 1);
  {
    std::filesystem::remove(Dir.Socket("tarvex"));
    // The command inherits the shortened wait from the environment. One answer arrives before the
    // silence, so this shows that the wait also runs after feed has made progress.
    TFakeService service(Dir.Socket("tarvex"), "ACK", 1);
    const ProcessResult r = RunTarvexctl({"feed", trace});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "tarvexctl: no answer from the service for 1 s\n");
  }
  {
    // No "Send" ever comes: feed waits for it however long that takes.
    std::filesystem::remove(Dir.Socket("tarvex"));
    TFakeService service(Dir.Socket("tarvex"), "ACK", 0);
    TBackgroundProcess feed(TarvexctlBesideMe(), {"feed", "--on-send", trace});
    ASSERT_TRUE(Eventually([&] { return service.FrameCount() == 3; }));
    // Longer than the shortened wait of 1 s, which still applies: a feed that counted this as
    // waiting for an answer would have ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(feed.Running());
    EXPECT_EQ(feed.Stop(SIGTERM), 143);
    EXPECT_EQ(feed.Err(), "tarvexctl: feed stopped after 0 of 5 lines\n");
  }
  ::unsetenv("TARVEXCTL_FEED_ANSWER_WAIT_S");
}

TEST_F(Client, FeedFollowsAppendedLinesUntilTheStopRequest) {
  auto serve = Serve();
  const std::string trace = WriteTrace(kFirstMessage);
  TBackgroundProcess feed(TarvexctlBesideMe(), {"feed", "--follow", trace});
  ASSERT_TRUE(Eventually([&] { return serve->Out().find("Bits[070]") != std::string::npos; }));
  EXPECT_TRUE(feed.Running());
  // A last line without its terminator waits: the writer may not have finished it.
  std::ofstream(trace, std::ios::binary | std::ios::app) << kSecondMessage;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Only <End> is unfinished, and without it serve has no complete message to write, although the
  // lines before it may have arrived.
  EXPECT_EQ(serve->Out().find("0810"), std::string::npos);
  std::ofstream(trace, std::ios::binary | std::ios::app) << "\r\n";
  ASSERT_TRUE(Eventually([&] { return serve->Out().find("0810") != std::string::npos; }));
  auto peer = OpenRaw();
  // A single blank in GoExit is the stop request, the same one the stop command makes serve set;
  // nothing else ends this feed.
  Poke(*peer, "GoExit", " ");
  EXPECT_EQ(feed.Wait(), 0) << feed.Err();
  EXPECT_EQ(feed.Out(), "");
}

// The console's own execute commands: the exact frame reaches the service, and "sent" says
// that it acknowledged it.
TEST_F(Client, ConsoleCommandsSendTheirExecuteFrame) {
  struct Case {
    TArgs Args;
    std::string Socket;
    std::vector<std::string> Frames;
  };
  // Options work with a blank or an equals sign. The service name goes into CONNECT as given,
  // while the socket has it in lower case: Other is reached at "other". Each command ends with
  // DISCONNECT after its answer.
  const Case cases[] = {
      {{"clear-history"},
       "tarvex",
       {"CONNECT Data Tarvex", "EXECUTE [ClearHistory]", "DISCONNECT"}},
      {{"clear-all"}, "tarvex", {"CONNECT Data Tarvex", "EXECUTE [ClearAll]", "DISCONNECT"}},
      {{"stop"}, "tarvex", {"CONNECT Data Tarvex", "EXECUTE [Stop]", "DISCONNECT"}},
      {{"clear-all", "--service=Other", "--topic", "Log"},
       "other",
       {"CONNECT Log Other", "EXECUTE [ClearAll]", "DISCONNECT"}},
      {{"stop", "--topic=Data", "--service", "Other"},
       "other",
       {"CONNECT Data Other", "EXECUTE [Stop]", "DISCONNECT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    std::filesystem::remove(Dir.Socket(c.Socket));
    TFakeService service(Dir.Socket(c.Socket), "ACK");
    const ProcessResult r = RunTarvexctl(c.Args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "sent\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(service.Frames(), c.Frames);
  }
}

TEST_F(Client, AConsoleCommandTheServiceDoesNotProcessIsRejected) {
  TFakeService service(Dir.Socket("tarvex"), "NACK not now");
  const ProcessResult r = RunTarvexctl({"clear-all"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  // The words after NACK become the reason in the message, and the status is 1 because the service
  // did answer; the conversation is still ended in order.
  EXPECT_EQ(r.Err, "tarvexctl: execute: not processed: not now\n");
  EXPECT_EQ(service.Frames(),
            (std::vector<std::string>{"CONNECT Data Tarvex", "EXECUTE [ClearAll]", "DISCONNECT"}));
}

TEST_F(Client, ConsoleCommandsSayInTheirHelpThatTheWindowIgnoresThem) {
  const std::string options =
      "\n"
      "Options:\n"
      "  --service NAME    the service to talk to (Tarvex by default)\n"
      "  --topic NAME      the topic of the conversation (Data by default)\n"
      "  -h, --help        show this help\n"
      "\n"
      "Exit status: 0 done; 1 the service did not process a transaction; 2 a usage error, no\n"
      "service answering, the conversation lost, or standard output failed; 141 the reader of\n"
      "standard output went away.\n";
  struct Case {
    const char* Command;
    std::string Help;
  };
  // Compared whole, so a change of wording in the help must be made here too; the text all three
  // share stands in options.
  const Case cases[] = {
      {"clear-history",
       "Usage: tarvexctl clear-history [OPTIONS]\n"
       "\n"
       "Sends the execute command [ClearHistory]: 'tarvexctl serve' clears its history of\n"
       "message timestamps, so a message whose timestamp was seen before is recorded again.\n"
       "Prints \"sent\" once the service has acknowledged it. The console window acknowledges\n"
       "the command and ignores it.\n" +
           options},
      {"clear-all",
       "Usage: tarvexctl clear-all [OPTIONS]\n"
       "\n"
       "Sends the execute command [ClearAll]: 'tarvexctl serve' clears its history of message\n"
       "timestamps and writes the line \"Tarvex Log Cleared\" to its output. Prints \"sent\" once\n"
       "the service has acknowledged it. The console window acknowledges the command and\n"
       "ignores it.\n" +
           options},
      {"stop",
       "Usage: tarvexctl stop [OPTIONS]\n"
       "\n"
       "Sends the execute command [Stop]: 'tarvexctl serve' sets GoExit to a single blank, the\n"
       "stop request to the trace client. Prints \"sent\" once the service has acknowledged it.\n"
       "The console window acknowledges the command and ignores it.\n" +
           options},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    const ProcessResult r = RunTarvexctl({c.Command, "-h"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, c.Help);
    EXPECT_EQ(r.Err, "");
  }
}

TEST_F(Client, BadArgumentsAreUsageErrors) {
  struct Case {
    TArgs Args;
    std::string ErrStart;
  };
  // No service runs in this test, and a missing service would give status 2 as well, so the
  // messages are what show that the arguments, and for feed the file, are checked before
  // connecting.
  const Case cases[] = {
      {{"feed"}, "tarvexctl feed: wrong number of arguments\n"},
      {{"feed", "--window", "0", "x"},
       "tarvexctl feed: bad option '--window': '0' is not a number from 1 to 999999999\n"},
      {{"feed", "--follow", "-"}, "tarvexctl feed: --follow needs a file, not standard input\n"},
      {{"feed", "/nonexistent/trace"},
       "tarvexctl: /nonexistent/trace: No such file or directory\n"},
      {{"feed", ""}, "tarvexctl: '': No such file or directory\n"},
      {{"poke", "isoChannel"}, "tarvexctl poke: wrong number of arguments\n"},
      {{"request", "--format"}, "tarvexctl request: bad option '--format'\n"},
      {{"watch"}, "tarvexctl watch: wrong number of arguments\n"},
      {{"execute", "a", "b"}, "tarvexctl execute: wrong number of arguments\n"},
      {{"clear-all", "x"},
       "tarvexctl clear-all: wrong number of arguments\n"
       "Run 'tarvexctl clear-all --help' for usage.\n"},
      {{"clear-history", "--service="},
       "tarvexctl clear-history: --service needs a NAME\n"
       "Run 'tarvexctl clear-history --help' for usage.\n"},
      {{"stop", "--format", "CF_TEXT"},
       "tarvexctl stop: bad option '--format'\n"
       "Run 'tarvexctl stop --help' for usage.\n"},
      {{"stop", "--window=1"},
       "tarvexctl stop: bad option '--window=1'\n"
       "Run 'tarvexctl stop --help' for usage.\n"},
      {{"feed", "--window=0", "x"},
       "tarvexctl feed: bad option '--window': '0' is not a number from 1 to 999999999\n"},
      {{"feed", "--window", "many", "x"},
       "tarvexctl feed: bad option '--window': 'many' is not a number from 1 to 999999999\n"},
      {{"feed", "--window"}, "tarvexctl feed: bad option '--window'\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunTarvexctl(c.Args);
    EXPECT_EQ(r.Status, 2) << c.Args[0];
    // Only the start is compared, so a case need not spell out the usage text that may follow.
    EXPECT_EQ(r.Err.substr(0, c.ErrStart.size()), c.ErrStart) << c.Args[0];
  }
  for (const char* command :
       {"feed", "poke", "request", "watch", "execute", "clear-history", "clear-all", "stop"}) {
    const ProcessResult r = RunTarvexctl({command, "--help"});
    EXPECT_EQ(r.Status, 0) << command;
    EXPECT_EQ(r.Out.rfind(std::string("Usage: tarvexctl ") + command, 0), 0u) << command;
  }
}

}  // namespace
