// A record is about 21 lines of about 26 bytes, and a busy switch sends hundreds a second, so
// what the log keeps per line decides its size. Each page is one block of at most 64 KiB: the
// line bytes from its front, without terminators, and from its back one 16-bit start offset per
// line, the start of line i in the two bytes before those of line i - 1. A page of one line too
// long for that gets a block of its own size. So a line costs its bytes and two more, and the
// page list costs a few dozen bytes per 64 KiB.
//
// Appends write into the last page while it has room; any other change rebuilds the pages it
// touches from their lines with the change made, which for typing is one page, so the cost of an
// edit does not grow with the log beyond renumbering the pages after it. Pages other than the
// append page are never changed in place: an edit replaces them by new ones, so a snapshot may
// share them with a thread that saves the log.
//
// Beyond the budget the oldest pages are written to an unlinked temporary file (O_TMPFILE, or
// mkstemp and an unlink at once), so the file goes whatever way the program ends. Its slots are
// kept in a free list by size, so pages edited after they were written out, and written out
// again, reuse the space. Clear frees the pages and asks the allocator to hand the memory back.

#include "app/ULogStore.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "util/UAUtils.h"

namespace {

// --- Texts of the failures ---
constexpr std::string_view kCannotWrite = "cannot write ";
constexpr std::string_view kCannotMakeSpill = "cannot make a temporary file in ";
constexpr std::string_view kCannotSpill = "cannot write the temporary file: ";
constexpr std::string_view kCannotReadBack = "cannot read the temporary file: ";
constexpr std::string_view kEndedEarly = "it ended early";

std::string SystemError(int Errno) {
  char buffer[256];
  // The GNU strerror_r, which may return a static text instead of filling the buffer.
  return strerror_r(Errno, buffer, sizeof buffer);
}

std::string ErrorText(std::string_view What, std::string_view Subject, int Errno) {
  std::string text(What);
  text += Subject;
  if (!Subject.empty()) text += ": ";
  text += Errno ? SystemError(Errno) : std::string(kEndedEarly);
  return text;
}

// --- Windows-1252 ---

constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

constexpr std::array<char16_t, 256> MakeShown() {
  std::array<char16_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<char16_t>(b);
  for (int b = 0; b < 0x20; ++b) table[b] = static_cast<char16_t>(kControlPictures + b);
  table['\t'] = u'\t';
  table[0x7F] = kDeletePicture;
  for (int b = 0; b < 32; ++b) table[0x80 + b] = kWindows1252High[b];
  return table;
}
constexpr std::array<char16_t, 256> kShown = MakeShown();

struct TUtf8 {
  std::array<char, 3> Bytes;
  unsigned char Size;
};
constexpr std::array<TUtf8, 256> MakeShownUtf8() {
  std::array<TUtf8, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char16_t c = kShown[b];
    if (c < 0x80) {
      table[b] = {{static_cast<char>(c), 0, 0}, 1};
    } else if (c < 0x800) {
      table[b] = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
    } else {
      table[b] = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))},
                  3};
    }
  }
  return table;
}
constexpr std::array<TUtf8, 256> kShownUtf8 = MakeShownUtf8();

// The capitals of Windows-1252 and their small letters.
constexpr std::array<std::pair<unsigned char, unsigned char>, 4> kHighCapitals{{
    {0x8A, 0x9A},  // S caron
    {0x8C, 0x9C},  // OE
    {0x8E, 0x9E},  // Z caron
    {0x9F, 0xFF},  // Y diaeresis
}};
constexpr unsigned char kMultiplicationSign = 0xD7;

constexpr std::array<unsigned char, 256> MakeFolded() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
  for (int b = 'A'; b <= 'Z'; ++b) table[b] = static_cast<unsigned char>(b + 0x20);
  for (int b = 0xC0; b <= 0xDE; ++b) {
    if (b != kMultiplicationSign) table[b] = static_cast<unsigned char>(b + 0x20);
  }
  for (const auto& [capital, small] : kHighCapitals) table[capital] = small;
  return table;
}
constexpr std::array<unsigned char, 256> kFolded = MakeFolded();

constexpr std::array<unsigned char, 256> MakeIdentity() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
  return table;
}

// --- Pages ---

