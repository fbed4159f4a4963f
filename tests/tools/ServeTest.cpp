// tarvexctl serve as a real process, fed by real clients: tarvexctl itself, or raw peers that
// speak the wire protocol byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/platform/dde/ServiceTestKit.h"
#include "tests/tools/ProcessRunner.h"

namespace {

using TArgs = std::vector<std::string>;

// Runs the real server on a socket below a directory of the test's own and compares its complete
// output with the expected text. Clients are tarvexctl runs or raw peers; a raw peer reads the
// answer to each line before the next is sent, which fixes the order of the records. Tests that
// compare the log wait with Eventually for the last notice they expect, then stop the server, and
// only then compare. The sample trace here goes both to feed and to decode, so that one output can
// be checked against the other.
const std::string kSample = std::string(TARVEX_SOURCE_DIR) + "/examples/sample.trace";

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Occurrences(const std::string& Text, const std::string& Needle) {
  int n = 0;
  for (size_t at = Text.find(Needle); at != std::string::npos; at = Text.find(Needle, at + 1)) ++n;
  return n;
}

// One traced message as a client pokes it, and the record serve writes for it.
const char* const kMessage[] = {
    "<Begin>               10/06/15 08:00:00.10", "SOUR : SWITCH", "DEST : HOST",
    "DATA : 0800822000000000000004000000000000000615080000000001001", "<End>"};
// How the DATA line splits: 0800 is the type and the next 32 digits are the bitmap. Its leading
// 8220 sets bits 1, 7 and 11, where bit 1 announces the second half, and the 04 that starts that
// half sets bit 70. The remaining digits are 0615080000 for bit 7, 000001 for bit 11 and 001 for
// bit 70. The date in the begin line has the year first, so 10/06/15 becomes 2010/06/15.
const std::string kRecord =
    "Timestamp   : 2010/06/15 08:00:00.10\r\n"
    "Source      : SWITCH\r\n"
    "Destination : HOST\r\n"
    "MessageType : 0800\r\n"
    "Bitmap      : 82200000000000000400000000000000\r\n"
    "Bits[007] = [0615080000]\r\n"
    "Bits[011] = [000001]\r\n"
    "Bits[070] = [001]\r\n"
    "\r\n";

class Serve : public ::testing::Test {
 protected:
  // Returns once the service can be reached, so a test may connect at once. The check is an EXPECT
  // because an ASSERT needs a function that returns void; a failed start is reported with the
  // server's standard error and the test goes on.
  std::unique_ptr<TBackgroundProcess> Start(std::vector<std::string> Options = {}) {
    Options.insert(Options.begin(), "serve");
    auto serve = std::make_unique<TBackgroundProcess>(TarvexctlBesideMe(), Options);
    EXPECT_TRUE(WaitForService(Dir.Socket("tarvex"))) << serve->Err();
    return serve;
  }
  // Takes the conversation past its opening exchange: the ACK to CONNECT is read here, so the next
  // line a test reads answers its own first request.
  std::unique_ptr<TRawPeer> OpenRaw() {
    auto peer = std::make_unique<TRawPeer>();
    EXPECT_TRUE(peer->Connect(Dir.Socket("tarvex")));
    peer->Send("CONNECT Data Tarvex\n");
    EXPECT_EQ(peer->ReadLine(), "ACK");
    return peer;
  }
  // A member of the fixture, so it outlives the servers and peers, which are locals of the test
  // bodies.
  TTempRuntimeDir Dir;
};

// Six servers run one after the other on the same name, one for each mix of option and signal.
// What decode prints for the same file serves as the expected text, so the test needs no copy of
// the records.
TEST_F(Serve, LogsWhatDecodeLogsBetweenOpenAndCloseAndWithdrawsItsNameOnSignals) {
  for (const bool showCardData : {false, true}) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      auto serve = Start(showCardData ? std::vector<std::string>{"--show-card-data"}
                                      : std::vector<std::string>{});
      const ProcessResult fed = RunTarvexctl({"feed", kSample});
      EXPECT_EQ(fed.Status, 0) << fed.Err;
      // feed may be done before the server has written its closing notice, so the notice is
      // awaited before the signal is sent.
      ASSERT_TRUE(
          Eventually([&] { return Occurrences(serve->Out(), "Tarvex Channel Closed") == 1; }));
      // Status 0 shows that the server handled the signal and left by exit; ended by SIGTERM
      // itself it would give 128 + 15 = 143.
      EXPECT_EQ(serve->Stop(signal), 0);
      const ProcessResult decoded = RunTarvexctl(
          showCardData ? TArgs{"decode", "--show-card-data", kSample} : TArgs{"decode", kSample});
      ASSERT_EQ(decoded.Status, 0);
      EXPECT_EQ(serve->Out(),
                "Tarvex Channel Open\r\n" + decoded.Out + "Tarvex Channel Closed\r\n");
      // The socket file must be gone after a stop by signal, unlike after SIGKILL in the restart
      // test below.
      EXPECT_FALSE(std::filesystem::exists(Dir.Socket("tarvex")));
    }
  }
}

