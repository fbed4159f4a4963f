// At the end of the file the reader compares what it has open with what the name now stands
// for: a different device or inode means the file was replaced, and the old one is left
// (after it was read to its end) for the new one; a size below the read position means the
// file was truncated in place. A name that stands for nothing for a while (between the
// rename and the new file's creation) keeps the old file open. Polling rather than inotify:
// the same code follows files on any file system, and a look every 50 ms keeps a record
// within about 100 ms of its end line.

#include "tools/tarvexctl/UFollow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "tools/tarvexctl/UInputFile.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

// Written only by the signal handler and read by TStopSignals: a handler can reach nothing
// else.
volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int) {
  gStopSignal = 1;
}

struct sigaction gOldInt;
struct sigaction gOldTerm;

void ReportFailure(const std::string& Name) {
  Complain(InputLabel(Name) + ": " + std::strerror(errno));
}

void Sleep(int Ms) {
  timespec wait{Ms / 1000, (Ms % 1000) * 1000000L};
  nanosleep(&wait, nullptr);  // a signal ends it early, which is what a stop wants
}

}  // namespace

TFollowedFile::TFollowedFile(std::string Name, int Fd) : FName(std::move(Name)), FFd(Fd) {}

TFollowedFile::TFollowedFile(TFollowedFile&& Other) noexcept
    : FName(std::move(Other.FName)), FFd(std::exchange(Other.FFd, -1)) {}

TFollowedFile::~TFollowedFile() {
  if (FFd >= 0) ::close(FFd);
}

std::optional<TFollowedFile> TFollowedFile::Open(const std::string& Name) {
  const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ReportFailure(Name);
    return std::nullopt;
  }
  return TFollowedFile(Name, fd);
}

bool TFollowedFile::LookAgain() {
  struct stat held {};
  if (fstat(FFd, &held) != 0) return false;
  const off_t position = lseek(FFd, 0, SEEK_CUR);
  if (S_ISREG(held.st_mode) && held.st_size < position) {
    lseek(FFd, 0, SEEK_SET);
    return true;
  }
  struct stat named {};
  if (stat(FName.c_str(), &named) != 0) return false;
  if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) return false;
  // Replaced: what was written to the old file before it was renamed is read first.
  if (S_ISREG(held.st_mode) && held.st_size > position) return true;
  const int fd = ::open(FName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // gone again; look next time
  ::close(FFd);
  FFd = fd;
  return true;
}

ssize_t TFollowedFile::Read(char* To, size_t Size) {
  for (bool looked = false;;) {
    const ssize_t got = ::read(FFd, To, Size);
    if (got > 0) return got;
    if (got < 0) {
      if (errno == EINTR) return 0;
      ReportFailure(FName);
      return -1;
    }
    if (looked || !LookAgain()) return 0;
    looked = true;
  }
}

bool TFollowedFile::Run(const std::function<void(std::string_view)>& Feed,
                        const std::function<void()>& Idle, const std::function<bool()>& Stop,
                        int PollMs) {
  std::vector<char> block(64 * 1024);
  while (!Stop()) {
    const ssize_t got = Read(block.data(), block.size());
    if (got < 0) return false;
    if (got > 0) {
      Feed(std::string_view(block.data(), static_cast<size_t>(got)));
      continue;
    }
    Idle();
    if (Stop()) break;
    Sleep(PollMs);
  }
  return true;
}

TStopSignals::TStopSignals() {
  gStopSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &gOldInt);
  sigaction(SIGTERM, &action, &gOldTerm);
}

TStopSignals::~TStopSignals() {
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
}

bool TStopSignals::Caught() const {
  return gStopSignal != 0;
}
