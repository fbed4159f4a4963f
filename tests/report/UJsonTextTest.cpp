// Trace bytes read as Windows-1252 into UTF-8, and the escaping of the control characters a
// JSON library leaves raw.

#include "report/UJsonText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Views rather than C strings, so that a row can hold zero bytes: the control-byte row gives its
// length, 4, because its first byte would otherwise end the string.
struct TextCase {
  const char* Name;
  std::string_view Bytes;
  std::string_view Utf8;
};

TEST(JsonText, Windows1252ToUtf8) {
  const TextCase cases[] = {
      {"ascii", "0210 ABC", "0210 ABC"},
      {"control bytes stay", std::string_view("\x00\x01\x1f\x7f", 4),
       std::string_view("\x00\x01\x1f\x7f", 4)},
      {"euro sign", "\x80", "\xe2\x82\xac"},
      {"undefined 0x81 is its C1 control", "\x81", "\xc2\x81"},
      {"undefined 0x8d 0x8f 0x90 0x9d", "\x8d\x8f\x90\x9d", "\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
      {"single low quote", "\x82", "\xe2\x80\x9a"},
      {"florin", "\x83", "\xc6\x92"},
      {"ellipsis", "\x85", "\xe2\x80\xa6"},
      {"S caron", "\x8a", "\xc5\xa0"},
      {"left double quote", "\x93", "\xe2\x80\x9c"},
      {"em dash", "\x97", "\xe2\x80\x94"},
      {"trade mark", "\x99", "\xe2\x84\xa2"},
      {"Y diaeresis", "\x9f", "\xc5\xb8"},
      {"no-break space", "\xa0", "\xc2\xa0"},
      {"e acute", "\xe9", "\xc3\xa9"},
      {"y diaeresis", "\xff", "\xc3\xbf"},
      {"mixed", "a\xe9z", "a\xc3\xa9z"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Windows1252ToUtf8(c.Bytes), c.Utf8) << c.Name;
}

// The result is added to the string and does not replace it: the x put there first has to survive.
TEST(JsonText, AppendsToWhatIsThere) {
  std::string out = "x";
  AppendWindows1252AsUtf8(out, "\xe9");
  EXPECT_EQ(out, "x\xc3\xa9");
}

// The input here is UTF-8 already, so the C1 controls U+0080 to U+009F show up as the pairs 0xC2
// 0x80 to 0xC2 0x9F. The rows stand at both ends of that range and just past it, at 0xC2 0xA0. The
// euro row holds 0x82 as a continuation byte, which must stay: the pair marks a control, not the
// single byte.
TEST(JsonText, JsonLineEscapesDeleteAndC1Controls) {
  const TextCase cases[] = {
      {"plain", R"({"a":"b"})", "{\"a\":\"b\"}\n"},
      {"delete", "\"\x7f\"", "\"\\u007f\"\n"},
      {"first C1", "\"\xc2\x80\"", "\"\\u0080\"\n"},
      {"last C1", "\"\xc2\x9f\"", "\"\\u009f\"\n"},
      {"no-break space stays", "\"\xc2\xa0\"", "\"\xc2\xa0\"\n"},
      {"e acute stays", "\"\xc3\xa9\"", "\"\xc3\xa9\"\n"},
      {"euro stays", "\"\xe2\x82\xac\"", "\"\xe2\x82\xac\"\n"},
  };
  for (const TextCase& c : cases) {
    std::string out;
    AppendJsonLine(out, c.Bytes);
    EXPECT_EQ(out, c.Utf8) << c.Name;
  }
}

}  // namespace