TEST_F(Serve, TwoClientsAtOnceFeedOneCapture) {
  auto serve = Start();
  auto a = OpenRaw();
  auto b = OpenRaw();
  // One message whose lines come from both conversations.
  const char* lines[][2] = {
      {"a", "<Begin>               10/06/15 08:00:00.10"},
      {"b", "SOUR : SWITCH"},
      {"a", "DEST : HOST"},
      {"b", "DATA : 0800822000000000000004000000000000000615080000000001001"},
      {"a", "<End>"},
  };
  for (const auto& [who, line] : lines) {
    TRawPeer& peer = *(who[0] == 'a' ? a : b);
    peer.Send(std::string("POKE isoChannel CF_TEXT ") + line + "\n");
    // Waiting for the ACK before the other peer sends is what orders lines from two connections.
    // Without it the server could take them in another order and the message would not come
    // together as expected.
    ASSERT_EQ(peer.ReadLine(), "ACK");
  }
  a->Send("DISCONNECT\n");
  EXPECT_EQ(a->ReadLine(), "ACK");
  // One peer says DISCONNECT and the other just closes its socket; both must lead to a closing
  // notice, hence the count of 2.
  b->Close();
  ASSERT_TRUE(Eventually([&] { return Occurrences(serve->Out(), "Tarvex Channel Closed") == 2; }));
  EXPECT_EQ(serve->Stop(), 0);
  EXPECT_EQ(serve->Out(),
            "Tarvex Channel Open\r\n"
            "Tarvex Channel Open\r\n"
            "Timestamp   : 2010/06/15 08:00:00.10\r\n"
            "Source      : SWITCH\r\n"
            "Destination : HOST\r\n"
            "MessageType : 0800\r\n"
            "Bitmap      : 82200000000000000400000000000000\r\n"
            "Bits[007] = [0615080000]\r\n"
            "Bits[011] = [000001]\r\n"
            "Bits[070] = [001]\r\n"
            "\r\n"
            "Tarvex Channel Closed\r\n"
            "Tarvex Channel Closed\r\n");
}

// The console without a window carries out the three execute commands, matched byte for
// byte: the history cleared (the same message is recorded again), the log cleared (said in the
// output), the stop request. Every command is acknowledged, one of ours or not.
TEST_F(Serve, CarriesOutTheExecuteCommandsOnTheWire) {
  auto serve = Start();
  auto peer = OpenRaw();
  peer->Send("ADVISE GoExit CF_TEXT HOT\n");
  ASSERT_EQ(peer->ReadLine(), "ACK");
  // An ASSERT that fails in here leaves only the lambda, not the test, which then goes on with its
  // next step.
  const auto feedMessage = [&] {
    for (const char* line : kMessage) {
      peer->Send(std::string("POKE isoChannel CF_TEXT ") + line + "\n");
      ASSERT_EQ(peer->ReadLine(), "ACK");
    }
  };
  const auto execute = [&](const std::string& Command) {
    peer->Send("EXECUTE " + Command + "\n");
    EXPECT_EQ(peer->ReadLine(), "ACK") << Command;
  };

  feedMessage();
  feedMessage();  // the same timestamp: dropped
  execute("[ClearHistory]");
  feedMessage();
  // Differs from the real command only in case, so it is acknowledged without effect: the expected
  // output has a single "Tarvex Log Cleared".
  execute("[clearall]");
  execute("[ClearAll]");
  // The same timestamp is recorded a third time, which shows that [ClearAll] empties the history
  // as well as the log.
  feedMessage();
  // The trailing space makes this no stop request. execute expects the ACK as the very next line,
  // so a notification sent here would fail the check.
  execute("[Stop] ");
  peer->Send("EXECUTE [Stop]\n");
  // The notification precedes the ACK of the command that caused it. One space ends the item name,
  // so the data is a second space followed by CR, LF and NUL, written as percent escapes.
  EXPECT_EQ(peer->ReadLine(), "NOTIFY GoExit  %0D%0A%00");
  EXPECT_EQ(peer->ReadLine(), "ACK");
  peer->Send("DISCONNECT\n");
  // The answer shows that the server still serves after the stop request, which only notified the
  // subscriber. It is ended by the Stop call below.
  EXPECT_EQ(peer->ReadLine(), "ACK");
  ASSERT_TRUE(Eventually([&] { return Occurrences(serve->Out(), "Tarvex Channel Closed") == 1; }));
  EXPECT_EQ(serve->Stop(), 0);

  EXPECT_EQ(serve->Out(), "Tarvex Channel Open\r\n" + kRecord + kRecord + "Tarvex Log Cleared\r\n" +
                              kRecord + "Tarvex Channel Closed\r\n");
}