constexpr std::size_t kPageBytes = std::size_t{64} << 10;
// Bounds the cost of rebuilding a page of empty lines.
constexpr std::size_t kMaxPageLines = 16384;
constexpr std::size_t kStartBytes = sizeof(std::uint16_t);
// Unused room a finished page may keep rather than be copied into a block of its exact size.
constexpr std::size_t kSlackKept = 1024;
// Spill slots are handed out in these steps, so a page that grew a little after it was written
// out fits its old slot.
constexpr std::size_t kSlotStep = 4096;
// Pages read back from the temporary file kept at once: a screen and a search piece need one or
// two. The cache keeps at least two pages and otherwise stays within the bytes.
constexpr std::size_t kCachePages = 8;
constexpr std::size_t kCacheBytes = std::size_t{2} << 20;
// A search looks at this much text between two looks at the clock.
constexpr std::size_t kSearchPiece = std::size_t{1} << 20;
// Saving writes the file in blocks of about this size.
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

// Calls Take with each line of Text, split at CR LF, a lone CR and a lone LF; a break at the
// end leaves an empty last line.
template <typename TTake>
void ForEachLine(std::string_view Text, TTake&& Take) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    Take(Text.substr(from, i - from));
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    from = i + 1;
  }
  Take(Text.substr(from));
}

// Writes or reads all of Size bytes at Offset, across short transfers and interruptions.
// Returns 0 or the errno of the failure; a read that meets the end of the file fails with 0
// in Short.
int WriteAll(int Fd, const char* Data, std::size_t Size, off_t Offset) {
  while (Size > 0) {
    const ssize_t done = Offset < 0 ? ::write(Fd, Data, Size) : ::pwrite(Fd, Data, Size, Offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    Data += done;
    Size -= static_cast<std::size_t>(done);
    if (Offset >= 0) Offset += done;
  }
  return 0;
}

int ReadAll(int Fd, char* Data, std::size_t Size, off_t Offset, bool& Short) {
  Short = false;
  while (Size > 0) {
    const ssize_t done = ::pread(Fd, Data, Size, Offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) {
      Short = true;
      return 0;
    }
    Data += done;
    Size -= static_cast<std::size_t>(done);
    Offset += done;
  }
  return 0;
}

class TFd {
 public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

 private:
  int FFd;
};

// Folders on tmpfs or ramfs hold their files in memory: no place to move text out of memory.
bool MemoryBacked(const char* Folder) {
  struct statfs info {};
  if (::statfs(Folder, &info) != 0) return false;
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

}  // namespace

char16_t ShownCharacter(unsigned char Byte) {
  return kShown[Byte];
}

std::string_view ShownUtf8(unsigned char Byte) {
  return {kShownUtf8[Byte].Bytes.data(), kShownUtf8[Byte].Size};
}

unsigned char StoredByte(char32_t Character) {
  if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF)) {
    return static_cast<unsigned char>(Character);
  }
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == Character) return static_cast<unsigned char>(0x80 + i);
  }
  return '?';
}

int ShownByte(char32_t Character) {
  if (Character < 0x20) return static_cast<int>(Character);
  for (int b = 0; b < 256; ++b) {
    if (kShown[b] == Character) return b;
  }
  return -1;
}

unsigned char FoldedByte(unsigned char Byte) {
  return kFolded[Byte];
}

// One block: line bytes from the front, the 16-bit starts from the back, the start of line i
// in the two bytes ending 2 * i bytes before the end. Finished pages are compact: at most
// kSlackKept bytes lie unused between the bytes and the starts.
struct TPageData {
  explicit TPageData(std::size_t Capacity) : Bytes(new char[Capacity]), Capacity(Capacity) {}

  std::unique_ptr<char[]> Bytes;
  std::size_t Capacity;
  std::size_t Size = 0;
  std::size_t Lines = 0;

