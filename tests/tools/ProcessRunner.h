#pragma once
// Runs a program to completion with the given standard input and captures its standard output,
// standard error and exit status, bytes exactly as written. For end-to-end tests of tarvexctl.

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
  std::string Out;
  std::string Err;
  int Status = -1;         // exit status, or 128 + signal number
  bool Signalled = false;  // ended by a signal (141 from exit or from SIGPIPE look alike)
};

// Where the standard output of a program goes.
struct TOutputTo {
  enum TKind {
    Pipe,      // a pipe the runner reads to its end
    Terminal,  // a pseudo-terminal in raw mode (no line-end translation), read to its end
    GonePipe,  // a pipe whose reading end is closed before the program starts
    File,      // the file at Path (such as /dev/full); nothing is captured
  };
  TKind Kind = Pipe;
  std::string Path;
};

ProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Args,
                         const std::string& Input = {}, const TOutputTo& To = {});

// Where the tarvexctl binary of this build is.
std::string TarvexctlPath();

// The tarvexctl binary of this build.
ProcessResult RunTarvexctl(const std::vector<std::string>& Args, const std::string& Input = {},
                           const TOutputTo& To = {});

// tarvexctl running beside the test with its standard output on a pipe that the test reads
// and may close, as "tarvexctl ... | head -1" does, or on a file. Standard input is /dev/null;
// standard error is kept. Killed on destruction if still running.
class TPipedTarvexctl {
 public:
  TPipedTarvexctl(const std::vector<std::string>& Args, const TOutputTo& To = {});
  ~TPipedTarvexctl();
  TPipedTarvexctl(const TPipedTarvexctl&) = delete;
  TPipedTarvexctl& operator=(const TPipedTarvexctl&) = delete;

  pid_t Pid() const { return FPid; }
  // The next line of standard output with its line end; empty at its end or after TimeoutMs.
  std::string ReadLine(int TimeoutMs = 5000);
  // Closes the reading end, as a reader that has gone.
  void CloseOutput();
  bool Running();
  // Waits at most TimeoutMs for the end; the exit status (128 + a signal's number), or -1.
  int Wait(int TimeoutMs = 10000);
  // Sends Signal and waits for the end.
  int Stop(int Signal);
  // Ended by a signal rather than by exit.
  bool Signalled() const { return FSignalled; }
  // Standard error so far.
  std::string Err();

 private:
  void DrainErr();

  pid_t FPid = -1;
  int FOut = -1;
  int FErr = -1;
  std::string FOutText;
  std::string FErrText;
  int FStatus = -1;
  bool FSignalled = false;
};
