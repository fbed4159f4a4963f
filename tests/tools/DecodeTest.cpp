// tarvexctl decode, end to end: the real binary on small traces, whole output byte for byte.
// Golden texts are raw literals whose line breaks stand for CR LF: every logged text ends with
// one, so each record is followed by an empty line as in the log window.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestMessages.h"
#include "tests/tools/ProcessRunner.h"

namespace {

std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "decode_" + std::to_string(getpid()) + "_" + Name;
}

std::string WriteTemp(const std::string& Name, const std::string& Content) {
  const std::string path = TempPath(Name);
  std::ofstream(path, std::ios::binary) << Content;
  return path;
}

size_t Count(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t p = Text.find(Part); p != std::string::npos; p = Text.find(Part, p + 1)) ++n;
  return n;
}

// A sale with a card number, over two body lines; the lines end in LF.
const std::string kSale = WireText("0200", {{2, "4111111111111111"},
                                            {3, "380000"},
                                            {4, "000000150000"},
                                            {11, "000123"},
                                            {41, "TERM0001"},
                                            {48, "0215550100001000000150000"},
                                            {63, "121"}});

// One trace line per source line.
// clang-format off
const std::string kSaleTrace =
    "<Begin> #0001         10/06/15 13:45:07.25\n"
    "SOUR : SWITCH\n"
    "DEST : PREPAID\n"
    "DATA : " + kSale.substr(0, 73) + "\n"
    "DATA : " + kSale.substr(73) + "\n"
    "<End>\n";
// clang-format on

