#pragma once
// The text of the console's log, kept as bytes of the Windows-1252 code page in lines, for a
// log that grows by millions of records over a long run and is still edited by hand.
//
// Lines live in pages of at most 64 KiB that hold their bytes and a two-byte start offset per
// line. Beyond a memory budget the oldest pages move to an unlinked temporary file and are read
// back through a small cache when asked for; nothing is dropped until Clear. Everything here
// belongs to one thread, except what a TLogSnapshot holds, which any one thread may read.

#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The log's failures: saving, and moving text to or from the temporary file.
class ELogStore : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A place in the log: a line, counted from 0, and a byte column within it, from 0 up to the
// line's length (the place after its last byte).
struct TLogPos {
  std::size_t Line = 0;
  std::size_t Column = 0;
  friend auto operator<=>(const TLogPos&, const TLogPos&) = default;
};

// --- Windows-1252 as the log shows it ---

// The character the log shows for Byte: its Windows-1252 character. Bytes below 0x20 other
// than TAB show as their Unicode control picture (U+2400 + byte) and 0x7F as U+2421, so no byte
// vanishes or breaks a line; the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) show as the C1 control of the same number, as Windows maps them.
char16_t ShownCharacter(unsigned char Byte);
// The same character as UTF-8, one to three bytes.
std::string_view ShownUtf8(unsigned char Byte);
// The byte a typed or pasted character is stored as: its Windows-1252 byte (the five undefined
// bytes from the C1 controls of the same number), or '?' when Windows-1252 has none.
unsigned char StoredByte(char32_t Character);
// The byte whose shown character is Character, or -1 when no byte shows as it. Raw control
// characters below 0x20 stand for themselves too, so a needle may be typed or pasted either way.
int ShownByte(char32_t Character);
// Windows-1252 lower case: A-Z, the accented capitals from 0xC0 (not the multiplication sign),
// and the capitals 0x8A, 0x8C, 0x8E and 0x9F; every other byte is its own folding.
unsigned char FoldedByte(unsigned char Byte);

class TLogSnapshot;
class TLogSearch;
struct TLogPage;
struct TPageData;
class TSpillFile;

class TLogStore {
 public:
  static constexpr std::size_t kDefaultMemoryBudget = std::size_t{512} << 20;

  // Spill files go to $TMPDIR when it names a folder on disk, else to /var/tmp.
  explicit TLogStore(std::size_t MemoryBudget = kDefaultMemoryBudget);
  ~TLogStore();
  TLogStore(const TLogStore&) = delete;
  TLogStore& operator=(const TLogStore&) = delete;

  // The most memory the text may take before its oldest pages move to the temporary file.
  // Lowering it moves pages out at once. The page that appends go to always stays in memory.
  void SetMemoryBudget(std::size_t Bytes);
  std::size_t MemoryBudget() const { return FBudget; }

  // Appends Text as new lines at the end. CR LF, a lone CR and a lone LF break it into several
  // lines; a break at its end leaves an empty last line. An empty log (one line, no bytes) takes
  // the first of them in its line, as an empty text field would.
  void Append(std::string_view Text);
  // Replaces the text from From to To (either order; both clamped into the text) by Text, whose
  // line breaks split lines as in Append. Returns the place just after the inserted text.
  // Typing is a replace of the selection; Enter inserts "\n"; Backspace at column 0 replaces
  // the break between two lines by nothing.
  TLogPos Replace(TLogPos From, TLogPos To, std::string_view Text);
  // Empties the log down to one empty line, gives the memory of its pages back to the system
  // and lets the temporary file go. Snapshots taken before keep what they hold.
  void Clear();

  // Never 0: an empty log has one empty line.
  std::size_t LineCount() const { return FLineCount; }
  bool Empty() const { return FLineCount == 1 && FByteCount == 0; }
  // The bytes of the text, line breaks not counted.
  std::size_t ByteCount() const { return FByteCount; }
  std::size_t LineLength(std::size_t Line) const;
  // The bytes of a line, without its break; the empty text past the last line. The view is
  // valid until the next call of a non-const operation or of Line for another page.
  std::string_view Line(std::size_t Line) const;
  // Pos moved into the text: the last line at most, then the line's length at most.
  TLogPos Clamp(TLogPos Pos) const;
  // The place after the last byte.
  TLogPos End() const;
  // Calls Visit with the part of each line from From to To in turn (From <= To, clamped), the
  // first and last lines cut at the columns, until Visit returns false.
  void VisitLines(TLogPos From, TLogPos To,
                  const std::function<bool(std::string_view)>& Visit) const;

