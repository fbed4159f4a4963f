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
  return ::testing::TempDir() + "decode_" + Name;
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
  EXPECT_EQ(r.Err, "");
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
       "Usage: tarvexctl decode [--show-card-data] [FILE...]\n",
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

// The sample in examples/: every kind of message it holds reaches the output.
TEST(Decode, SampleTrace) {
  const ProcessResult r = RunTarvexctl({"decode", TARVEX_SOURCE_DIR "/examples/sample.trace"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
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