// The same through the client commands, each a conversation of its own: a message recorded
// again after clear-history, the log cleared, the stop request.
TEST_F(Serve, ClientCommandsReachTheConsole) {
  auto serve = Start();
  // This connection stays open through all three commands: it pokes the messages and receives the
  // notification that the stop command sets off.
  auto watcher = OpenRaw();
  watcher->Send("ADVISE GoExit CF_TEXT HOT\n");
  ASSERT_EQ(watcher->ReadLine(), "ACK");
  const auto feedMessage = [&] {
    for (const char* line : kMessage) {
      watcher->Send(std::string("POKE isoChannel CF_TEXT ") + line + "\n");
      ASSERT_EQ(watcher->ReadLine(), "ACK");
    }
  };
  const auto run = [](const char* Command) {
    const ProcessResult r = RunTarvexctl({Command});
    EXPECT_EQ(r.Status, 0) << Command << ": " << r.Err;
    EXPECT_EQ(r.Out, "sent\n") << Command;
  };
  feedMessage();
  run("clear-history");
  feedMessage();
  run("clear-all");
  run("stop");
  EXPECT_EQ(watcher->ReadLine(), "NOTIFY GoExit  %0D%0A%00");
  watcher->Close();
  // Three client commands with a conversation each, and the watcher itself, make four closings.
  ASSERT_TRUE(Eventually([&] { return Occurrences(serve->Out(), "Tarvex Channel Closed") == 4; }));
  EXPECT_EQ(serve->Stop(), 0);
  EXPECT_EQ(serve->Out(), "Tarvex Channel Open\r\n" + kRecord +                     // the watcher
                              "Tarvex Channel Open\r\nTarvex Channel Closed\r\n" +  // clear-history
                              kRecord +
                              "Tarvex Channel Open\r\nTarvex Log Cleared\r\n"  // clear-all
                              "Tarvex Channel Closed\r\n"
                              "Tarvex Channel Open\r\nTarvex Channel Closed\r\n"  // stop
                              "Tarvex Channel Closed\r\n");
}

// The second server asks for the name in capitals and still meets the first, as the socket path in
// its message is the lower-case one. Being refused gives status 1, not the 2 of a usage error.
TEST_F(Serve, ASecondServerIsRefusedAndARestartAfterKillListensAtOnce) {
  auto first = Start();
  TBackgroundProcess second(TarvexctlBesideMe(), {"serve", "--service", "TARVEX"});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.Err(),
            "tarvexctl: service name 'TARVEX' is already registered by a running "
            "server (" +
                Dir.Socket("tarvex") + ")\n");
  // The refused server must have left the socket of the first in working order.
  EXPECT_EQ(RunTarvexctl({"poke", "isoChannel", "still the first"}).Status, 0);

  // SIGKILL cannot be handled, so the server has no chance to remove its socket. The file that
  // stays must not keep the next server from taking the name, nor make it print anything to
  // standard error.
  EXPECT_EQ(first->Stop(SIGKILL), 128 + SIGKILL);
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("tarvex")));  // left behind by the dead one
  TBackgroundProcess restarted(TarvexctlBesideMe(), {"serve"});
  ASSERT_TRUE(WaitForService(Dir.Socket("tarvex")));
  EXPECT_TRUE(restarted.Running()) << restarted.Err();
  const ProcessResult poke = RunTarvexctl({"poke", "isoChannel", "x"});
  EXPECT_EQ(poke.Status, 0) << poke.Err;
  EXPECT_EQ(restarted.Stop(), 0);
  EXPECT_EQ(restarted.Err(), "");
}

TEST_F(Serve, AutoFetchSetsSendOnEveryTick) {
  auto serve = Start({"--auto-fetch", "20"});
  auto peer = OpenRaw();
  peer->Send("ADVISE txtCRTCmd CF_TEXT HOT\n");
  ASSERT_EQ(peer->ReadLine(), "ACK");
  // The peer sends nothing between these reads, so the three lines can only come from the timer.
  for (int tick = 0; tick < 3; ++tick)
    EXPECT_EQ(peer->ReadLine(), "NOTIFY txtCRTCmd Send%0D%0A%00");
}