  std::size_t Start(std::size_t Line) const {
    std::uint16_t start;
    std::memcpy(&start, Bytes.get() + Capacity - kStartBytes * (Line + 1), kStartBytes);
    return start;
  }
  std::size_t End(std::size_t Line) const { return Line + 1 < Lines ? Start(Line + 1) : Size; }
  std::string_view Line(std::size_t Line) const {
    const std::size_t start = Start(Line);
    return {Bytes.get() + start, End(Line) - start};
  }
  // The line an offset lies in: the last whose start is at most Offset.
  std::size_t LineAt(std::size_t Offset) const {
    std::size_t low = 0;
    std::size_t high = Lines;
    while (high - low > 1) {
      const std::size_t mid = low + (high - low) / 2;
      if (Start(mid) <= Offset) {
        low = mid;
      } else {
        high = mid;
      }
    }
    return low;
  }
  const char* StartsBlock() const { return Bytes.get() + Capacity - kStartBytes * Lines; }
  bool Fits(std::size_t Length) const {
    return Lines < kMaxPageLines && Size + Length + kStartBytes * (Lines + 1) <= Capacity;
  }
  void Add(std::string_view Line) {
    if (!Line.empty()) std::memcpy(Bytes.get() + Size, Line.data(), Line.size());
    const auto start = static_cast<std::uint16_t>(Size);
    std::memcpy(Bytes.get() + Capacity - kStartBytes * (Lines + 1), &start, kStartBytes);
    Size += Line.size();
    ++Lines;
  }
  // Whether the room between the bytes and the starts is small enough to keep: copying a full
  // page only to drop the last few bytes would touch 64 KiB of fresh memory for nothing.
  bool Compact() const { return Capacity - Size - kStartBytes * Lines <= kSlackKept; }
  std::shared_ptr<TPageData> Compacted() const {
    auto page = std::make_shared<TPageData>(Size + kStartBytes * Lines);
    std::memcpy(page->Bytes.get(), Bytes.get(), Size);
    std::memcpy(page->Bytes.get() + Size, StartsBlock(), kStartBytes * Lines);
    page->Size = Size;
    page->Lines = Lines;
    return page;
  }
  // A page for lines up to kPageBytes, or one of its own for a longer line.
  static std::shared_ptr<TPageData> For(std::size_t Length) {
    return std::make_shared<TPageData>(
        std::max(kPageBytes, Length + kStartBytes));  // a longer line has it to itself
  }
  // Stands in for a page that could not be read back: as many lines, all empty.
  static std::shared_ptr<TPageData> EmptyLines(std::size_t Lines) {
    auto page = std::make_shared<TPageData>(kStartBytes * Lines);
    for (std::size_t i = 0; i < Lines; ++i) page->Add({});
    return page;
  }
};

// A page written out: where it lies, and what it holds. Gives its space back when the last
// page or snapshot holding it goes.
struct TSpillSlot {
  TSpillSlot(std::shared_ptr<TSpillFile> File, std::uint64_t Offset, std::size_t Capacity,
             std::size_t Size, std::size_t Lines)
      : File(std::move(File)), Offset(Offset), Capacity(Capacity), Size(Size), Lines(Lines) {}
  TSpillSlot(const TSpillSlot&) = delete;
  TSpillSlot& operator=(const TSpillSlot&) = delete;
  ~TSpillSlot();

  std::shared_ptr<TSpillFile> File;
  std::uint64_t Offset;
  std::size_t Capacity;
  std::size_t Size;
  std::size_t Lines;
};