TEST(Decode, RecordsOfATraceFromStandardInput) {
  // One message per terminator style, a rejected text, and the first message again.
  const std::string echo = WireText("0800", {{11, "000001"}, {70, "301"}});
  // clang-format off
  const std::string trace =
      kSaleTrace +
      "<Begin> #0002         10/06/15 13:45:08.00\r\n"
      "SOUR : HOST\r\n"
      "DEST : SWITCH\r\n"
      "DATA : " + echo + "\r\n"
      "<End>\r"
      "<Begin> #0003         10/06/15 13:45:09.5\r"
      "SOUR : SWITCH\r"
      "DEST : HOST\r"
      "DATA : 0200ZZZZ 4111111111111111\r"
      "<End>\r" +
      kSaleTrace;
  // clang-format on

  const ProcessResult r = RunTarvexctl({"decode"}, trace);
  EXPECT_EQ(r.Status, 0);
  // The sale again is dropped, and said so: its begin line is line 17.
  EXPECT_EQ(r.Err, "tarvexctl: warning: 1 messages dropped as duplicates (first at -:17)\n");
  EXPECT_EQ(r.Out, Crlf(R"(Timestamp   : 2010/06/15 13:45:07.25
Source      : SWITCH
Destination : PREPAID
MessageType : 0200
Bitmap      : 7020000000810002
Bits[002] = [411111******1111]
Bits[003] = [380000]
Bits[004] = [000000150000]
Bits[011] = [000123]
Bits[041] = [TERM0001]
Bits[048] = [0215550100001000000150000]
Bits[063] = [121]

Timestamp   : 2010/06/15 13:45:08.00
Source      : HOST
Destination : SWITCH
MessageType : 0800
Bitmap      : 80200000000000000400000000000000
Bits[011] = [000001]
Bits[070] = [301]

)") +
                       "Decode Error: Invalid Bitmap Data\r\n"
                       "Data        : 0200ZZZZ 411111******1111" +
                       std::string(30, ' ') + "\r\n" + Crlf(R"(Timestamp   : 2010/06/15 13:45:09.05
Source      : SWITCH
Destination : HOST
MessageType : 0000
Bitmap      : 0000000000000000

)"));
}

TEST(Decode, ShowCardDataLeavesCardNumbersAsTraced) {
  const std::string trace = kSaleTrace +
                            "<Begin> #0002         10/06/15 13:45:09.00\n"
                            "SOUR : SWITCH\nDEST : HOST\nDATA : 0200ZZZZ 4111111111111111\n<End>";
  const ProcessResult r = RunTarvexctl({"decode", "--show-card-data"}, trace);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(Count(r.Out, "Bits[002] = [4111111111111111]\r\n"), 1u);
  EXPECT_EQ(Count(r.Out, "Data        : 0200ZZZZ 4111111111111111 "), 1u);
  EXPECT_EQ(Count(r.Out, "******"), 0u);
}

// The files are one stream of lines for the capture: a message may begin in one file and end
// in the next, and "-" reads standard input in its place. The last line of a file counts
// without a terminator.
TEST(Decode, FilesAreReadInOrderAsOneTrace) {
  const std::string first = WriteTemp("first.trace",
                                      "<Begin> #0001         10/06/15 13:45:07.25\n"
                                      "SOUR : SWITCH\n"
                                      "DEST : PREPAID\n"
                                      "DATA : " +
                                          kSale.substr(0, 73));
  const std::string second = WriteTemp("second.trace", "<End>");
  const ProcessResult r =
      RunTarvexctl({"decode", first, "-", second}, "DATA : " + kSale.substr(73) + "\r\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Count(r.Out, "Timestamp   : "), 1u);
  EXPECT_EQ(Count(r.Out, "Bits[063] = [121]\r\n"), 1u);
  EXPECT_EQ(Count(r.Out, "Decode Error: "), 0u);
}

TEST(Decode, UnreadableFileStopsTheRun) {
  const std::string good = WriteTemp("good.trace", kSaleTrace);
  const std::string missing = TempPath("no-such.trace");
  std::remove(missing.c_str());
  const std::string later = WriteTemp("later.trace", kSaleTrace);

  struct Case {
    const char* Name;
    std::string Bad;
    std::string Err;
  };
  const Case cases[] = {
      {"missing file", missing, "tarvexctl: " + missing + ": No such file or directory\n"},
      {"directory", ::testing::TempDir(),
       "tarvexctl: " + ::testing::TempDir() + ": Is a directory\n"},
      // The empty name shows as such.
      {"empty name", "", "tarvexctl: '': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ProcessResult r = RunTarvexctl({"decode", good, c.Bad, later});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, c.Err);
    // What was read before is decoded and written; nothing after the failure is read.
    EXPECT_EQ(Count(r.Out, "Timestamp   : "), 1u);
  }
}

TEST(Decode, UsageAndHelp) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    int Status;
    std::string OutStart;
    std::string ErrStart;
  };
  const Case cases[] = {
      {"decode help",
       {"decode", "--help"},
       0,
       "Usage: tarvexctl decode [--show-card-data] [--quiet] [--jobs N] [FILE...]\n",
       ""},
      {"short help", {"decode", "-h"}, 0, "Usage: tarvexctl decode", ""},
      {"unknown option",
       {"decode", "--mask"},
       2,
       "",
       "tarvexctl decode: unknown option '--mask'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ProcessResult r = RunTarvexctl(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out.substr(0, c.OutStart.size()), c.OutStart);
    EXPECT_EQ(r.Err.substr(0, c.ErrStart.size()), c.ErrStart);
  }
  const ProcessResult help = RunTarvexctl({"decode", "--help"});
  EXPECT_NE(help.Out.find("standard input"), std::string::npos);

  const ProcessResult top = RunTarvexctl({"--help"});
  EXPECT_EQ(top.Status, 0);
  EXPECT_NE(top.Out.find("  decode "), std::string::npos);
}

// After "--" every argument is a file name, even one that looks like an option.
TEST(Decode, DoubleDashEndsOptions) {
  char* here = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(::testing::TempDir().c_str()), 0);
  std::ofstream("--show-card-data", std::ios::binary) << kSaleTrace;
  const ProcessResult r = RunTarvexctl({"decode", "--", "--show-card-data"});
  EXPECT_EQ(chdir(here), 0);
  std::free(here);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Count(r.Out, "Bits[002] = [411111******1111]"), 1u);
}

// Output that cannot be written is a failure, not a silent success.
TEST(Decode, LostOutputIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // tarvexctl lands beside this test program.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string tarvexctl = self.substr(0, self.rfind('/')) + "/tarvexctl";
  const ProcessResult r =
      RunProcess("/bin/sh", {"-c", "exec \"$0\" decode > /dev/full", tarvexctl}, kSaleTrace);
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "tarvexctl: standard output: No space left on device\n");
}

// ---- What the run lost, on standard error after it

const std::string kEcho = WireText("0800", {{11, "000001"}, {70, "301"}});

