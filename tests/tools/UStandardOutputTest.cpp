// What a terminal is shown of trace text: {text, shown} rows over every class of byte.

#include "tools/tarvexctl/UStandardOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(StandardOutput, ControlBytesOnATerminal) {
  struct TRow {
    const char* Name;
    std::string Text;
    std::string Shown;
  };
  const std::vector<TRow> rows = {
      {"empty", "", ""},
      {"printable text, backslash included", "Bits[002] = [a\\b ~]", "Bits[002] = [a\\b ~]"},
      {"CR LF ends a line", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"a lone CR", "a\rb", "a\\x0Db"},
      {"a lone LF", "a\nb", "a\\x0Ab"},
      {"LF CR", "\n\r", "\\x0A\\x0D"},
      {"CR CR LF", "\r\r\n", "\\x0D\r\n"},
      {"a CR at the end", "a\r", "a\\x0D"},
      {"NUL", "\0"s, "\\x00"},
      {"TAB, BEL, ESC and the last C0 control", "\t\a\x1B\x1F", "\\x09\\x07\\x1B\\x1F"},
      {"an escape sequence", "\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {"blank and DEL", " \x7F", " \\x7F"},
      {"the C1 range", "\x80\x9B\x9F", "\\x80\\x9B\\x9F"},
      {"above the C1 range", "\xA0\xFF", "\xA0\xFF"},
      {"UTF-8 text", "caf\xC3\xA9", "caf\xC3\xA9"},
      // U+009B, a CSI some terminals obey, is C2 9B in UTF-8.
      {"a C1 control in UTF-8", "\xC2\x9B", "\xC2\\x9B"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(EscapeControlBytes(row.Text), row.Shown);
  }
}

}  // namespace
