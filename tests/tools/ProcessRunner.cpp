// Writes the input and reads both outputs with poll(), so that a child that writes more than a
// pipe holds before reading all its input cannot deadlock the test. A pseudo-terminal is read
// the same way; its end shows as EIO once the child and every copy of its side are gone.

#include "tests/tools/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Runs child programs on descriptors set up before the fork and follows them in two ways.
// RunProcess feeds the input and collects both outputs in one poll loop, then reaps the child;
// TPipedTarvexctl leaves it running while the caller reads lines, closes the output, signals or
// waits. Both get the output from OpenOutput, fork through Start and then close the child's ends
// in the parent, or the reads would not see an end. An exit status is kept as it is and a signal
// becomes 128 plus its number, so SIGKILL (9) gives 137.
int DecodeStatus(int Status) {
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// The descriptor the child gets as standard output and the one the parent reads (-1: none).
struct TOutputEnds {
  int Child = -1;
  int Parent = -1;
};

// The caller owns what it gets. Parent stays -1 for File and GonePipe, so callers have nothing to
// read there.
TOutputEnds OpenOutput(const TOutputTo& To) {
  TOutputEnds ends;
  switch (To.Kind) {
    case TOutputTo::Pipe:
    case TOutputTo::GonePipe: {
      int fds[2];
      // Close-on-exec keeps the parent's ends out of the new program. The dup2 copies on 0, 1 and
      // 2 lose the flag and survive execv; a child that kept a reading end of its own output would
      // not notice that the reader has gone.
      if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
      ends.Child = fds[1];
      ends.Parent = fds[0];
      if (To.Kind == TOutputTo::GonePipe) {
        close(ends.Parent);
        ends.Parent = -1;
      }
      break;
    }
    case TOutputTo::Terminal: {
      termios raw{};
      cfmakeraw(&raw);
      if (openpty(&ends.Parent, &ends.Child, nullptr, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
      // openpty takes no flags, so close-on-exec is set afterwards.
      fcntl(ends.Parent, F_SETFD, FD_CLOEXEC);
      fcntl(ends.Child, F_SETFD, FD_CLOEXEC);
      break;
    }
    case TOutputTo::File:
      ends.Child = open(To.Path.c_str(), O_WRONLY | O_CLOEXEC);
      if (ends.Child < 0) throw std::runtime_error("cannot open " + To.Path);
      break;
  }
  return ends;
}

pid_t Start(const std::string& Program, const std::vector<std::string>& Args, int In, int Out,
            int Err) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Both callers ignore SIGPIPE, and an ignored signal stays ignored across fork and execv.
    // Without this reset the child would get EPIPE instead of ending on the signal.
    signal(SIGPIPE, SIG_DFL);
    dup2(In, 0);
    dup2(Out, 1);
    dup2(Err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(Program.c_str(), argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test, and the parent sees status 127.
    _exit(127);
  }
  return pid;
}

// Appends what Fd holds now to To; false at its end (a pseudo-terminal ends with EIO).
bool ReadSome(int Fd, std::string& To) {
  char buf[65536];
  const ssize_t got = read(Fd, buf, sizeof buf);
  if (got > 0) {
    To.append(buf, static_cast<size_t>(got));
    return true;
  }
  // Neither error is an end: EAGAIN comes from the non-blocking standard error of TPipedTarvexctl
  // when it is empty.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

ProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Args,
                         const std::string& Input, const TOutputTo& To) {
  int in[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  const TOutputEnds out = OpenOutput(To);
  // If the child ends before taking all its input, write then fails with EPIPE and the loop closes
  // the input, where the signal would end the whole test program.
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = Start(Program, Args, in[0], out.Child, err[1]);
  close(in[0]);
  close(out.Child);
  close(err[1]);

  ProcessResult r;
  size_t written = 0;
  int inFd = in[1];
  if (Input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out.Parent, errFd = err[0];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // poll reports POLLHUP and POLLERR unasked, so an end without data also gets here and is
      // found by ReadSome or write.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, Input.data() + written, Input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == Input.size()) {
          close(inFd);
          inFd = -1;
        }
      } else if (!ReadSome(fds[i].fd, fds[i].fd == outFd ? r.Out : r.Err)) {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  // Still open if the child ended both outputs before it had taken all the input.
  if (inFd >= 0) close(inFd);
  int status = 0;
  waitpid(pid, &status, 0);
  r.Status = DecodeStatus(status);
  r.Signalled = WIFSIGNALED(status);
  return r;
}

std::string TarvexctlPath() {
  return TARVEXCTL_PATH;
}

ProcessResult RunTarvexctl(const std::vector<std::string>& Args, const std::string& Input,
                           const TOutputTo& To) {
  return RunProcess(TARVEXCTL_PATH, Args, Input, To);
}

TPipedTarvexctl::TPipedTarvexctl(const std::vector<std::string>& Args, const TOutputTo& To) {
  int err[2];
  if (pipe2(err, O_CLOEXEC | O_NONBLOCK)) throw std::runtime_error("pipe failed");
  const TOutputEnds out = OpenOutput(To);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
  FPid = Start(TARVEXCTL_PATH, Args, in, out.Child, err[1]);
  close(in);
  close(out.Child);
  close(err[1]);
  FOut = out.Parent;
  FErr = err[0];
}

TPipedTarvexctl::~TPipedTarvexctl() {
  if (Running()) {
    kill(FPid, SIGKILL);
    Wait();
  }
  CloseOutput();
  if (FErr >= 0) close(FErr);
}

// Bytes after the returned line stay in FOutText: if "a\nb\n" arrives in one read, the next call
// returns "b\n" without polling. A last line without a line end is not returned.
std::string TPipedTarvexctl::ReadLine(int TimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (FOut >= 0) {
    const size_t lf = FOutText.find('\n');
    if (lf != std::string::npos) {
      std::string line = FOutText.substr(0, lf + 1);
      FOutText.erase(0, lf + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{FOut, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) == 1 && !ReadSome(FOut, FOutText)) break;
  }
  return {};
}

void TPipedTarvexctl::CloseOutput() {
  if (FOut >= 0) close(FOut);
  FOut = -1;
}

bool TPipedTarvexctl::Running() {
  // The child can be reaped only once, so a stored status answers all later calls.
  if (FStatus >= 0) return false;
  int status = 0;
  if (waitpid(FPid, &status, WNOHANG) == FPid) {
    FStatus = DecodeStatus(status);
    FSignalled = WIFSIGNALED(status);
  }
  return FStatus < 0;
}

int TPipedTarvexctl::Wait(int TimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    // Emptying the pipe while waiting lets a child that writes much to standard error go on to its
    // end.
    DrainErr();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return FStatus;
}

int TPipedTarvexctl::Stop(int Signal) {
  // Once the child is reaped its number may belong to another process, so only a running one is
  // signalled.
  if (Running()) kill(FPid, Signal);
  return Wait();
}

std::string TPipedTarvexctl::Err() {
  DrainErr();
  return FErrText;
}

void TPipedTarvexctl::DrainErr() {
  while (FErr >= 0 && ReadSome(FErr, FErrText)) {
    // ReadSome also returns true on EAGAIN; this poll with no timeout stops the loop when nothing
    // more is there.
    pollfd p{FErr, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) break;
  }
}