TEST(Decode, LossesAreSaidWithTheFirstPlaceOfEachKind) {
  // clang-format off
  const std::string first = WriteTemp("losses1.trace",
      "<Begin> #0001         10/13/15 13:45:07.25\n"        // 1: month 13, the clock
      "SOUR : SWITCH\n"                                      // 2
      "DEST : HOST\n"                                        // 3
      "DATA : " + kEcho + "\n"                               // 4
      "<End>\n"                                              // 5
      "<Begin> #0002         10/06/15 13:45:08.00\n"        // 6
      "SOUR : SWITCH\n"                                      // 7
      "DEST : HOST\n"                                        // 8
      "DATA : " + kEcho + std::string(40, ' ') + "x\n"       // 9: 81 characters, cut
      "<End>\n");                                            // 10
  const std::string input =
      "<Begin> #0003         10/06/15 13:45:08.00\n"        // 1: a duplicate
      "SOUR : SWITCH\n"                                      // 2
      "DEST : HOST\n"                                        // 3
      "DATA : " + kEcho + std::string(40, ' ') + "xyz\n"     // 4: cut, but the message is dropped
      "<End>";                                               // 5, no line break
  const std::string second = WriteTemp("losses2.trace",
      "noise\n"                                              // 1
      "SOUR : HOST\n"                                        // 2: a message without a begin line
      "DEST : SWITCH\n"                                      // 3
      "DATA : " + kEcho + "\n"                               // 4
      "<End>\n"                                              // 5: a duplicate, begun at 2
      "<Begin> #0004         10/13/15 13:45:07.25\n"        // 6: the clock again
      "SOUR : SWITCH\n"                                      // 7
      "DEST : HOST\n"                                        // 8
      "DATA : " + kEcho + "\n");                             // 9, never ended
  // clang-format on
  const ProcessResult r = RunTarvexctl({"decode", first, "-", second}, input);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err,
            "tarvexctl: warning: 2 messages dropped as duplicates (first at -:1)\n"
            "tarvexctl: warning: 2 timestamps taken from the clock (first at " +
                first +
                ":1)\n"
                "tarvexctl: warning: 2 body lines cut at column 80 (first at " +
                first +
                ":9)\n"
                "tarvexctl: warning: a message was left open at the end of the input "
                "(begun at " +
                second + ":6)\n");
  EXPECT_EQ(Count(r.Out, "Timestamp   : "), 2u);

  // --quiet silences them all and changes nothing on standard output but the clock's time.
  const ProcessResult quiet = RunTarvexctl({"decode", "--quiet", first, "-", second}, input);
  EXPECT_EQ(quiet.Status, 0);
  EXPECT_EQ(quiet.Err, "");
  const auto afterClock = [](const std::string& Out) { return Out.substr(Out.find("\r\n")); };
  EXPECT_EQ(afterClock(quiet.Out), afterClock(r.Out));
}

