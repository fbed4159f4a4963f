// Reads go straight to the descriptor, not through stdio: feed polls a growing file at its end
// and needs to know exactly how far it has read.

#include "tools/tarvexctl/UInputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

// Opens a named file or standard input and reads it through one descriptor, either block by block
// or into a string up to a limit. Read sorts the outcomes into data, end, nothing yet and failure,
// and ReadInput builds on it by waiting whenever nothing is there yet.
constexpr size_t kWholeFileBlock = 64 * 1024;

void ReportFailure(std::string_view Label) {
  Complain(std::string(Label) + ": " + std::strerror(errno));
}

}  // namespace

std::string InputLabel(const std::string& Name) {
  return Name.empty() ? "''" : Name;
}

TInputFile::TInputFile(int Fd, bool Owned, std::string Label)
    : FFd(Fd), FOwned(Owned), FLabel(std::move(Label)) {}

// Leaves -1 behind so that the moved-from object's destructor does not close the descriptor now
// held here.
TInputFile::TInputFile(TInputFile&& Other) noexcept
    : FFd(std::exchange(Other.FFd, -1)), FOwned(Other.FOwned), FLabel(std::move(Other.FLabel)) {}

TInputFile::~TInputFile() {
  if (FOwned && FFd >= 0) ::close(FFd);
}

std::optional<TInputFile> TInputFile::Open(const std::string& Name, std::string_view StdinLabel,
                                           TOpenMode Mode) {
  // Mode has no effect here. A file really called "-" can still be reached as "./-".
  if (Name == kStandardInputName) return TInputFile(STDIN_FILENO, false, std::string(StdinLabel));
  const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | (Mode == NoWait ? O_NONBLOCK : 0));
  if (fd < 0) {
    ReportFailure(InputLabel(Name));
    return std::nullopt;
  }
  return TInputFile(fd, true, InputLabel(Name));
}

ssize_t TInputFile::Read(char* To, size_t Size) {
  for (;;) {
    const ssize_t got = ::read(FFd, To, Size);
    // A Size of 0 would also give 0 and look like the end of the input.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kNothingYet;
    ReportFailure(FLabel);
    return -1;
  }
}

std::optional<std::string> ReadInput(const std::string& Name, size_t MaxBytes) {
  std::optional<TInputFile> file = TInputFile::Open(Name);
  if (!file) return std::nullopt;
  std::string text;
  char block[kWholeFileBlock];
  while (text.size() < MaxBytes) {
    // Asks only for what is still allowed: with MaxBytes 100000 and a full first block of 65536,
    // the next read asks for at most 34464.
    const ssize_t got = file->Read(block, std::min(sizeof block, MaxBytes - text.size()));
    // Must be tested before got < 0, since kNothingYet is -2 and would otherwise count as a
    // failure.
    if (got == TInputFile::kNothingYet) {
      // Standard input left non-blocking by whoever started us.
      pollfd in{file->Fd(), POLLIN, 0};
      ::poll(&in, 1, -1);
      continue;
    }
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  return text;
}
