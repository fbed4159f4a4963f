// tarvexctl decode --follow, end to end: the real binary following a file that the test
// appends to, truncates and rotates, then stops with a signal. Only behaviour is checked; how
// soon a record shows is the latency script's business.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestMessages.h"
#include "tests/tools/ProcessRunner.h"

namespace {

std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "follow_" + std::to_string(getpid()) + "_" + Name;
}

// The header lines of message N (its own timestamp) and the rest: body and end line.
std::string Head(int N) {
  return "<Begin> #0001         10/06/15 08:00:0" + std::to_string(N) + ".00\nSOUR : A\nDEST : B\n";
}
std::string Tail(int N) {
  return "DATA : " + WireText("0800", {{11, "00000" + std::to_string(N)}, {70, "301"}}) +
         "\n<End>\n";
}
std::string Message(int N) {
  return Head(N) + Tail(N);
}

void Append(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary | std::ios::app) << Text;
}

// Reads lines until the record's trace number line has come; the lines read.
std::string ReadRecord(TPipedTarvexctl& Decode) {
  std::string read;
  for (;;) {
    const std::string line = Decode.ReadLine();
    read += line;
    if (line.empty() || line.starts_with("Bits[070]")) return read;
  }
}

std::string Record(int N) {
  return "Timestamp   : 2010/06/15 08:00:0" + std::to_string(N) +
         ".00\r\nSource      : A\r\nDestination : B\r\nMessageType : 0800\r\n"
         "Bitmap      : 80200000000000000400000000000000\r\nBits[011] = [00000" +
         std::to_string(N) + "]\r\nBits[070] = [301]\r\n";
}

class FollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(Path);
    std::filesystem::remove(Path + ".1");
  }
  const std::string Path =
      TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(FollowTest, AppendsShowAsTheyCome) {
  Append(Path, Message(1));
  TPipedTarvexctl decode({"decode", "--follow", Path});
  EXPECT_EQ(ReadRecord(decode), Record(1));
  Append(Path, Head(2));
  Append(Path, Tail(2));
  EXPECT_EQ(decode.ReadLine(), "\r\n");  // the empty line after the first record
  EXPECT_EQ(ReadRecord(decode), Record(2));
  EXPECT_EQ(decode.Stop(SIGTERM), 0);
  EXPECT_FALSE(decode.Signalled());
  EXPECT_EQ(decode.Err(), "");
}

TEST_F(FollowTest, TruncatedFileIsReadFromItsStart) {
  Append(Path, Message(1) + Message(2));
  TPipedTarvexctl decode({"decode", "--follow", Path});
  EXPECT_EQ(ReadRecord(decode), Record(1));
  decode.ReadLine();
  EXPECT_EQ(ReadRecord(decode), Record(2));
  std::filesystem::resize_file(Path, 0);
  // Let the reader see the file shorter than what it read before it grows again.
  EXPECT_EQ(decode.ReadLine(300), "\r\n");
  EXPECT_EQ(decode.ReadLine(300), "");
  Append(Path, Message(3));
  EXPECT_EQ(ReadRecord(decode), Record(3));
  EXPECT_EQ(decode.Stop(SIGINT), 0);
}

// Rotation: the file is renamed away and a new one made under its name. A message begun in
// the old file ends in the new one, as the capture goes on across the switch.
TEST_F(FollowTest, RotatedFileIsFollowedUnderItsName) {
  Append(Path, Message(1));
  TPipedTarvexctl decode({"decode", "--follow", Path});
  EXPECT_EQ(ReadRecord(decode), Record(1));
  Append(Path, Head(2));
  std::filesystem::rename(Path, Path + ".1");
  EXPECT_EQ(decode.ReadLine(300), "\r\n");
  EXPECT_EQ(decode.ReadLine(300), "");  // no file under the name for a while
  Append(Path, Tail(2) + Message(3));
  EXPECT_EQ(ReadRecord(decode), Record(2));
  decode.ReadLine();
  EXPECT_EQ(ReadRecord(decode), Record(3));
  EXPECT_EQ(decode.Stop(SIGTERM), 0);
}

// A stop prints what there is: the records so far, and what the run lost on standard error.
TEST_F(FollowTest, SignalEndsWithWhatItHas) {
  Append(Path, Message(1) + Head(2));
  TPipedTarvexctl decode({"decode", "--follow", Path});
  EXPECT_EQ(ReadRecord(decode), Record(1));
  EXPECT_EQ(decode.Stop(SIGINT), 0);
  EXPECT_EQ(decode.ReadLine(1000), "\r\n");
  EXPECT_EQ(decode.ReadLine(1000), "");
  EXPECT_EQ(decode.Err(),
            "tarvexctl: warning: a message was left open at the end of the input (begun at " +
                Path + ":6)\n");
}

TEST(Follow, NeedsOneFile) {
  const std::string usage =
      "tarvexctl decode: --follow needs one FILE, not standard input\n"
      "Run 'tarvexctl decode --help' for usage.\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decode", "--follow"},
        std::vector<std::string>{"decode", "--follow", "-"},
        std::vector<std::string>{"decode", "--follow", "a", "b"}}) {
    const ProcessResult r = RunTarvexctl(args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, usage);
  }
  const std::string missing = TempPath("missing");
  const ProcessResult r = RunTarvexctl({"decode", "--follow", missing});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "tarvexctl: " + missing + ": No such file or directory\n");
}

}  // namespace
