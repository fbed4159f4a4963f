// Standard output of tarvexctl, whatever the command: a reader that has gone ends it quietly
// with 141, any other failed write is said with its reason and gives 2, and a terminal is shown
// control bytes as \xHH while anything else gets the bytes exactly.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/dde/ServiceTestKit.h"
#include "tests/tools/ProcessRunner.h"

namespace {

using TArgs = std::vector<std::string>;

// On Linux every write to /dev/full fails with ENOSPC, whose text ends kFullError.
const TOutputTo kFull{TOutputTo::File, "/dev/full"};
const TOutputTo kGone{TOutputTo::GonePipe, ""};
const TOutputTo kTerminal{TOutputTo::Terminal, ""};
const std::string kFullError = "tarvexctl: standard output: No space left on device\n";

// The first bitmap, 8220000000000000, sets bits 1, 7 and 11, and the second, 0400000000000000,
// sets bit 70. The data is then 1214093000, 000123 and 301.
const std::string kNetwork = "0800822000000000000004000000000000001214093000000123301";

// Bit 41 holds an escape sequence that sets a colour, a bell and a C1 control (CSI).
const std::string kControlMessage =
    "0800"
    "0000000000800000"
    "\x1B[31mX\x07\x9B";

// The Message line gives the input in hex, so its control bytes look the same on a terminal and in
// a pipe. Only the Bits[041] line differs, hence the one parameter.
std::string ControlDescription(const std::string& Bit41) {
  return "\r\n"
         "Message         : [30 38 30 30 30 30 30 30 30 30 30 30 30 30 38 30 30 30 30 30 1B 5B 33 "
         "31 6D 58 07 9B]\r\n"
         "RawData         : []\r\n"
         "SourceIP        : \r\n"
         "SourcePort      : 0\r\n"
         "DestIP          : \r\n"
         "DestPort        : 0\r\n"
         "ISO Header  : []\r\n"
         "MessageType : 0800\r\n"
         "Bitmap      : 0000000000800000\r\n"
         "Bits[041] = [" +
         Bit41 +
         "]\r\n"
         "ISO Tailer  : []\r\n";
}

// The bytes of bit 41 hold no line feed, so the DATA line stays one line of the trace.
std::string ControlTrace() {
  return "<Begin>               10/06/15 08:00:00.10\n"
         "SOUR : SWITCH\n"
         "DEST : HOST\n"
         "DATA : " +
         kControlMessage +
         "\n"
         "<End>\n";
}

std::string ControlRecord(const std::string& Bit41) {
  return "Timestamp   : 2010/06/15 08:00:00.10\r\n"
         "Source      : SWITCH\r\n"
         "Destination : HOST\r\n"
         "MessageType : 0800\r\n"
         "Bitmap      : 0000000000800000\r\n"
         "Bits[041] = [" +
         Bit41 + "]\r\n\r\n";
}

struct TOfflineCase {
  const char* Name;
  TArgs Args;
  std::string Input;
};

// Commands that need no service, each of which writes something.
const std::vector<TOfflineCase> kOffline = {
    {"describe", {"describe"}, kNetwork},
    {"describe --partial", {"describe", "--partial"}, "0200"},
    {"decode", {"decode"}, ControlTrace()},
    {"the command list", {"--help"}, ""},
    {"the version", {"--version"}, ""},
    {"help of a command", {"help", "serve"}, ""},
    {"--help of a command", {"feed", "--help"}, ""},
};

TEST(Output, AFullDeviceIsSaidAndAReaderGoneEndsQuietly) {
  for (const TOfflineCase& c : kOffline) {
    SCOPED_TRACE(c.Name);
    // The plain run tells whether the command reports a problem of its own: for "0200", a type
    // without a bitmap, that is status 1 and a line on standard error. A failed write replaces
    // that status with 2 or 141, but the line is still expected.
    const int normal = RunTarvexctl(c.Args, c.Input).Status;
    const ProcessResult full = RunTarvexctl(c.Args, c.Input, kFull);
    EXPECT_EQ(full.Status, 2);
    EXPECT_FALSE(full.Signalled);
    // describe --partial says why the message did not parse before it writes.
    EXPECT_TRUE(full.Err.ends_with(kFullError)) << full.Err;
    const ProcessResult gone = RunTarvexctl(c.Args, c.Input, kGone);
    // 141 is 128 + 13, what a shell reports for a process killed by SIGPIPE. Signalled has to be
    // false, so the program must exit with that number itself.
    EXPECT_EQ(gone.Status, 141);
    EXPECT_FALSE(gone.Signalled);
    EXPECT_EQ(gone.Err, normal == 1 ? "tarvexctl: Primary Bitmap Length is Invalid\n" : "");
  }
}

// decode | head -1: the reader takes one line of a long output and goes.
TEST(Output, DecodeEndsWhenItsReaderGoesMidway) {
  const std::string path = ::testing::TempDir() + "output_long_trace";
  {
    // The inner scope closes the stream, so the whole trace is on disk before decode opens it.
    std::ofstream trace(path, std::ios::binary);
    char begin[64];
    // At well over 100 bytes a record, 6000 records come to more than 600,000 bytes, far beyond
    // the usual 64 KiB of a Linux pipe, so decode still has output to write when the reader goes.
    // The messages are one second apart: i = 3661 gives 01:01:01.
    for (int i = 0; i < 6000; ++i) {
      std::snprintf(begin, sizeof begin, "<Begin>               10/06/15 %02d:%02d:%02d.00\n",
                    i / 3600, i / 60 % 60, i % 60);
      trace << begin << "SOUR : SWITCH\nDEST : HOST\nDATA : " << kNetwork << "\n<End>\n";
    }
  }
  TPipedTarvexctl decode({"decode", path});
  EXPECT_EQ(decode.ReadLine(), "Timestamp   : 2010/06/15 00:00:00.00\r\n");
  decode.CloseOutput();
  EXPECT_EQ(decode.Wait(), 141);
  EXPECT_FALSE(decode.Signalled());
  EXPECT_EQ(decode.Err(), "");
  std::remove(path.c_str());
}

TEST(Output, ATerminalIsShownControlBytesAsEscapes) {
  const std::string escaped = "\\x1B[31mX\\x07\\x9B";
  const std::string raw = "\x1B[31mX\x07\x9B";
  struct Case {
    const char* Name;
    TArgs Args;
    std::string Input;
    std::string OnTerminal;
    std::string Elsewhere;
  };
  const Case cases[] = {
      {"describe",
       {"describe"},
       kControlMessage,
       ControlDescription(escaped),
       ControlDescription(raw)},
      {"decode", {"decode"}, ControlTrace(), ControlRecord(escaped), ControlRecord(raw)},
      // Every C0 control but a CR LF pair, DEL and the C1 range; what is next to them stays.
      {"describe, every kind of byte",
       {"describe"},
       "0800"
       "0000000000800000"
       "\r\n\n\r\t\x7F\x80\xA0",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ProcessResult terminal = RunTarvexctl(c.Args, c.Input, kTerminal);
    EXPECT_EQ(terminal.Status, 0);
    EXPECT_EQ(terminal.Err, "");
    const ProcessResult pipe = RunTarvexctl(c.Args, c.Input);
    EXPECT_EQ(pipe.Status, 0);
    // An empty OnTerminal marks the case that is checked by its Bits[041] line alone.
    if (c.OnTerminal.empty()) {
      // The first CR LF stays as a pair, while the LF and the CR after it are in the wrong order
      // to be one and are escaped singly. 0x80 is the first byte of the C1 range and 0xA0 the
      // first one past its end, so 0xA0 comes through unchanged.
      EXPECT_NE(terminal.Out.find("Bits[041] = [\r\n\\x0A\\x0D\\x09\\x7F\\x80\xA0]\r\n"),
                std::string::npos)
          << terminal.Out;
      EXPECT_NE(pipe.Out.find("Bits[041] = [\r\n\n\r\t\x7F\x80\xA0]\r\n"), std::string::npos)
          << pipe.Out;
    } else {
      EXPECT_EQ(terminal.Out, c.OnTerminal);
      EXPECT_EQ(pipe.Out, c.Elsewhere);
    }
  }
  // Help is the program's own text, line feeds and all.
  const ProcessResult help = RunTarvexctl({"--help"}, "", kTerminal);
  // The lone line feeds of the help text would show as \x0A if it were escaped as message data is.
  EXPECT_EQ(help.Out, RunTarvexctl({"--help"}).Out);
}

class ServiceOutput : public ::testing::Test {
 protected:
  // Waiting for the socket keeps a test from connecting before serve listens. The check is
  // EXPECT_TRUE because the ASSERT macros can't be used in a function that returns a value.
  std::unique_ptr<TBackgroundProcess> Serve() {
    auto serve = std::make_unique<TBackgroundProcess>(TarvexctlBesideMe(), TArgs{"serve"});
    EXPECT_TRUE(WaitForService(Dir.Socket("tarvex"))) << serve->Err();
    return serve;
  }
  std::unique_ptr<TRawPeer> OpenRaw() {
    auto peer = std::make_unique<TRawPeer>();
    EXPECT_TRUE(peer->Connect(Dir.Socket("tarvex")));
    peer->Send("CONNECT Data\n");
    EXPECT_EQ(peer->ReadLine(), "ACK");
    return peer;
  }
  // The text goes into the line as it is, so the caller writes control bytes as %XX; a raw line
  // feed would end the request early. Reading the ACK here keeps replies in step with requests.
  static void Poke(TRawPeer& Peer, const std::string& Item, const std::string& EscapedText) {
    Peer.Send("POKE " + Item + " CF_TEXT " + EscapedText + "\n");
    EXPECT_EQ(Peer.ReadLine(), "ACK");
  }

  // As a member of the fixture it outlives the processes and peers that the test bodies hold as
  // locals.
  TTempRuntimeDir Dir;
};

TEST_F(ServiceOutput, ServeEndsWithdrawingItsNameWhenItsOutputFails) {
  struct Case {
    const char* Name;
    TOutputTo To;
    bool ReadOneLine;
    int Status;
    std::string Err;
  };
  const Case cases[] = {
      {"a full device", kFull, false, 2, kFullError},
      {"a reader that read one line and went", {}, true, 141, ""},
      {"a reader gone before the start", kGone, false, 141, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPipedTarvexctl serve({"serve"}, c.To);
    // With the reader gone from the start, serve may end before its socket could be seen, so that
    // case only waits for the end.
    if (c.To.Kind != TOutputTo::GonePipe) {
      ASSERT_TRUE(WaitForService(Dir.Socket("tarvex"))) << serve.Err();
      // Opening a conversation makes serve log "Tarvex Channel Open"; the conversation then
      // stays idle, so a reader that goes is noticed with nothing to write.
      TRawPeer peer;
      ASSERT_TRUE(peer.Connect(Dir.Socket("tarvex")));
      peer.Send("CONNECT Data\n");
      if (c.ReadOneLine) {
        EXPECT_EQ(serve.ReadLine(), "Tarvex Channel Open\r\n");
        serve.CloseOutput();
      }
      // peer is still in scope here, so serve has to end while the conversation is open.
      EXPECT_EQ(serve.Wait(), c.Status);
    } else {
      EXPECT_EQ(serve.Wait(), c.Status);
    }
    EXPECT_FALSE(serve.Signalled());
    EXPECT_EQ(serve.Err(), c.Err);
    // The cases share one socket path, so a name left behind could also pass for the next serve
    // being ready.
    EXPECT_FALSE(std::filesystem::exists(Dir.Socket("tarvex")));
  }
}

TEST_F(ServiceOutput, WatchEndsWhenItsOutputFails) {
  auto serve = Serve();
  auto peer = OpenRaw();
  // watch | head -1: one notification read, then the reader goes while nothing is notified.
  {
    TPipedTarvexctl watch({"watch", "txtCRTCmd"});
    std::string line;
    // A poke sent before watch has its link is not shown, so the poke is repeated until a line
    // arrives.
    ASSERT_TRUE(Eventually([&] {
      Poke(*peer, "txtCRTCmd", "knock");
      line = watch.ReadLine(50);
      return !line.empty();
    }));
    EXPECT_EQ(line, "txtCRTCmd: knock\r\n");
    watch.CloseOutput();
    EXPECT_EQ(watch.Wait(), 141);
    EXPECT_FALSE(watch.Signalled());
    EXPECT_EQ(watch.Err(), "");
  }
  // watch >/dev/full: the first notification fails.
  {
    TPipedTarvexctl watch({"watch", "txtCRTCmd"}, kFull);
    // Nothing can be read back from the full device, so the sign that a notification arrived is
    // that watch has ended.
    ASSERT_TRUE(Eventually([&] {
      Poke(*peer, "txtCRTCmd", "knock");
      return !watch.Running();
    }));
    EXPECT_EQ(watch.Wait(), 2);
    EXPECT_EQ(watch.Err(), kFullError);
  }
  // Losing both watchers must not have ended serve: it still stops with 0.
  EXPECT_EQ(serve->Stop(), 0);
}

TEST_F(ServiceOutput, OneShotCommandsReportTheirOutput) {
  auto serve = Serve();
  auto peer = OpenRaw();
  // %1B and %07 stand for ESC and BEL. The item keeps this text through the clear-all runs below,
  // as the last two requests expect it again.
  Poke(*peer, "txtCRTCmd", "a%1B]0;title%07b");
  for (const TArgs& args : {TArgs{"request", "txtCRTCmd"}, TArgs{"clear-all"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult full = RunTarvexctl(args, "", kFull);
    EXPECT_EQ(full.Status, 2);
    EXPECT_EQ(full.Err, kFullError);
    const ProcessResult gone = RunTarvexctl(args, "", kGone);
    EXPECT_EQ(gone.Status, 141);
    EXPECT_FALSE(gone.Signalled);
    EXPECT_EQ(gone.Err, "");
  }
  const ProcessResult terminal = RunTarvexctl({"request", "txtCRTCmd"}, "", kTerminal);
  EXPECT_EQ(terminal.Status, 0);
  EXPECT_EQ(terminal.Out, "a\\x1B]0;title\\x07b\r\n");
  const ProcessResult pipe = RunTarvexctl({"request", "txtCRTCmd"});
  // The literal is split because \x takes every hex digit that follows: "\x07b" would be the
  // single character 0x7B.
  EXPECT_EQ(pipe.Out,
            "a\x1B]0;title\x07"
            "b\r\n");
  EXPECT_EQ(serve->Stop(), 0);
}

}  // namespace
