// Input files of tarvexctl: bytes exactly as stored, across read blocks, and the one form of
// a failure.

#include "tools/tarvexctl/UInputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace {

std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "inputfile_" + std::to_string(getpid()) + "_" + Name;
}

TEST(InputFile, ReadsEveryByteOfAFile) {
  // More than one 64 KiB block, with NUL, CR and high bytes on the block edge.
  std::string content(64 * 1024 - 2, 'x');
  content += std::string("\0\r\n\xFF", 4);
  content += std::string(70000, 'y');
  const std::string path = TempPath("big");
  std::ofstream(path, std::ios::binary) << content;
  testing::internal::CaptureStderr();
  const std::optional<std::string> read = ReadInput(path, 1 << 20);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 64u * 1024 - 2 + 4 + 70000);
  EXPECT_TRUE(*read == content);
  std::remove(path.c_str());

  const std::string empty = TempPath("empty");
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_EQ(ReadInput(empty, 10), std::string());
  std::remove(empty.c_str());
}

// Reading stops at the limit, inside a block or at its edge, and on an endless file.
TEST(InputFile, ReadsNoFurtherThanAsked) {
  const std::string content = std::string(64 * 1024, 'a') + "bcd";
  const std::string path = TempPath("limited");
  std::ofstream(path, std::ios::binary) << content;
  struct Row {
    size_t MaxBytes;
    std::string Read;
  };
  const Row rows[] = {
      {0, ""},
      {1, "a"},
      {64 * 1024, std::string(64 * 1024, 'a')},
      {64 * 1024 + 1, std::string(64 * 1024, 'a') + "b"},
      {64 * 1024 + 3, content},
      {64 * 1024 + 4, content},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.MaxBytes);
    const std::optional<std::string> read = ReadInput(path, row.MaxBytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == row.Read) << read->size();
  }
  std::remove(path.c_str());
  EXPECT_EQ(ReadInput("/dev/zero", 100001), std::string(100001, '\0'));
}

TEST(InputFile, FailuresAreReportedWithTheName) {
  struct Row {
    std::string Name;
    std::string Err;
  };
  const Row rows[] = {
      {"/nonexistent/file", "tarvexctl: /nonexistent/file: No such file or directory\n"},
      // The empty name shows.
      {"", "tarvexctl: '': No such file or directory\n"},
      // A directory opens and then fails to read.
      {"/", "tarvexctl: /: Is a directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadInput(row.Name, 10), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.Err);
  }
}

// A FIFO opened NoWait: the open does not wait for a writer (with Wait this test would never
// end), and nothing to read yet is neither the end nor a failure.
TEST(InputFile, AFifoOpenedWithoutWaiting) {
  const std::string path = TempPath("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::optional<TInputFile> in = TInputFile::Open(path, kStandardInputLabel, TInputFile::NoWait);
  ASSERT_TRUE(in);
  const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  char buffer[8];
  testing::internal::CaptureStderr();
  EXPECT_EQ(in->Read(buffer, sizeof buffer), TInputFile::kNothingYet);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(write(writer, "ab", 2), 2);
  EXPECT_EQ(in->Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  close(writer);
  EXPECT_EQ(in->Read(buffer, sizeof buffer), 0);
  std::remove(path.c_str());
}

TEST(InputFile, StandardInputIsReadAndLeftOpen) {
  // Standard input of this test: a pipe holding "abc".
  const int saved = dup(STDIN_FILENO);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "abc", 3), 3);
  close(pipeFds[1]);
  dup2(pipeFds[0], STDIN_FILENO);
  close(pipeFds[0]);
  {
    std::optional<TInputFile> in = TInputFile::Open("-");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Fd(), STDIN_FILENO);
    EXPECT_TRUE(in->IsStandardInput());
    EXPECT_EQ(in->Label(), "standard input");
    EXPECT_EQ(TInputFile::Open("-", "-")->Label(), "-");
    char buffer[8];
    EXPECT_EQ(in->Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(in->Read(buffer, sizeof buffer), 0);
  }
  // Neither object closed it.
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
  dup2(saved, STDIN_FILENO);
  close(saved);
}

}  // namespace
