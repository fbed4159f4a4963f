// The log's text store: lines from appended texts, edits as typing makes them, the characters
// the log shows, searching, saving, and text moved to the temporary file and read back.

#include "app/ULogStore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using namespace std::string_literals;

// Copies each line into its own string, so the result stays comparable after the store is edited
// or cleared. An empty log gives one empty string, not an empty vector.
std::vector<std::string> Lines(const TLogStore& Store) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < Store.LineCount(); ++i) lines.emplace_back(Store.Line(i));
  return lines;
}

// Binary mode keeps CR LF as written, which the saving tests compare byte for byte. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A line of a long log, different for every number.
std::string Numbered(std::size_t N) {
  // Numbered(3) is "record 3 Bits[011] = [21]". Tests rely on "record" filling columns 0 to 5 when
  // they split a line at column 6.
  return "record " + std::to_string(N) + " Bits[011] = [" + std::to_string(N * 7) + "]";
}

// Sets TMPDIR for the life of the object.
class TTmpDir {
 public:
  explicit TTmpDir(const std::string& Value) {
    // The old value is copied before setenv, because the pointer getenv returned may not outlive
    // the change.
    if (const char* old = std::getenv("TMPDIR")) FOld = old;
    ::setenv("TMPDIR", Value.c_str(), 1);
  }
  ~TTmpDir() {
    // No old value means the variable was unset, which is not the same as set to empty, so it is
    // removed again rather than set to "".
    if (FOld) {
      ::setenv("TMPDIR", FOld->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> FOld;
};

// A folder on disk of the test's own, removed with what is left in it.
class TFolder {
 public:
  TFolder() {
    // mkdtemp replaces the six X in place, so it needs a writable buffer and not a literal.
    std::string name = "/var/tmp/tarvex-logstore-test-XXXXXX";
    FPath = ::mkdtemp(name.data());
  }
  ~TFolder() {
    // rmdir removes only an empty folder, so the files go first. Entries has read the whole folder
    // and closed it before the first unlink. Subfolders are not handled.
    for (const std::string& entry : Entries()) ::unlink((FPath + "/" + entry).c_str());
    ::rmdir(FPath.c_str());
  }
  const std::string& Path() const { return FPath; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same result as an empty folder.
    if (DIR* dir = ::opendir(FPath.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        // The name is copied because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    return names;
  }

 private:
  std::string FPath;
};

// The files this process holds open whose path lies in Folder, as /proc shows them.
std::vector<std::string> OpenFilesIn(const std::string& Folder) {
  std::vector<std::string> found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string link = "/proc/self/fd/"s + entry->d_name;
    char target[4096];
    // readlink adds no terminating NUL, so the path below is built from the returned size.
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    // The entries "." and ".." are not links, so readlink fails on them and they are passed over
    // here.
    if (size <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(size));
    // The slash keeps a folder such as /a/b from matching /a/bc. A prefix is enough, and needed,
    // since the kernel appends " (deleted)" to the path of an unlinked file. The link is returned
    // rather than the target because stat through it still reaches a file that has no name any
    // more.
    if (path.rfind(Folder + "/", 0) == 0) found.push_back(link);
  }
  ::closedir(dir);
  return found;
}

}  // namespace

// --- Windows-1252 as shown ---

TEST(LogCodePage, ShownCharacters) {
  const struct {
    unsigned char Byte;
    char16_t Shown;
    std::string_view Utf8;
  } rows[] = {
      {'A', u'A', "A"},
      {'~', u'~', "~"},
      // Controls as pictures, TAB kept
      {0x00, u'\u2400', "\xE2\x90\x80"},
      {0x01, u'\u2401', "\xE2\x90\x81"},
      {0x1B, u'\u241B', "\xE2\x90\x9B"},
      {'\t', u'\t', "\t"},
      {0x7F, u'\u2421', "\xE2\x90\xA1"},
      // Windows-1252 above 0x7F
      {0x80, u'\u20AC', "\xE2\x82\xAC"},
      {0x85, u'\u2026', "\xE2\x80\xA6"},
      {0x8A, u'\u0160', "\xC5\xA0"},
      {0x9F, u'\u0178', "\xC5\xB8"},
      // The undefined bytes as Windows maps them
      {0x81, u'\u0081', "\xC2\x81"},
      {0x9D, u'\u009D', "\xC2\x9D"},
      // Latin-1 range
      {0xA0, u'\u00A0', "\xC2\xA0"},
      {0xE9, u'\u00E9', "\xC3\xA9"},
      {0xFF, u'\u00FF', "\xC3\xBF"},
  };
  for (const auto& row : rows) {
    // The cast makes a failure print the byte as a number rather than as a raw, perhaps
    // unprintable, character.
    SCOPED_TRACE(static_cast<int>(row.Byte));
    EXPECT_EQ(ShownCharacter(row.Byte), row.Shown);
    EXPECT_EQ(ShownUtf8(row.Byte), row.Utf8);
  }
}

// StoredByte takes a typed character to its Windows-1252 byte, or to '?' when there is none.
// U+0081 maps to the undefined byte 0x81, but U+0080 does not map to 0x80, because that byte is
// the euro sign. A typed control picture such as U+2400 is not turned back into its control byte.
TEST(LogCodePage, StoredBytes) {
  const struct {
    char32_t Typed;
    unsigned char Stored;
  } rows[] = {
      {U'A', 'A'},
      {U'\t', '\t'},
      {U'\u00E9', 0xE9},
      {U'\u00FF', 0xFF},
      {U'\u20AC', 0x80},
      {U'\u0160', 0x8A},
      {U'\u0178', 0x9F},
      {U'\u2122', 0x99},
      {U'\u0081', 0x81},
      {U'\u009D', 0x9D},
      // Not in Windows-1252
      {U'\u0080', '?'},
      {U'\u0101', '?'},
      {U'\u2400', '?'},
      {U'\U0001F600', '?'},
      {U'\u4E2D', '?'},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<unsigned>(row.Typed));
    EXPECT_EQ(StoredByte(row.Typed), row.Stored);
  }
}

// ShownByte reverses the display, so unlike StoredByte it takes the picture U+2400 back to byte
// 0x00, and it answers -1 instead of '?' when no byte fits. A raw control is accepted too: U+0001
// gives 0x01 although that byte is shown as U+2401.
TEST(LogCodePage, ShownBytes) {
  const struct {
    char32_t Shown;
    int Byte;
  } rows[] = {
      {U'\u2400', 0x00}, {U'\u241B', 0x1B}, {U'\u2421', 0x7F}, {U'\u20AC', 0x80}, {U'\u00E9', 0xE9},
      {U'a', 'a'},       {U'\t', '\t'},     {U'\u0001', 0x01}, {U'\u0101', -1},   {U'\u2425', -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<unsigned>(row.Shown));
    EXPECT_EQ(ShownByte(row.Shown), row.Byte);
  }
}

// Capitals fold by different distances: 0x20 for A to Z and the Latin-1 letters, 0x10 for 0x8A,
// 0x8C and 0x8E, and 0x9F goes to 0xFF. Adding 0x20 to the whole range 0xC0 to 0xDE would be
// wrong, since it would turn the multiplication sign 0xD7 into the division sign 0xF7.
TEST(LogCodePage, FoldedBytes) {
  const struct {
    unsigned char Byte;
    unsigned char Folded;
  } rows[] = {
      {'A', 'a'},
      {'Z', 'z'},
      {'a', 'a'},
      {'@', '@'},
      {'[', '['},
      {'0', '0'},
      {0xC0, 0xE0},
      {0xC9, 0xE9},
      {0xDE, 0xFE},
      {0xE9, 0xE9},
      {0x8A, 0x9A},
      {0x8C, 0x9C},
      {0x8E, 0x9E},
      {0x9F, 0xFF},
      {0x9A, 0x9A},
      // Not capitals: multiplication sign, sharp s, micro sign
      {0xD7, 0xD7},
      {0xDF, 0xDF},
      {0xB5, 0xB5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.Byte));
    EXPECT_EQ(FoldedByte(row.Byte), row.Folded);
  }
}

// --- Appending ---

TEST(LogStore, StartsWithOneEmptyLine) {
  TLogStore store;
  // The line count does not drop to zero: an empty log is one line of length 0, so the end {0, 0}
  // is a valid place.
  EXPECT_EQ(store.LineCount(), 1u);
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(store.Line(0), "");
  EXPECT_EQ(store.End(), (TLogPos{0, 0}));
}

// Each append starts a new line, except into an empty log, whose one line it fills. A break at the
// end of a text leaves an empty line that the next append does not use: "a\r\n" then "b" gives
// "a", "", "b". CR LF is one break, while LF CR is two.
TEST(LogStore, AppendMakesLines) {
  const struct {
    const char* Name;
    std::vector<std::string> Texts;
    std::vector<std::string> Lines;
  } rows[] = {
      {"one text", {"one"}, {"one"}},
      {"two texts", {"one", "two"}, {"one", "two"}},
      {"empty text into an empty log", {""}, {""}},
      {"an empty log takes the next text in its line", {"", "x"}, {"x"}},
      {"empty text after text", {"a", ""}, {"a", ""}},
      {"CR LF, CR and LF", {"a\r\nb\rc\nd"}, {"a", "b", "c", "d"}},
      {"break at the end", {"a\r\n"}, {"a", ""}},
      {"record then text", {"a\r\n", "b"}, {"a", "", "b"}},
      {"CR then CR LF", {"a\r\r\nb"}, {"a", "", "b"}},
      {"LF then CR", {"a\n\rb"}, {"a", "", "b"}},
      {"NUL and high bytes kept", {"a\0b\x80\xff"s}, {"a\0b\x80\xff"s}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TLogStore store;
    for (const std::string& text : row.Texts) store.Append(text);
    EXPECT_EQ(Lines(store), row.Lines);
  }
}

TEST(LogStore, CountsBytesWithoutBreaks) {
  TLogStore store;
  store.Append("abc\r\nde\r\n");
  store.Append("f");
  // The lines are "abc", "de", "" and "f", so the bytes are 3 + 2 + 0 + 1 = 6; the two CR LF pairs
  // are not counted.
  EXPECT_EQ(store.ByteCount(), 6u);
  EXPECT_EQ(store.LineCount(), 4u);
  EXPECT_EQ(store.LineLength(1), 2u);
  EXPECT_EQ(store.End(), (TLogPos{3, 1}));
  // A line number past the end reads as an empty line.
  EXPECT_EQ(store.Line(4), "");
}

TEST(LogStore, ManyLinesOverManyPages) {
  TLogStore store;
  for (std::size_t n = 0; n < 100'000; ++n) store.Append(Numbered(n));
  // Without many pages the lookups below would not show that a line number is resolved to the
  // right page.
  EXPECT_GT(store.PageCount(), 10u);
  ASSERT_EQ(store.LineCount(), 100'000u);
  for (const std::size_t n : {0u, 1u, 2'999u, 54'321u, 99'999u})
    EXPECT_EQ(store.Line(n), Numbered(n));
}

// A line is kept whole however long it is, and the lines around it keep their numbers.
TEST(LogStore, LineLongerThanAPage) {
  TLogStore store;
  const std::string longLine(200'000, 'x');
  store.Append("before");
  store.Append(longLine + "\r\nafter");
  store.Append("last");
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"before", longLine, "after", "last"}));
}

// A column past the line's end is cut to its length. A line past the last gives the end of the log
// whatever the column, so {7, 0} becomes {1, 2} and not {1, 0}.
TEST(LogStore, ClampsPlaces) {
  TLogStore store;
  store.Append("abc\r\nde");
  EXPECT_EQ(store.Clamp({0, 9}), (TLogPos{0, 3}));
  EXPECT_EQ(store.Clamp({1, 1}), (TLogPos{1, 1}));
  EXPECT_EQ(store.Clamp({7, 0}), (TLogPos{1, 2}));
}

// --- Editing ---

TEST(LogStore, Replace) {
  // From is included and To is not: replacing {0, 2} to {2, 3} by "Z" drops "pha", "bravo" and
  // "cha" with the breaks between them, leaving "al" + "Z" + "rlie".
  const struct {
    const char* Name;
    TLogPos From, To;
    std::string Text;
    std::vector<std::string> Lines;
    TLogPos End;
  } rows[] = {
      {"type a character", {1, 2}, {1, 2}, "X", {"alpha", "brXavo", "charlie"}, {1, 3}},
      {"type at a line's start", {2, 0}, {2, 0}, "X", {"alpha", "bravo", "Xcharlie"}, {2, 1}},
      {"type at the end", {2, 7}, {2, 7}, "!", {"alpha", "bravo", "charlie!"}, {2, 8}},
      {"Enter splits the line", {1, 2}, {1, 2}, "\n", {"alpha", "br", "avo", "charlie"}, {2, 0}},
      {"Enter at a line's end", {0, 5}, {0, 5}, "\n", {"alpha", "", "bravo", "charlie"}, {1, 0}},
      {"Backspace at column 0 joins", {0, 5}, {1, 0}, "", {"alphabravo", "charlie"}, {0, 5}},
      {"Delete in a line", {1, 0}, {1, 1}, "", {"alpha", "ravo", "charlie"}, {1, 0}},
      {"selection over lines replaced", {0, 2}, {2, 3}, "Z", {"alZrlie"}, {0, 3}},
      {"places in either order", {2, 3}, {0, 2}, "Z", {"alZrlie"}, {0, 3}},
      {"paste with line breaks",
       {1, 0},
       {1, 0},
       "x\r\ny\rz",
       {"alpha", "x", "y", "zbravo", "charlie"},
       {3, 1}},
      {"places past the end are clamped",
       {9, 9},
       {9, 9},
       "!",
       {"alpha", "bravo", "charlie!"},
       {2, 8}},
      {"column past a line's end", {0, 99}, {0, 99}, "?", {"alpha?", "bravo", "charlie"}, {0, 6}},
      {"everything deleted", {0, 0}, {2, 7}, "", {""}, {0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TLogStore store;
    store.Append("alpha\r\nbravo\r\ncharlie");
    // The result is the place just after the inserted text, where a caret would go next. Pasting
    // "x\r\ny\rz" at {1, 0} adds two breaks and ends after the "z", at {3, 1}.
    EXPECT_EQ(store.Replace(row.From, row.To, row.Text), row.End);
    EXPECT_EQ(Lines(store), row.Lines);
  }
}

TEST(LogStore, AllDeletedIsEmptyAgain) {
  TLogStore store;
  store.Append("alpha\r\nbravo");
  store.Replace({0, 0}, store.End(), "");
  EXPECT_TRUE(store.Empty());
  store.Append("next");
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"next"}));
}

// Text typed at the end joins the last line, yet a later append still starts a line of its own
// instead of continuing the typed one.
TEST(LogStore, TypedTextStaysBeforeLaterAppends) {
  TLogStore store;
  store.Append("first");
  store.Replace(store.End(), store.End(), " typed");
  store.Append("second");
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"first typed", "second"}));
}