TEST(Decode, EachKindAlone) {
  struct Case {
    const char* Name;
    std::string Trace;
    std::string Err;
  };
  const Case cases[] = {
      {"nothing lost", kSaleTrace, ""},
      {"left open, standard input",
       "<Begin> #0001         10/06/15 13:45:07.25\nSOUR : A\nDEST : B\nDATA : 0800",
       "tarvexctl: warning: a message was left open at the end of the input (begun at -:1)\n"},
      {"one clock timestamp",
       "<Begin> #0001         10/06/15 24:00:00.00\nSOUR : A\nDEST : B\nDATA : " + kEcho +
           "\n<End>",
       "tarvexctl: warning: 1 timestamps taken from the clock (first at -:1)\n"},
      {"a line of exactly 80 is not cut",
       "<Begin> #0001         10/06/15 13:45:07.25\nDEST : B\nDATA : " + kEcho +
           std::string(73 - kEcho.size(), ' ') + "\n<End>",
       ""},
      {"header lines only", "<Begin> #0001         10/06/15 13:45:07.25\nSOUR : A\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ProcessResult r = RunTarvexctl({"decode"}, c.Trace);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, c.Err);
  }
}

// The begin line that gives no date makes every message a new one, however many share the
// clock's millisecond.
TEST(Decode, ClockTimestampsAreNeverDuplicates) {
  std::string trace;
  for (int i = 0; i < 1000; ++i)
    trace += "<Begin> #0001         10/13/15 13:45:07.25\nSOUR : A\nDEST : B\nDATA : " + kEcho +
             "\n<End>\n";
  const ProcessResult r = RunTarvexctl({"decode"}, trace);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(Count(r.Out, "Timestamp   : "), 1000u);
  EXPECT_EQ(r.Err, "tarvexctl: warning: 1000 timestamps taken from the clock (first at -:1)\n");
}

// ---- Hard edges of the trace itself

// A message whose end line never comes is cut off at 1 MiB, its start logged; the lines after
// it up to the next begin line are ignored.
TEST(Decode, OversizedMessageIsLoggedByItsStart) {
  std::string trace =
      "<Begin> #0001         10/06/15 13:45:07.25\nSOUR : A\nDEST : B\nDATA : 4111111111111111\n";
  const std::string full = "DATA : " + std::string(73, 'x') + "\n";
  for (int i = 0; i < 20000; ++i) trace += full;
  trace +=
      "<End>\n<Begin> #0002         10/06/15 13:45:08.00\nSOUR : C\nDEST : D\nDATA : " + kEcho +
      "\n<End>\n";
  const ProcessResult r = RunTarvexctl({"decode"}, trace);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out,
            "Decode Error: Message larger than 1048576 bytes\r\n"
            "Data        : 411111******1111" +
                std::string(30, ' ') + std::string(4050, 'x') + " ...\r\n" +
                Crlf(R"(Timestamp   : 2010/06/15 13:45:07.25
Source      : A
Destination : B
MessageType : 0000
Bitmap      : 0000000000000000

Timestamp   : 2010/06/15 13:45:08.00
Source      : C
Destination : D
MessageType : 0800
Bitmap      : 80200000000000000400000000000000
Bits[011] = [000001]
Bits[070] = [301]

)"));
}

// A card number seen in bit 2 is hidden where a broken trace puts it later: here the body
// line of another message spliced into bit 48.
TEST(Decode, CardNumberOfARecentRecordIsHiddenElsewhere) {
  const std::string spliced = WireText("0810", {{11, "000001"}, {48, "4111111111111111"}});
  const std::string trace = kSaleTrace +
                            "<Begin> #0002         10/06/15 13:45:08.00\nSOUR : HOST\n"
                            "DEST : SWITCH\nDATA : " +
                            spliced + "\n<End>\n";
  const ProcessResult masked = RunTarvexctl({"decode"}, trace);
  EXPECT_EQ(masked.Status, 0);
  EXPECT_EQ(Count(masked.Out, "Bits[048] = [411111******1111]\r\n"), 1u);
  EXPECT_EQ(Count(masked.Out, "4111111111111111"), 0u);

  const ProcessResult shown = RunTarvexctl({"decode", "--show-card-data"}, trace);
  EXPECT_EQ(Count(shown.Out, "Bits[048] = [4111111111111111]\r\n"), 1u);
}

// Short body lines are padded; the padding does not split a card number in the Data line,
// but a blank of the trace's own does.
TEST(Decode, PaddingDoesNotSplitACardNumber) {
  const std::string trace =
      "<Begin> #0001         10/06/15 13:45:07.25\nSOUR : A\nDEST : B\n"
      "DATA : 0200ZZZZ 4111111\nDATA : 111111111\n<End>\n"
      "<Begin> #0002         10/06/15 13:45:08.00\nSOUR : A\nDEST : B\n"
      "DATA : 0200ZZZZ 4111111 \nDATA : 111111111\n<End>\n";
  const ProcessResult r = RunTarvexctl({"decode"}, trace);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(Count(r.Out, "Data        : 0200ZZZZ 411111*" + std::string(30, ' ') + "*****1111" +
                             std::string(30, ' ') + "\r\n"),
            1u);
  EXPECT_EQ(Count(r.Out, "Data        : 0200ZZZZ 4111111 " + std::string(30, ' ') + "111111111" +
                             std::string(30, ' ') + "\r\n"),
            1u);
}

// The sample in examples/: every kind of message it holds reaches the output.
TEST(Decode, SampleTrace) {
  const ProcessResult r = RunTarvexctl({"decode", TARVEX_SOURCE_DIR "/examples/sample.trace"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err,
            "tarvexctl: warning: 1 messages dropped as duplicates (first at " TARVEX_SOURCE_DIR
            "/examples/sample.trace:116)\n");
  EXPECT_EQ(Count(r.Out, "Timestamp   : "), 21u);  // 22 traced, one a duplicate
  EXPECT_EQ(Count(r.Out, "Decode Error: "), 1u);
  for (const char* part : {"MessageType : 0200", "MessageType : 0210", "MessageType : 0800",
                           "MessageType : 0810", "MessageType : 0400", "MessageType : 0410",
                           "Bits[048] = [", "Bits[063] = [", "Bits[070] = [", "Bits[090] = ["}) {
    EXPECT_NE(r.Out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(Count(r.Out, "4111111111111111"), 0u);
}

}  // namespace
