#pragma once
// A trace file read as it grows, as "tail -F" reads one: at its end the reader waits for more;
// a file truncated (shorter than what was read) is read again from its start, and a file
// replaced under its name (renamed away and created anew, as log rotation does) is read from
// the start of the new one once the old one is read to its end. Standard library and POSIX
// only.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class TFollowedFile {
 public:
  // How long a reader at the end waits before it looks again.
  static constexpr int kPollMs = 50;

  // Opens Name; nothing, after reporting why, when it cannot be opened.
  static std::optional<TFollowedFile> Open(const std::string& Name);
  TFollowedFile(TFollowedFile&& Other) noexcept;
  TFollowedFile& operator=(TFollowedFile&&) = delete;
  ~TFollowedFile();

  // Up to Size bytes into To: how many; 0 when nothing new is there now (the file was
  // looked at for truncation and replacement first); -1 after reporting a failure.
  ssize_t Read(char* To, size_t Size);

  // Hands every block read to Feed until Stop says so or a read fails (false then). Each
  // time it has read everything there is, it calls Idle (to flush what it produced), then
  // asks Stop, then waits PollMs. Stop is also asked between blocks.
  bool Run(const std::function<void(std::string_view)>& Feed, const std::function<void()>& Idle,
           const std::function<bool()>& Stop, int PollMs = kPollMs);

 private:
  TFollowedFile(std::string Name, int Fd);
  // Reads again from the start when the file became shorter, or switches to the file now
  // under the name when it is another one. True when there may be something to read.
  bool LookAgain();

  std::string FName;
  int FFd;
};

// SIGINT and SIGTERM, while an instance lives, only set a flag (the handlers before it are put
// back when it goes). One instance at a time.
class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Whether one of the signals came.
  bool Caught() const;
};