class TSpillFile {
 public:
  // An unlinked file, readable and writable by this user only, in $TMPDIR unless it is missing
  // or memory-backed, else in /var/tmp. Throws ELogStore.
  static std::shared_ptr<TSpillFile> Open() {
    std::vector<std::string> folders;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir && !MemoryBacked(tmpdir)) folders.emplace_back(tmpdir);
    folders.emplace_back("/var/tmp");
    int lastError = 0;
    for (const std::string& folder : folders) {
      int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (fd < 0) {
        // Filesystems without O_TMPFILE: a named file, unlinked before anything is written.
        std::string name = folder + "/tarvex-log-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
      }
      if (fd >= 0) return std::shared_ptr<TSpillFile>(new TSpillFile(fd));
      lastError = errno;
    }
    throw ELogStore(ErrorText(kCannotMakeSpill, folders.back(), lastError));
  }
  ~TSpillFile() { ::close(FFd); }
  TSpillFile(const TSpillFile&) = delete;
  TSpillFile& operator=(const TSpillFile&) = delete;

  // Writes Page out; throws ELogStore.
  std::shared_ptr<TSpillSlot> Write(const std::shared_ptr<TSpillFile>& Self,
                                    const TPageData& Page) {
    const std::size_t size = Page.Size + kStartBytes * Page.Lines;
    const std::size_t capacity = (size + kSlotStep - 1) / kSlotStep * kSlotStep;
    const auto [offset, slotCapacity] = Take(capacity);
    auto slot = std::make_shared<TSpillSlot>(Self, offset, slotCapacity, Page.Size, Page.Lines);
    int error = WriteAll(FFd, Page.Bytes.get(), Page.Size, static_cast<off_t>(offset));
    if (!error) {
      error = WriteAll(FFd, Page.StartsBlock(), kStartBytes * Page.Lines,
                       static_cast<off_t>(offset + Page.Size));
    }
    if (error) throw ELogStore(ErrorText(kCannotSpill, {}, error));
    return slot;
  }

  // Reads a page back as a compact page; throws ELogStore.
  std::shared_ptr<TPageData> Read(const TSpillSlot& Slot) const {
    auto page = std::make_shared<TPageData>(Slot.Size + kStartBytes * Slot.Lines);
    bool ended = false;
    const int error =
        ReadAll(FFd, page->Bytes.get(), page->Capacity, static_cast<off_t>(Slot.Offset), ended);
    if (error || ended) throw ELogStore(ErrorText(kCannotReadBack, {}, error));
    page->Size = Slot.Size;
    page->Lines = Slot.Lines;
    return page;
  }

  void Release(std::uint64_t Offset, std::size_t Capacity) noexcept {
    std::lock_guard lock(FMutex);
    try {
      FFree.emplace(Capacity, Offset);
    } catch (...) {
      // The space stays unused; the file goes with the log anyway.
    }
  }

 private:
  explicit TSpillFile(int Fd) : FFd(Fd) {}

  // The smallest free slot that is big enough without wasting half of itself, else new space
  // at the end of the file. Returns its offset and capacity.
  std::pair<std::uint64_t, std::size_t> Take(std::size_t Capacity) {
    std::lock_guard lock(FMutex);
    const auto free = FFree.lower_bound(Capacity);
    if (free != FFree.end() && free->first / 2 < Capacity) {
      const std::pair<std::uint64_t, std::size_t> slot{free->second, free->first};
      FFree.erase(free);
      return slot;
    }
    const std::uint64_t offset = FEnd;
    FEnd += Capacity;
    return {offset, Capacity};
  }

  int FFd;
  std::mutex FMutex;
  std::multimap<std::size_t, std::uint64_t> FFree;
  std::uint64_t FEnd = 0;
};

TSpillSlot::~TSpillSlot() {
  File->Release(Offset, Capacity);
}

// A page of the log: where its lines are, and its data in memory or in the temporary file.
struct TLogPage {
  std::size_t FirstLine = 0;
  std::size_t Lines = 0;
  std::size_t Bytes = 0;
  std::shared_ptr<TPageData> Data;
  std::shared_ptr<TSpillSlot> Slot;
  // The page as last read back, while the cache keeps it.
  mutable std::weak_ptr<TPageData> Cached;
};

namespace {

// Lays lines out into pages, each filled as far as it goes and then made compact.
class TPageBuilder {
 public:
  void Add(std::string_view Line) {
    if (!FOpen || !FOpen->Fits(Line.size())) {
      Close();
      FOpen = TPageData::For(Line.size());
    }
    FOpen->Add(Line);
  }
  std::vector<std::shared_ptr<TPageData>> Take() {
    Close();
    return std::move(FDone);
  }

 private:
  void Close() {
    if (!FOpen) return;
    FDone.push_back(FOpen->Compact() ? FOpen : FOpen->Compacted());
    FOpen.reset();
  }
  std::shared_ptr<TPageData> FOpen;
  std::vector<std::shared_ptr<TPageData>> FDone;
};

}  // namespace

struct TLogStore::TCache {
  // Most recently used first.
  std::vector<std::shared_ptr<TPageData>> Pages;

  void Put(std::shared_ptr<TPageData> Page) {
    Pages.insert(Pages.begin(), std::move(Page));
    std::size_t bytes = 0;
    std::size_t keep = 0;
    while (keep < Pages.size() &&
           (keep < 2 || (keep < kCachePages && bytes + Pages[keep]->Capacity <= kCacheBytes))) {
      bytes += Pages[keep]->Capacity;
      ++keep;
    }
    Pages.resize(keep);
  }
  void Touch(const std::shared_ptr<TPageData>& Page) {
    const auto at = std::find(Pages.begin(), Pages.end(), Page);
    if (at != Pages.end()) std::rotate(Pages.begin(), at, at + 1);
  }
};