  // Memory the pages take in memory now, and the text bytes lying in the temporary file.
  std::size_t ResidentBytes() const { return FResident; }
  std::size_t SpilledBytes() const { return FSpilled; }
  std::size_t PageCount() const;
  // The last failure to use the temporary file, empty while there is none; the text it concerns
  // stays in memory. Cleared by Clear.
  const std::string& SpillError() const { return FSpillError; }

  // The whole text as it is now, for reading on another thread while this log goes on.
  TLogSnapshot Snapshot();

 private:
  friend class TLogSearch;

  // The page holding Line: the last page whose first line is at most Line.
  std::size_t PageOf(std::size_t Line) const;
  // A page's lines, read back from the temporary file when it lies there. Should that fail,
  // its lines read as empty and SpillError says why.
  std::shared_ptr<const TPageData> Data(std::size_t Page) const;
  void AppendLine(std::string_view Bytes);
  void SealAppendPage();
  void Renumber(std::size_t FromPage);
  void EnforceBudget();
  bool Spill(std::size_t Page);

  std::vector<TLogPage> FPages;
  std::size_t FLineCount = 1;
  std::size_t FByteCount = 0;
  std::size_t FBudget;
  std::size_t FResident = 0;
  std::size_t FSpilled = 0;
  // Pages before this one are all in the temporary file.
  std::size_t FSpillFrom = 0;
  // Whether appends may still write into the last page.
  bool FAppendOpen = false;
  std::shared_ptr<TSpillFile> FSpillFile;
  mutable std::string FSpillError;
  // Resident size at the last failure to use the temporary file: no new try before it grows.
  std::size_t FSpillRetryAt = 0;
  // Pages read back from the temporary file, most recent first.
  struct TCache;
  std::unique_ptr<TCache> FCache;
};

// The log's text at one moment. Holds the pages it needs, in memory or in the temporary file,
// so the log may change or be cleared meanwhile. One thread at a time.
class TLogSnapshot {
 public:
  TLogSnapshot();
  ~TLogSnapshot();
  TLogSnapshot(TLogSnapshot&&) noexcept;
  TLogSnapshot& operator=(TLogSnapshot&&) noexcept;

  std::size_t LineCount() const { return FLineCount; }
  // Writes the text to Path, replacing the file, as UTF-8 of the characters shown
  // (ShownUtf8) with CR LF between lines. Stops early, leaving a partial file, once Cancel is
  // set. Throws ELogStore when the file cannot be written.
  void WriteShownText(const std::string& Path, const std::atomic<bool>& Cancel) const;

 private:
  friend class TLogStore;
  std::vector<TLogPage> FPages;
  std::size_t FLineCount = 0;
};

// One search of the log, run in steps so the caller bounds the time of each. A match lies
// within one line. Forward, it is the first match starting at or after From, else, wrapping
// around, the first from the start of the log; backward, the last match starting before From,
// else the last from the end of the log. Appends during the search are searched too; any other
// change of the log makes the search meaningless: start a new one.
class TLogSearch {
 public:
  enum class TStatus { Running, Found, NotFound };

  // MatchCase false compares FoldedByte of both sides. An empty needle is never found.
  TLogSearch(std::string Needle, TLogPos From, bool Forward, bool MatchCase);

  // Looks on until a match, the whole log has been looked at, or Deadline has passed; at
  // least one piece of at most 1 MiB is looked at per call.
  TStatus Step(const TLogStore& Store, std::chrono::steady_clock::time_point Deadline);
  TStatus Status() const { return FStatus; }
  // The match, once Found.
  TLogPos MatchStart() const { return FMatch; }
  TLogPos MatchEnd() const { return {FMatch.Line, FMatch.Column + FNeedle.size()}; }
  // Whether the match was found after wrapping around.
  bool Wrapped() const { return FWrapped; }

 private:
  bool StepForward(const TLogStore& Store);
  bool StepBackward(const TLogStore& Store);

  std::string FNeedle;
  std::array<unsigned char, 256> FFold;
  std::array<std::size_t, 256> FSkip;
  TLogPos FFrom;
  bool FForward;
  TStatus FStatus = TStatus::Running;
  bool FStarted = false;
  bool FWrapped = false;
  // The next place to look from (forward) or before (backward).
  TLogPos FAt;
  TLogPos FMatch;
};