TEST_F(Serve, BadOptionsAreUsageErrors) {
  const TArgs cases[] = {
      {"serve", "--auto-fetch", "fast"},
      {"serve", "--auto-fetch", "-5"},
      {"serve", "--auto-fetch"},
      {"serve", "--service"},
      {"serve", "--bogus"},
      {"serve", "--format", "xml"},
      {"serve", "--format"},
      {"serve", "--mti", "02"},
      {"serve", "--bit", "0=1"},
      {"serve", "--no-bit"},
      {"serve", "--since", "yesterday"},
      // "--" ends the options, and serve takes no operands.
      {"serve", "--", "x"},
      {"serve", "--", "--help"},
  };
  // A usage error gives status 2, leaves standard output empty and points to the help. The last
  // argument labels the row that fails.
  for (const TArgs& args : cases) {
    const ProcessResult r = RunTarvexctl(args);
    EXPECT_EQ(r.Status, 2) << args.back();
    EXPECT_EQ(r.Out, "") << args.back();
    EXPECT_NE(r.Err.find("Run 'tarvexctl serve --help' for usage."), std::string::npos);
  }
  // As an option --help succeeds; the last row above has it after "--", where it is an operand and
  // is refused.
  EXPECT_EQ(RunTarvexctl({"serve", "--help"}).Status, 0);
  const ProcessResult unknown = RunTarvexctl({"serve", "--", "x"});
  EXPECT_EQ(unknown.Err,
            "tarvexctl serve: unknown argument 'x'\n"
            "Run 'tarvexctl serve --help' for usage.\n");
}