TLogStore::TLogStore(std::size_t MemoryBudget)
    : FBudget(MemoryBudget), FCache(std::make_unique<TCache>()) {
  Clear();
}

TLogStore::~TLogStore() = default;

std::size_t TLogStore::PageCount() const {
  return FPages.size();
}

void TLogStore::SetMemoryBudget(std::size_t Bytes) {
  FBudget = Bytes;
  FSpillRetryAt = 0;
  EnforceBudget();
}

void TLogStore::Append(std::string_view Text) {
  if (Empty()) {
    FPages.clear();
    FResident = 0;
    FSpilled = 0;
    FSpillFrom = 0;
    FLineCount = 0;
    FAppendOpen = false;
  }
  ForEachLine(Text, [this](std::string_view Line) { AppendLine(Line); });
  EnforceBudget();
}

void TLogStore::AppendLine(std::string_view Bytes) {
  if (!FAppendOpen || !FPages.back().Data->Fits(Bytes.size())) {
    SealAppendPage();
    TLogPage page;
    page.FirstLine = FLineCount;
    page.Data = TPageData::For(Bytes.size());
    FResident += page.Data->Capacity;
    // A line longer than a page gets a page of its own, closed to further lines.
    FAppendOpen = page.Data->Capacity == kPageBytes;
    FPages.push_back(std::move(page));
  }
  TLogPage& page = FPages.back();
  page.Data->Add(Bytes);
  ++page.Lines;
  page.Bytes += Bytes.size();
  ++FLineCount;
  FByteCount += Bytes.size();
}

void TLogStore::SealAppendPage() {
  if (!FAppendOpen) return;
  FAppendOpen = false;
  TLogPage& page = FPages.back();
  if (page.Data->Compact()) return;
  FResident -= page.Data->Capacity;
  page.Data = page.Data->Compacted();
  FResident += page.Data->Capacity;
}

TLogPos TLogStore::Replace(TLogPos From, TLogPos To, std::string_view Text) {
  From = Clamp(From);
  To = Clamp(To);
  if (To < From) std::swap(From, To);
  std::vector<std::string_view> pieces;
  ForEachLine(Text, [&pieces](std::string_view Line) { pieces.push_back(Line); });

  const std::size_t first = PageOf(From.Line);
  const std::size_t last = PageOf(To.Line);
  const std::shared_ptr<const TPageData> head = Data(first);
  const std::shared_ptr<const TPageData> tail = Data(last);
  const std::size_t headFirst = FPages[first].FirstLine;
  const std::size_t tailFirst = FPages[last].FirstLine;

  TPageBuilder builder;
  for (std::size_t line = headFirst; line < From.Line; ++line) {
    builder.Add(head->Line(line - headFirst));
  }
  const std::string_view before = head->Line(From.Line - headFirst).substr(0, From.Column);
  const std::string_view after = tail->Line(To.Line - tailFirst).substr(To.Column);
  std::string joined(before);
  joined += pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    builder.Add(joined);
    joined.assign(pieces[i]);
  }
  const TLogPos end{From.Line + pieces.size() - 1, joined.size()};
  joined += after;
  builder.Add(joined);
  for (std::size_t line = To.Line + 1; line < tailFirst + FPages[last].Lines; ++line) {
    builder.Add(tail->Line(line - tailFirst));
  }

  const bool appendPageGone = last + 1 == FPages.size();
  for (std::size_t p = first; p <= last; ++p) {
    const TLogPage& gone = FPages[p];
    if (gone.Data) {
      FResident -= gone.Data->Capacity;
    } else {
      FSpilled -= gone.Bytes;
    }
    FByteCount -= gone.Bytes;
    FLineCount -= gone.Lines;
  }
  std::vector<TLogPage> made;
  for (std::shared_ptr<TPageData>& data : builder.Take()) {
    TLogPage page;
    page.Lines = data->Lines;
    page.Bytes = data->Size;
    FResident += data->Capacity;
    FByteCount += data->Size;
    FLineCount += data->Lines;
    page.Data = std::move(data);
    made.push_back(std::move(page));
  }
  FPages.erase(FPages.begin() + static_cast<std::ptrdiff_t>(first),
               FPages.begin() + static_cast<std::ptrdiff_t>(last + 1));
  FPages.insert(FPages.begin() + static_cast<std::ptrdiff_t>(first),
                std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  if (appendPageGone) FAppendOpen = false;
  Renumber(first);
  FSpillFrom = std::min(FSpillFrom, first);
  EnforceBudget();
  return end;
}

