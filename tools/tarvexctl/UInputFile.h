#pragma once
// The input files of tarvexctl: a name from the command line, "-" meaning standard input, read
// in blocks or whole. Every failure is reported on standard error as "tarvexctl: NAME: REASON",
// NAME as InputLabel gives it, standard input being named "standard input" unless the caller
// names it otherwise.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kStandardInputName = "-";
inline constexpr std::string_view kStandardInputLabel = "standard input";

// How messages name the file Name: as it is, but the empty name as '' so that it shows.
std::string InputLabel(const std::string& Name);

class TInputFile {
 public:
  // Whether Open may wait: a FIFO opened for reading waits for its first writer unless the
  // file is opened NoWait. NoWait leaves the descriptor non-blocking (standard input is left
  // as it is), so its reader waits with poll() and reads may find nothing yet.
  enum TOpenMode { Wait, NoWait };

  // Opens Name for reading; nothing, after reporting why, when it cannot be opened.
  static std::optional<TInputFile> Open(const std::string& Name,
                                        std::string_view StdinLabel = kStandardInputLabel,
                                        TOpenMode Mode = Wait);
  TInputFile(TInputFile&& Other) noexcept;
  TInputFile& operator=(TInputFile&&) = delete;
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  // Closes the file; standard input stays open.
  ~TInputFile();

  int Fd() const { return FFd; }
  bool IsStandardInput() const { return !FOwned; }
  const std::string& Label() const { return FLabel; }

  // Up to Size bytes into To: how many, 0 at the end of the input, -1 after reporting a
  // failure, kNothingYet when a non-blocking descriptor has nothing to read now. A read
  // interrupted by a signal is tried again.
  static constexpr ssize_t kNothingYet = -2;
  ssize_t Read(char* To, size_t Size);

 private:
  TInputFile(int Fd, bool Owned, std::string Label);

  int FFd;
  bool FOwned;
  std::string FLabel;
};

// The first MaxBytes bytes of Name, or all of it when it is shorter: nothing more is read, so
// a caller that wants to refuse inputs larger than N asks for N + 1 and looks at the size.
// Nothing, after reporting why, when it cannot be read.
std::optional<std::string> ReadInput(const std::string& Name, size_t MaxBytes);