TEST(LogStore, EditsAcrossPages) {
  TLogStore store;
  for (std::size_t n = 0; n < 20'000; ++n) store.Append(Numbered(n));
  ASSERT_GT(store.PageCount(), 3u);

  // One selection from line 1000 to line 18000, replaced by nothing.
  store.Replace({1'000, 2}, {18'000, 3}, "");
  // The selection holds 18,000 - 1,000 = 17,000 breaks, so 3,000 of the 20,000 lines are left.
  EXPECT_EQ(store.LineCount(), 3'000u);
  EXPECT_EQ(store.Line(999), Numbered(999));
  EXPECT_EQ(store.Line(1'000), "re" + Numbered(18'000).substr(3));
  EXPECT_EQ(store.Line(1'001), Numbered(18'001));
  EXPECT_EQ(store.Line(2'999), Numbered(19'999));

  // Enter, a character and Backspace in the middle; lines after keep their numbers.
  store.Replace({500, 6}, {500, 6}, "\n");
  EXPECT_EQ(store.Line(500), "record");
  EXPECT_EQ(store.Line(501), Numbered(500).substr(6));
  EXPECT_EQ(store.Line(2'000), Numbered(18'999));
  store.Replace({501, 0}, {501, 0}, "#");
  store.Replace({500, 6}, {501, 0}, "");
  EXPECT_EQ(store.Line(500), "record#" + Numbered(500).substr(6));
  EXPECT_EQ(store.LineCount(), 3'000u);

  // Appending after these edits must go to the end of the log, not to the page edited last.
  store.Append("end");
  EXPECT_EQ(store.Line(3'000), "end");
}

TEST(LogStore, PasteOfManyLines) {
  TLogStore store;
  store.Append("head tail");
  std::string pasted;
  for (std::size_t n = 0; n < 10'000; ++n) pasted += Numbered(n) + "\r\n";
  EXPECT_EQ(store.Replace({0, 5}, {0, 5}, pasted), (TLogPos{10'000, 0}));
  EXPECT_EQ(store.LineCount(), 10'001u);
  EXPECT_EQ(store.Line(0), "head " + Numbered(0));
  EXPECT_EQ(store.Line(7'777), Numbered(7'777));
  EXPECT_EQ(store.Line(10'000), "tail");
}

// The first and last line are cut to the given columns, the end column not included, and lines
// come without their breaks. The visitor's result says whether to go on.
TEST(LogStore, VisitLinesCutsTheEnds) {
  TLogStore store;
  store.Append("alpha\r\nbravo\r\ncharlie");
  std::vector<std::string> seen;
  store.VisitLines({0, 2}, {2, 3}, [&](std::string_view Line) {
    seen.emplace_back(Line);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"pha", "bravo", "cha"}));

  seen.clear();
  // With both places in one line both cuts apply to it: columns 1 to 4 of "bravo" are "rav".
  store.VisitLines({1, 1}, {1, 4}, [&](std::string_view Line) {
    seen.emplace_back(Line);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"rav"}));

  seen.clear();
  // Returning false stops the visit after the line just shown, so only "alpha" is seen.
  store.VisitLines({0, 0}, {2, 7}, [&](std::string_view Line) {
    seen.emplace_back(Line);
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha"}));
}

TEST(LogStore, ClearEmptiesAndGivesMemoryBack) {
  TLogStore store;
  for (std::size_t n = 0; n < 50'000; ++n) store.Append(Numbered(n));
  EXPECT_GT(store.ResidentBytes(), std::size_t{1} << 20);
  store.Clear();
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(Lines(store), (std::vector<std::string>{""}));
  // So small a rest shows that the pages themselves are released, not just emptied for reuse.
  EXPECT_LT(store.ResidentBytes(), 1024u);
  EXPECT_EQ(store.SpilledBytes(), 0u);
  store.Append("again");
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"again"}));
}

// --- The temporary file ---

TEST(LogStoreSpill, OldestPagesMoveOutAndReadBackExactly) {
  // The order of these objects matters at the end of the test: the store is destroyed first and
  // lets go of its file, then TMPDIR is restored, and the folder is removed last.
  TFolder folder;
  TTmpDir tmpdir(folder.Path());
  TLogStore store(1);
  for (std::size_t n = 0; n < 30'000; ++n) store.Append(Numbered(n));

  EXPECT_GT(store.SpilledBytes(), 0u);
  // Only the page that appends go to stays.
  EXPECT_LE(store.ResidentBytes(), 64u << 10);
  EXPECT_TRUE(store.SpillError().empty()) << store.SpillError();
  // ASSERT stops at the first wrong line, where EXPECT could report thousands.
  for (std::size_t n = 0; n < 30'000; ++n) ASSERT_EQ(store.Line(n), Numbered(n)) << n;
  // Backwards too, past the cache.
  for (std::size_t n = 30'000; n-- > 0;) ASSERT_EQ(store.Line(n), Numbered(n)) << n;

  // The file has no name in the folder, and only this user may read it.
  EXPECT_TRUE(folder.Entries().empty());
  const std::vector<std::string> open = OpenFilesIn(folder.Path());
  ASSERT_EQ(open.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(open.front().c_str(), &info), 0);
  // A link count of 0 means the file was unlinked while open, so the system frees its space once
  // nothing holds it open, even if the process ends abruptly.
  EXPECT_EQ(info.st_nlink, 0u);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Clear must also close the temporary file, otherwise its disk space would stay taken while the
  // log is empty.
  store.Clear();
  EXPECT_TRUE(OpenFilesIn(folder.Path()).empty());
  EXPECT_EQ(store.SpilledBytes(), 0u);
}

TEST(LogStoreSpill, WithoutTmpdirGoesToVarTmp) {
  // A TMPDIR that cannot be used must not count as a spill error; the store falls back to
  // /var/tmp.
  TTmpDir tmpdir("/nonexistent-folder-for-the-log");
  TLogStore store(1);
  for (std::size_t n = 0; n < 10'000; ++n) store.Append(Numbered(n));
  EXPECT_TRUE(store.SpillError().empty()) << store.SpillError();
  EXPECT_GT(store.SpilledBytes(), 0u);
  // This counts every file the process has open below /var/tmp, so it holds only while nothing
  // else in the test process keeps one open there.
  EXPECT_EQ(OpenFilesIn("/var/tmp").size(), 1u);
  EXPECT_EQ(store.Line(17), Numbered(17));
}

TEST(LogStoreSpill, LoweringTheBudgetMovesPagesOutAtOnce) {
  TFolder folder;
  TTmpDir tmpdir(folder.Path());
  TLogStore store;
  for (std::size_t n = 0; n < 20'000; ++n) store.Append(Numbered(n));
  EXPECT_EQ(store.SpilledBytes(), 0u);
  // The lines average about 32 bytes, so the text is roughly 640,000 bytes. The new budget allows
  // 204,800 of them, hence more than half has to move out.
  const std::size_t bytes = store.ByteCount();
  store.SetMemoryBudget(200u << 10);
  EXPECT_LE(store.ResidentBytes(), 200u << 10);
  EXPECT_GT(store.SpilledBytes(), bytes / 2);
  EXPECT_EQ(store.Line(5), Numbered(5));
}

TEST(LogStoreSpill, EditsInTextThatWasMovedOut) {
  TFolder folder;
  TTmpDir tmpdir(folder.Path());
  TLogStore store(1);
  for (std::size_t n = 0; n < 20'000; ++n) store.Append(Numbered(n));
  ASSERT_GT(store.SpilledBytes(), 0u);

  store.Replace({100, 0}, {100, 0}, "typed ");
  store.Replace({5'000, 6}, {5'000, 6}, "\n");
  store.Replace({9'000, 0}, {9'001, 0}, "");
  for (std::size_t round = 0; round < 200; ++round) store.Replace({7'000, 0}, {7'000, 0}, "x");

  EXPECT_LE(store.ResidentBytes(), 64u << 10);
  EXPECT_EQ(store.LineCount(), 20'000u);
  EXPECT_EQ(store.Line(100), "typed " + Numbered(100));
  EXPECT_EQ(store.Line(5'000), "record");
  EXPECT_EQ(store.Line(5'001), Numbered(5'000).substr(6));
  EXPECT_EQ(store.Line(7'000), std::string(200, 'x') + Numbered(6'999));
  // The removed line held Numbered(8'999), so from here on numbers and texts agree again.
  EXPECT_EQ(store.Line(9'000), Numbered(9'000));
  EXPECT_EQ(store.Line(9'001), Numbered(9'000 + 1));
  EXPECT_EQ(store.Line(19'999), Numbered(19'999));
}

// --- Saving ---

TEST(LogSnapshot, WritesShownTextWithCrLf) {
  TFolder folder;
  const std::string path = folder.Path() + "/saved.txt";
  TLogStore store;
  // The s suffix is needed: without it the literal would end at the NUL. The closing break leaves
  // an empty line, which is why the saved text has two CR LF in a row before the second append.
  store.Append("Bits[002] = [a\0b]\r\n"s);
  store.Append("\xe9\x80\x7f\t\x81");
  const TLogSnapshot snapshot = store.Snapshot();
  std::atomic<bool> cancel{false};
  snapshot.WriteShownText(path, cancel);
  // The expected literal is cut after \x80 because the "b" that follows is a hex digit and would
  // be read as part of the escape. Breaks stand between lines only, so the file does not end with
  // one.
  EXPECT_EQ(ReadFile(path),
            "Bits[002] = [a\xE2\x90\x80"
            "b]\r\n\r\n"
            "\xC3\xA9\xE2\x82\xAC\xE2\x90\xA1\t\xC2\x81");
}

TEST(LogSnapshot, KeepsTheTextOfItsMoment) {
  TFolder folder;
  TTmpDir tmpdir(folder.Path());
  const std::string path = folder.Path() + "/saved.txt";
  TLogStore store(1);
  std::string expected;
  for (std::size_t n = 0; n < 20'000; ++n) {
    store.Append(Numbered(n));
    // The break goes before every line but the first, matching a saved file without a break at its
    // end.
    expected += (n ? "\r\n" : "") + Numbered(n);
  }
  // Most of the text is in the temporary file at this point, so the snapshot has to keep both the
  // pages in memory and that file readable through the edit and the Clear below.
  const TLogSnapshot snapshot = store.Snapshot();
  store.Append("later");
  store.Replace({10, 0}, {12'000, 0}, "edited");
  store.Clear();
  store.Append("after clear");
  std::atomic<bool> cancel{false};
  snapshot.WriteShownText(path, cancel);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"after clear"}));
}

// The snapshot's end is fixed when it is taken, so text appended afterwards must not show up in
// the saved file.
TEST(LogSnapshot, AppendsAfterASnapshotLeaveItAlone) {
  TFolder folder;
  const std::string path = folder.Path() + "/saved.txt";
  TLogStore store;
  store.Append("one");
  const TLogSnapshot snapshot = store.Snapshot();
  store.Append("two");
  std::atomic<bool> cancel{false};
  snapshot.WriteShownText(path, cancel);
  EXPECT_EQ(ReadFile(path), "one");
  EXPECT_EQ(Lines(store), (std::vector<std::string>{"one", "two"}));
}

TEST(LogSnapshot, FailureSaysWhereAndWhy) {
  TLogStore store;
  store.Append("text");
  std::atomic<bool> cancel{false};
  try {
    // The error is thrown by the write, as an ELogStore whose text gives the path and the system's
    // reason. Getting past this line without an exception is itself a failure.
    store.Snapshot().WriteShownText("/nonexistent-folder-for-the-log/log.txt", cancel);
    FAIL() << "no error";
  } catch (const ELogStore& error) {
    EXPECT_STREQ(error.what(),
                 "cannot write /nonexistent-folder-for-the-log/log.txt: No such file or directory");
  }
}

// --- Searching ---

namespace {

// The result of one search in a form that can be compared whole. At takes part in the comparison,
// so a search without a match always carries {0, 0}.
struct TFound {
  bool Found;
  TLogPos At;
  bool Wrapped;
  friend bool operator==(const TFound&, const TFound&) = default;
};

// GoogleTest uses this operator to print both results when a comparison fails.
std::ostream& operator<<(std::ostream& Out, const TFound& F) {
  return Out << (F.Found ? "found at " : "not found ") << F.At.Line << ':' << F.At.Column
             << (F.Wrapped ? " wrapped" : "");
}

// Runs the search to its end in steps whose time is up at once.
TFound Search(const TLogStore& Store, const std::string& Needle, TLogPos From, bool Forward,
              bool MatchCase, std::size_t* Steps = nullptr) {
  // The deadline passed to Step is the clock's epoch, long past, so each call does its least
  // amount of work and returns. This drives the search through as many pauses and resumptions as
  // possible.
  TLogSearch search(Needle, From, Forward, MatchCase);
  std::size_t steps = 0;
  while (search.Step(Store, std::chrono::steady_clock::time_point{}) ==
         TLogSearch::TStatus::Running) {
    ++steps;
  }
  if (Steps) *Steps = steps;
  // The match is read only after a hit; a miss gets fixed values, whether or not the search
  // wrapped.
  if (search.Status() == TLogSearch::TStatus::NotFound) return {false, {}, false};
  return {true, search.MatchStart(), search.Wrapped()};
}

}  // namespace

// A forward search accepts a match at the starting place itself, while a backward one takes only
// matches before it. So "caf" from {3, 0} finds {3, 0} forward but {1, 13} backward, and the only
// "abc", searched backward from its own place, is found by wrapping.
TEST(LogSearch, InASmallLog) {
  TLogStore store;
  store.Append("Timestamp   : 2010/06/15\r\nBits[002] = [Caf\xe9]\r\nabc");
  store.Append("CAF\xc9 au lait\r\nx");
  // Lines: 0 Timestamp..., 1 Bits[002] = [Café], 2 abc, 3 CAFÉ au lait, 4 x
  const struct {
    const char* Name;
    std::string Needle;
    TLogPos From;
    bool Forward;
    bool MatchCase;
    TFound Expected;
  } rows[] = {
      {"first from the start", "caf", {0, 0}, true, false, {true, {1, 13}, false}},
      {"next after a match", "caf", {1, 14}, true, false, {true, {3, 0}, false}},
      {"at the place itself", "caf", {3, 0}, true, false, {true, {3, 0}, false}},
      {"wraps to the start", "caf", {3, 1}, true, false, {true, {1, 13}, true}},
      {"accented capital folds", "caf\xe9", {1, 14}, true, false, {true, {3, 0}, false}},
      {"accented small letter folds", "CAF\xc9", {0, 0}, true, false, {true, {1, 13}, false}},
      {"case kept", "CAF\xc9", {0, 0}, true, true, {true, {3, 0}, false}},
      {"case kept, wrapping", "Caf\xe9", {2, 0}, true, true, {true, {1, 13}, true}},
      {"previous", "caf", {3, 0}, false, false, {true, {1, 13}, false}},
      {"previous wraps to the end", "caf", {1, 13}, false, false, {true, {3, 0}, true}},
      {"previous from the end", "a", {4, 1}, false, false, {true, {3, 9}, false}},
      {"a match never spans two lines", "abcCAF", {0, 0}, true, false, {false, {}, false}},
      {"not there", "zzz", {2, 1}, true, false, {false, {}, false}},
      {"not there, previous", "zzz", {2, 1}, false, false, {false, {}, false}},
      {"the only match is where the search began",
       "abc",
       {2, 0},
       true,
       false,
       {true, {2, 0}, false}},
      {"the only match, previous, wraps to it", "abc", {2, 0}, false, false, {true, {2, 0}, true}},
      {"empty needle", "", {0, 0}, true, false, {false, {}, false}},
      {"from past the end", "x", {99, 0}, true, false, {true, {4, 0}, true}},
      {"whole line", "x", {0, 0}, true, true, {true, {4, 0}, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(Search(store, row.Needle, row.From, row.Forward, row.MatchCase), row.Expected);
  }
}

TEST(LogSearch, ControlBytesAndTheirFolding) {
  TLogStore store;
  store.Append("a\0b\x7f\r\n\x8a\x9f"s);
  EXPECT_EQ(Search(store, "\0b\x7f"s, {0, 0}, true, false), (TFound{true, {0, 1}, false}));
  // Ignoring case folds both sides: the stored 0x8A and 0x9F become 0x9A and 0xFF and equal the
  // needle. With case kept, on the next line, they differ.
  EXPECT_EQ(Search(store, "\x9a\xff", {0, 0}, true, false), (TFound{true, {1, 0}, false}));
  EXPECT_EQ(Search(store, "\x9a\xff", {0, 0}, true, true), (TFound{false, {}, false}));
}

TEST(LogSearch, AcrossPagesInSteps) {
  TLogStore store;
  for (std::size_t n = 0; n < 60'000; ++n)
    store.Append(n == 33'333 ? "the Needle here" : Numbered(n));
  ASSERT_GT(store.PageCount(), 20u);
  std::size_t steps = 0;
  EXPECT_EQ(Search(store, "NEEDLE", {0, 0}, true, false, &steps),
            (TFound{true, {33'333, 4}, false}));
  // Each step whose time is up looks at one page at most.
  EXPECT_GT(steps, 10u);
  // Starting one line below the only match forces a forward search through the end and around the
  // start. The backward searches below cover the same match without wrapping, from 40,000, and
  // with it, from 100.
  EXPECT_EQ(Search(store, "needle", {33'334, 0}, true, false), (TFound{true, {33'333, 4}, true}));
  EXPECT_EQ(Search(store, "needle", {40'000, 0}, false, false), (TFound{true, {33'333, 4}, false}));
  EXPECT_EQ(Search(store, "needle", {100, 0}, false, false), (TFound{true, {33'333, 4}, true}));
  // One letter more than the text holds, so the search must go all the way round and then stop
  // rather than circle on.
  EXPECT_EQ(Search(store, "needles", {100, 0}, false, false), (TFound{false, {}, false}));
  EXPECT_EQ(Search(store, "record 59999 ", {0, 0}, true, true), (TFound{true, {59'999, 0}, false}));
}

TEST(LogSearch, InALineLongerThanASearchPiece) {
  TLogStore store;
  store.Append("start");
  store.Append(std::string(3'000'000, '.') + "mark" + std::string(3'000'000, '.') + "mark");
  store.Append("end");
  // The first "mark" follows 3,000,000 dots; the second starts at 3,000,000 + 4 + 3,000,000 =
  // 6,000,004. Columns count from the line's start, not from the piece being searched.
  EXPECT_EQ(Search(store, "mark", {0, 0}, true, false), (TFound{true, {1, 3'000'000}, false}));
  EXPECT_EQ(Search(store, "mark", {1, 3'000'001}, true, false),
            (TFound{true, {1, 6'000'004}, false}));
  EXPECT_EQ(Search(store, "mark", {2, 0}, false, false), (TFound{true, {1, 6'000'004}, false}));
  // Starting exactly on the second match, the backward search leaves it out and has to cross the
  // dots to the first.
  EXPECT_EQ(Search(store, "mark", {1, 6'000'004}, false, false),
            (TFound{true, {1, 3'000'000}, false}));
}

TEST(LogSearch, InTextThatWasMovedOut) {
  TFolder folder;
  TTmpDir tmpdir(folder.Path());
  TLogStore store(1);
  for (std::size_t n = 0; n < 30'000; ++n) store.Append(n == 1'234 ? "find me" : Numbered(n));
  ASSERT_GT(store.SpilledBytes(), 0u);
  // The match lies before the start, so the search wraps and has to read back an early page that
  // was moved to the file.
  EXPECT_EQ(Search(store, "FIND", {20'000, 0}, true, false), (TFound{true, {1'234, 0}, true}));
}

TEST(LogSearch, LooksIntoWhatIsAppendedMeanwhile) {
  TLogStore store;
  for (std::size_t n = 0; n < 10'000; ++n) store.Append(Numbered(n));
  TLogSearch search("late arrival", {0, 0}, true, false);
  // The first step must leave the search unfinished, otherwise the append below would come too
  // late to be searched.
  EXPECT_EQ(search.Step(store, {}), TLogSearch::TStatus::Running);
  store.Append("a late arrival");
  while (search.Step(store, {}) == TLogSearch::TStatus::Running) {
  }
  ASSERT_EQ(search.Status(), TLogSearch::TStatus::Found);
  EXPECT_EQ(search.MatchStart(), (TLogPos{10'000, 2}));
  // The end is exclusive: the needle has 12 characters, so a match at column 2 ends at 14.
  EXPECT_EQ(search.MatchEnd(), (TLogPos{10'000, 14}));
  // The new line is reached on the way to the end, before any wrap, so the end of the log is not
  // fixed when the search starts.
  EXPECT_FALSE(search.Wrapped());
}