void TLogStore::Renumber(std::size_t FromPage) {
  std::size_t line =
      FromPage == 0 ? 0 : FPages[FromPage - 1].FirstLine + FPages[FromPage - 1].Lines;
  for (std::size_t p = FromPage; p < FPages.size(); ++p) {
    FPages[p].FirstLine = line;
    line += FPages[p].Lines;
  }
}

void TLogStore::Clear() {
  std::vector<TLogPage>().swap(FPages);
  FCache->Pages.clear();
  FCache->Pages.shrink_to_fit();
  FSpillFile.reset();
  FSpillError.clear();
  FSpillRetryAt = 0;
  FResident = 0;
  FSpilled = 0;
  FSpillFrom = 0;
  FByteCount = 0;
  FLineCount = 0;
  FAppendOpen = false;
  // Freed pages below the top of the heap stay with the process until asked for.
  ::malloc_trim(0);

  TLogPage page;
  page.Data = std::make_shared<TPageData>(kStartBytes);
  page.Data->Add({});
  page.Lines = 1;
  FResident = page.Data->Capacity;
  FPages.push_back(std::move(page));
  FLineCount = 1;
}

std::size_t TLogStore::PageOf(std::size_t Line) const {
  const auto after =
      std::upper_bound(FPages.begin(), FPages.end(), Line,
                       [](std::size_t L, const TLogPage& Page) { return L < Page.FirstLine; });
  return static_cast<std::size_t>(after - FPages.begin()) - 1;
}

std::shared_ptr<const TPageData> TLogStore::Data(std::size_t Page) const {
  const TLogPage& page = FPages[Page];
  if (page.Data) return page.Data;
  if (std::shared_ptr<TPageData> cached = page.Cached.lock()) {
    FCache->Touch(cached);
    return cached;
  }
  std::shared_ptr<TPageData> loaded;
  try {
    loaded = page.Slot->File->Read(*page.Slot);
  } catch (const ELogStore& error) {
    FSpillError = error.what();
    loaded = TPageData::EmptyLines(page.Lines);
  }
  page.Cached = loaded;
  FCache->Put(loaded);
  return loaded;
}

std::size_t TLogStore::LineLength(std::size_t Line) const {
  return this->Line(Line).size();
}

std::string_view TLogStore::Line(std::size_t Line) const {
  if (Line >= FLineCount) return {};
  const std::size_t p = PageOf(Line);
  // The page stays alive in the page list or in the cache until the next call.
  return Data(p)->Line(Line - FPages[p].FirstLine);
}

TLogPos TLogStore::Clamp(TLogPos Pos) const {
  if (Pos.Line >= FLineCount) return End();
  return {Pos.Line, std::min(Pos.Column, LineLength(Pos.Line))};
}

TLogPos TLogStore::End() const {
  return {FLineCount - 1, LineLength(FLineCount - 1)};
}

void TLogStore::VisitLines(TLogPos From, TLogPos To,
                           const std::function<bool(std::string_view)>& Visit) const {
  From = Clamp(From);
  To = Clamp(To);
  if (To < From) return;
  std::size_t line = From.Line;
  while (line <= To.Line) {
    const std::size_t p = PageOf(line);
    const std::shared_ptr<const TPageData> data = Data(p);
    const std::size_t first = FPages[p].FirstLine;
    const std::size_t stop = std::min(To.Line + 1, first + FPages[p].Lines);
    for (; line < stop; ++line) {
      std::string_view text = data->Line(line - first);
      if (line == To.Line) text = text.substr(0, To.Column);
      if (line == From.Line) text = text.substr(std::min(From.Column, text.size()));
      if (!Visit(text)) return;
    }
  }
}

void TLogStore::EnforceBudget() {
  if (FResident <= FBudget || FResident < FSpillRetryAt) return;
  while (FResident > FBudget) {
    while (FSpillFrom + 1 < FPages.size() && !FPages[FSpillFrom].Data) ++FSpillFrom;
    // The last page stays: it is where appends go and what a view that follows shows.
    if (FSpillFrom + 1 >= FPages.size()) return;
    if (!Spill(FSpillFrom)) {
      FSpillRetryAt = FResident + kPageBytes * 16;
      return;
    }
  }
}

