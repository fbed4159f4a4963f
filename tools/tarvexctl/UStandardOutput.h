#pragma once
// Standard output of every tarvexctl command: every write is checked in one place, so no
// command loses output without saying so.
//
// A reader that has gone (EPIPE; SIGPIPE is ignored so that the write reports it) ends the
// command quietly with kExitReaderGone, the status of a program ended by SIGPIPE. Any other
// failed write is reported at once as "tarvexctl: standard output: REASON" and ends the
// command with kExitFailed. After the first failure every write does nothing.
//
// When standard output is a terminal, text that came from a trace or a service (WriteShown)
// goes out with its control bytes shown as "\xHH", two upper-case hexadecimal digits: every
// byte below 0x20 but the CR LF pairs that end lines, 0x7F and 0x80 to 0x9F (the C1 controls,
// and the second byte of their UTF-8 forms). A trace then cannot move the cursor, change
// colours or retitle the window. Anywhere else every byte goes out as it is.
//
// Standard library and POSIX only. Nothing else in the process may write to standard output
// through stdio, or the order of the bytes is lost.

#include <string>
#include <string_view>

inline constexpr int kExitReaderGone = 141;

class TStandardOutput {
 public:
  // Buffered: text is kept until 64 KiB have gathered or Flush; otherwise each write goes out
  // at once.
  explicit TStandardOutput(bool Buffered = false);
  // Flushes what is kept (a failure is reported as any other).
  ~TStandardOutput();
  TStandardOutput(const TStandardOutput&) = delete;
  TStandardOutput& operator=(const TStandardOutput&) = delete;

  bool IsTerminal() const { return FTerminal; }

  // Text of tarvexctl's own (help, answers): byte for byte. false once output has failed.
  bool Write(std::string_view Text);
  // Text from a trace or a service: escaped on a terminal. false once output has failed.
  bool WriteShown(std::string_view Text);
  // Sends what is kept; false once output has failed.
  bool Flush();

  // Looks, without writing, whether the reader has gone: a pipe or socket closed at the far
  // end, a terminal hung up. When it has, output fails as a write with EPIPE would (quietly).
  // For a command that may have nothing to write for a long time.
  bool ReaderGone();

  bool Failed() const { return FStatus != 0; }
  // Flushes; Status while all output went out, else kExitReaderGone or kExitFailed.
  int Finish(int Status);

 private:
  bool Send(std::string_view Bytes);
  void Fail(int Errno);

  bool FBuffered;
  bool FTerminal;
  std::string FKept;
  int FStatus = 0;  // 0 while no write has failed
};

// Text as WriteShown puts it on a terminal.
std::string EscapeControlBytes(std::string_view Text);

// "tarvexctl: TEXT" and a line feed on standard error: every diagnostic of every command.
void Complain(std::string_view Text);