TEST_F(Serve, FilterOptionErrorsNameTheOptionAndTheValue) {
  // Each row holds only the first line of the message; the loop adds the usage line they share. In
  // "0200,2" the first type is valid, so the message names just the '2', and "T9:05" is refused
  // because the hour needs two digits.
  const struct {
    TArgs Args;
    std::string Err;
  } cases[] = {
      {{"serve", "--format", "xml"}, "tarvexctl serve: invalid format 'xml' (text or json)\n"},
      {{"serve", "--format"}, "tarvexctl serve: --format needs text or json\n"},
      {{"serve", "--mti"}, "tarvexctl serve: --mti needs a LIST of message types\n"},
      {{"serve", "--mti", "0200,2"},
       "tarvexctl serve: invalid message type '2' for --mti (4 digits, x for any: 0200, "
       "02xx)\n"},
      {{"serve", "--bit", "200=1"}, "tarvexctl serve: invalid bit '200' for --bit (2 to 128)\n"},
      {{"serve", "--until", "2010-06-15T9:05"},
       "tarvexctl serve: invalid time '2010-06-15T9:05' for --until "
       "(YYYY-MM-DD[Thh:mm[:ss[.mmm]]], local time)\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunTarvexctl(c.Args);
    EXPECT_EQ(r.Status, 2) << c.Args.back();
    EXPECT_EQ(r.Err, c.Err + "Run 'tarvexctl serve --help' for usage.\n");
  }
}

// JSON lines for the notices and the records the filter keeps; a record it keeps back still
// joins the history, so the same message poked again is dropped as a duplicate.
TEST_F(Serve, JsonLinesOfTheRecordsTheFiltersKeep) {
  auto serve = Start({"--format", "json", "--source", "SWITCH", "--names"});
  auto peer = OpenRaw();
  const auto poke = [&peer](const std::vector<std::string>& Lines) {
    for (const std::string& line : Lines) {
      peer->Send("POKE isoChannel CF_TEXT " + line + "\n");
      ASSERT_EQ(peer->ReadLine(), "ACK");
    }
  };
  const std::vector<std::string> fromHost = {
      "<Begin>               10/06/15 08:00:00.45", "SOUR : HOST", "DEST : SWITCH",
      "DATA : 081082200000020000000400000000000000061508000000000100001", "<End>"};
  const std::vector<std::string> fromSwitchAgain = {
      "<Begin>               10/06/15 08:00:00.45", "SOUR : SWITCH", "DEST : HOST",
      "DATA : 0800822000000000000004000000000000000615080000000002001", "<End>"};
  // The first message comes from HOST and is held back by --source SWITCH. The third comes from
  // SWITCH and would pass the filter, but has the timestamp of the first, so its absence from the
  // output shows that the first is in the history. The two differ in source, destination and data:
  // the timestamp alone makes a duplicate.
  poke(fromHost);
  poke(std::vector<std::string>(std::begin(kMessage), std::end(kMessage)));
  poke(fromSwitchAgain);
  peer->Close();
  // With JSON output the closing notice is an object too, so this text is awaited in place of
  // "Tarvex Channel Closed".
  ASSERT_TRUE(Eventually([&] { return Occurrences(serve->Out(), "{\"event\":\"close\"}") == 1; }));
  EXPECT_EQ(serve->Stop(), 0);
  EXPECT_EQ(serve->Out(),
            "{\"event\":\"open\"}\n"
            // ".10" in the begin line is 10 milliseconds.
            R"({"timestamp":"2010-06-15T08:00:00.010","clock":false,"source":"SWITCH",)"
            R"("destination":"HOST","mti":"0800","bitmap":"82200000000000000400000000000000",)"
            R"("fields":{"7":{"value":"0615080000","name":"Transmission date and time"},)"
            R"("11":{"value":"000001","name":"System trace audit number"},)"
            R"("70":{"value":"001","name":"Network management information code"}}})"
            "\n{\"event\":\"close\"}\n");
}

TEST_F(Serve, NamesInTheTextRecords) {
  auto serve = Start({"--names"});
  auto peer = OpenRaw();
  for (const char* line : kMessage) {
    peer->Send(std::string("POKE isoChannel CF_TEXT ") + line + "\n");
    ASSERT_EQ(peer->ReadLine(), "ACK");
  }
  peer->Close();
  ASSERT_TRUE(Eventually([&] { return Occurrences(serve->Out(), "Tarvex Channel Closed") == 1; }));
  EXPECT_EQ(serve->Stop(), 0);
  // The record is kRecord with a name, after two spaces, on the type line and on each bit line;
  // the other lines stay as they are without --names.
  EXPECT_EQ(serve->Out(),
            "Tarvex Channel Open\r\n"
            "Timestamp   : 2010/06/15 08:00:00.10\r\n"
            "Source      : SWITCH\r\n"
            "Destination : HOST\r\n"
            "MessageType : 0800  Network management request\r\n"
            "Bitmap      : 82200000000000000400000000000000\r\n"
            "Bits[007] = [0615080000]  Transmission date and time\r\n"
            "Bits[011] = [000001]  System trace audit number\r\n"
            "Bits[070] = [001]  Network management information code\r\n"
            "\r\n"
            "Tarvex Channel Closed\r\n");
}

// Nothing follows the "--", which is accepted. The name given as Other is served on the lower-case
// socket.
TEST_F(Serve, ADoubleDashEndsItsOptions) {
  TBackgroundProcess serve(TarvexctlBesideMe(), {"serve", "--service", "Other", "--"});
  ASSERT_TRUE(WaitForService(Dir.Socket("other"))) << serve.Err();
  EXPECT_EQ(serve.Stop(), 0);
  EXPECT_EQ(serve.Err(), "");
}

// A directory made unsafe while serving keeps serve from taking its name back: the log gets
// the first failure and the recovery, standard error every failed attempt in between.
TEST(ServeName, EveryFailedRetakeGoesToStandardErrorTheLogGetsTheFirstAndTheRecovery) {
  TTempRuntimeDir dir;
  TBackgroundProcess serve(TarvexctlBesideMe(), {"serve"});
  ASSERT_TRUE(WaitForService(dir.Socket("tarvex"))) << serve.Err();
  const std::string folder = dir.Path() + "/tarvex";
  const std::string unsafe = "tarvexctl: the socket directory " + folder +
                             " is open to other users (mode 0777; it must be 0700)\n";
  // The mode is changed before the socket is removed. The other way round, the server could take
  // its name back before the directory was open to others, and no failure would be seen.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::unlink(dir.Socket("tarvex").c_str()), 0);
  // Two copies on standard error prove a second attempt, while the log compared at the end may
  // hold the error only once.
  ASSERT_TRUE(Eventually([&] { return Occurrences(serve.Err(), unsafe) >= 2; }, 15000))
      << serve.Err();
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_TRUE(WaitForService(dir.Socket("tarvex"))) << serve.Err();
  // The socket can answer before the notice is written, so the notice is awaited on its own.
  ASSERT_TRUE(
      Eventually([&] { return Occurrences(serve.Out(), "Tarvex Service Registered") == 1; }));
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
  EXPECT_EQ(serve.Out(), "Tarvex Service Error: the socket directory " + folder +
                             " is open to other users (mode 0777; it must be 0700)\r\n"
                             "Tarvex Service Registered\r\n");
}

}  // namespace