bool TLogStore::Spill(std::size_t Page) {
  try {
    if (!FSpillFile) FSpillFile = TSpillFile::Open();
    TLogPage& page = FPages[Page];
    page.Slot = FSpillFile->Write(FSpillFile, *page.Data);
    FResident -= page.Data->Capacity;
    FSpilled += page.Bytes;
    page.Data.reset();
    return true;
  } catch (const ELogStore& error) {
    FSpillError = error.what();
    return false;
  }
}

TLogSnapshot TLogStore::Snapshot() {
  // The snapshot shares the pages; appends must not write into one it holds.
  SealAppendPage();
  TLogSnapshot snapshot;
  snapshot.FPages = FPages;
  snapshot.FLineCount = FLineCount;
  return snapshot;
}

TLogSnapshot::TLogSnapshot() = default;
TLogSnapshot::~TLogSnapshot() = default;
TLogSnapshot::TLogSnapshot(TLogSnapshot&&) noexcept = default;
TLogSnapshot& TLogSnapshot::operator=(TLogSnapshot&&) noexcept = default;

void TLogSnapshot::WriteShownText(const std::string& Path, const std::atomic<bool>& Cancel) const {
  TFd file(::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Get() < 0) throw ELogStore(ErrorText(kCannotWrite, Path, errno));
  std::string block;
  block.reserve(kWriteBlock + kPageBytes);
  const auto flush = [&] {
    if (const int error = WriteAll(file.Get(), block.data(), block.size(), -1)) {
      throw ELogStore(ErrorText(kCannotWrite, Path, error));
    }
    block.clear();
  };
  bool firstLine = true;
  for (const TLogPage& page : FPages) {
    if (Cancel.load(std::memory_order_relaxed)) return;
    const std::shared_ptr<const TPageData> data =
        page.Data ? page.Data : page.Slot->File->Read(*page.Slot);
    for (std::size_t i = 0; i < data->Lines; ++i) {
      if (!firstLine) block += "\r\n";
      firstLine = false;
      for (const char byte : data->Line(i)) {
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x20 && b < 0x7F) {
          block.push_back(byte);
        } else {
          block += ShownUtf8(b);
        }
      }
      if (block.size() >= kWriteBlock) flush();
    }
  }
  flush();
  if (::close(file.Release()) != 0) throw ELogStore(ErrorText(kCannotWrite, Path, errno));
}

TLogSearch::TLogSearch(std::string Needle, TLogPos From, bool Forward, bool MatchCase)
    : FNeedle(std::move(Needle)),
      FFold(MatchCase ? MakeIdentity() : kFolded),
      FFrom(From),
      FForward(Forward),
      FAt(From) {
  for (char& byte : FNeedle) byte = static_cast<char>(FFold[static_cast<unsigned char>(byte)]);
  FSkip.fill(std::max<std::size_t>(FNeedle.size(), 1));
  for (std::size_t i = 0; i + 1 < FNeedle.size(); ++i) {
    FSkip[static_cast<unsigned char>(FNeedle[i])] = FNeedle.size() - 1 - i;
  }
  if (FNeedle.empty()) FStatus = TStatus::NotFound;
}

namespace {

// Horspool over folded bytes: the first match starting in [Begin, StartEnd) that lies within
// one line of Page, or npos.
std::size_t FindInPage(const TPageData& Page, std::size_t Begin, std::size_t StartEnd,
                       std::string_view Needle, const std::array<unsigned char, 256>& Fold,
                       const std::array<std::size_t, 256>& Skip) {
  const std::size_t n = Needle.size();
  const auto* hay = reinterpret_cast<const unsigned char*>(Page.Bytes.get());
  const auto lastOfNeedle = static_cast<unsigned char>(Needle[n - 1]);
  std::size_t at = Begin;
  while (at < StartEnd && at + n <= Page.Size) {
    const unsigned char last = Fold[hay[at + n - 1]];
    if (last == lastOfNeedle) {
      std::size_t i = 0;
      while (i + 1 < n && Fold[hay[at + i]] == static_cast<unsigned char>(Needle[i])) ++i;
      if (i + 1 >= n && at + n <= Page.End(Page.LineAt(at))) return at;
    }
    at += Skip[last];
  }
  return std::string_view::npos;
}

}  // namespace

TLogSearch::TStatus TLogSearch::Step(const TLogStore& Store,
                                     std::chrono::steady_clock::time_point Deadline) {
  if (FStatus != TStatus::Running) return FStatus;
  if (!FStarted) {
    FStarted = true;
    FFrom = Store.Clamp(FFrom);
    FAt = FFrom;
  }
  do {
    const bool done = FForward ? StepForward(Store) : StepBackward(Store);
    if (done) return FStatus;
  } while (std::chrono::steady_clock::now() < Deadline);
  return FStatus;
}

bool TLogSearch::StepForward(const TLogStore& Store) {
  const std::size_t p = Store.PageOf(FAt.Line);
  const std::shared_ptr<const TPageData> page = Store.Data(p);
  const std::size_t first = Store.FPages[p].FirstLine;
  const std::size_t line = FAt.Line - first;
  const std::size_t begin = page->Start(line) + std::min(FAt.Column, page->Line(line).size());
  // After wrapping around, the search ends where it began.
  const bool endsHere = FWrapped && FFrom.Line >= first && FFrom.Line < first + page->Lines;
  const std::size_t limit = endsHere ? page->Start(FFrom.Line - first) + FFrom.Column : page->Size;
  const std::size_t pieceEnd = std::min(limit, begin + kSearchPiece);
  const std::size_t found = FindInPage(*page, begin, pieceEnd, FNeedle, FFold, FSkip);
  if (found != std::string_view::npos) {
    const std::size_t at = page->LineAt(found);
    FMatch = {first + at, found - page->Start(at)};
    FStatus = TStatus::Found;
    return true;
  }
  if (pieceEnd < limit) {
    const std::size_t at = page->LineAt(pieceEnd);
    FAt = {first + at, pieceEnd - page->Start(at)};
    return false;
  }
  if (endsHere) {
    FStatus = TStatus::NotFound;
    return true;
  }
  if (p + 1 < Store.FPages.size()) {
    FAt = {first + page->Lines, 0};
    return false;
  }
  if (FWrapped || FFrom == TLogPos{}) {
    FStatus = TStatus::NotFound;
    return true;
  }
  FWrapped = true;
  FAt = {};
  return false;
}

bool TLogSearch::StepBackward(const TLogStore& Store) {
  const std::size_t p = Store.PageOf(FAt.Line);
  const std::shared_ptr<const TPageData> page = Store.Data(p);
  const std::size_t first = Store.FPages[p].FirstLine;
  const std::size_t line = FAt.Line - first;
  // Matches must start before this offset.
  const std::size_t end = page->Start(line) + std::min(FAt.Column, page->Line(line).size());
  const bool endsHere = FWrapped && FFrom.Line >= first && FFrom.Line < first + page->Lines;
  const std::size_t low = endsHere ? page->Start(FFrom.Line - first) + FFrom.Column : 0;
  const std::size_t pieceBegin = end > low + kSearchPiece ? end - kSearchPiece : low;
  std::size_t last = std::string_view::npos;
  for (std::size_t from = pieceBegin;;) {
    const std::size_t found = FindInPage(*page, from, end, FNeedle, FFold, FSkip);
    if (found == std::string_view::npos) break;
    last = found;
    from = found + 1;
  }
  if (last != std::string_view::npos) {
    const std::size_t at = page->LineAt(last);
    FMatch = {first + at, last - page->Start(at)};
    FStatus = TStatus::Found;
    return true;
  }
  if (pieceBegin > low) {
    const std::size_t at = page->LineAt(pieceBegin);
    FAt = {first + at, pieceBegin - page->Start(at)};
    return false;
  }
  if (endsHere) {
    FStatus = TStatus::NotFound;
    return true;
  }
  if (p > 0) {
    const TLogPage& before = Store.FPages[p - 1];
    // The end of the page before: its last line, past its last byte.
    FAt = {before.FirstLine + before.Lines - 1, std::string_view::npos};
    return false;
  }
  if (FWrapped || FFrom == Store.End()) {
    FStatus = TStatus::NotFound;
    return true;
  }
  FWrapped = true;
  FAt = Store.End();
  return false;
}
