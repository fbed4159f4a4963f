// Trace bytes read as Windows-1252 into UTF-8, JSON strings and the writer's structure, and
// what a JSON library makes of the writer's output.

#include "report/UJsonWriter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

// Bytes is the Windows-1252 input; Utf8 is the text expected from it, which in the string test
// includes the quotes around it.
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

TEST(JsonText, AppendsToWhatIsThere) {
  std::string out = "x";
  AppendWindows1252AsUtf8(out, "\xe9");
  EXPECT_EQ(out, "x\xc3\xa9");
}

// Bytes go through two steps at once, to Unicode and then to JSON: 0x81 becomes U+0081 and is
// written as a six-character escape, while 0x80 becomes the euro sign and stays as three UTF-8
// bytes. Five controls have short escapes, the others take four lower-case hex digits.
TEST(JsonText, Strings) {
  const TextCase cases[] = {
      {"plain", "0210 ABC", R"("0210 ABC")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string_view("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"delete", "\x7f", R"("\u007f")"},
      {"undefined bytes as C1 controls", "\x81\x8d\x8f\x90\x9d",
       R"("\u0081\u008d\u008f\u0090\u009d")"},
      {"euro sign", "\x80", "\"\xe2\x82\xac\""},
      {"single right quote", "\x92", "\"\xe2\x80\x99\""},
      {"no-break space", "\xa0", "\"\xc2\xa0\""},
      {"e acute", "\xe9", "\"\xc3\xa9\""},
      {"slash stays", "a/b", R"("a/b")"},
  };
  for (const TextCase& c : cases) {
    std::string out;
    AppendJsonString(out, c.Bytes);
    EXPECT_EQ(out, c.Utf8) << c.Name;
  }
}

// A comma belongs between two members or two elements, so not after an opening bracket and not
// between a key and its value. Closing an inner container must bring back the state of the outer
// one: after the empty object in "c" the string "x" still needs its comma.
TEST(JsonText, WriterPlacesCommas) {
  std::string out;
  TJsonWriter json(out);
  json.BeginObject()
      .Key("a")
      .Int(-12)
      .Key("b")
      .Bool(true)
      .Key("c")
      .BeginArray()
      .BeginObject()
      .EndObject()
      .String("x")
      .BeginArray()
      .EndArray()
      .Bool(false)
      .EndArray()
      .Key("d")
      .BeginObject()
      .Key("e")
      .String("")
      .EndObject()
      .EndObject();
  EXPECT_EQ(out, R"({"a":-12,"b":true,"c":[{},"x",[],false],"d":{"e":""}})");
}

// Every byte, in a key and in a value: the library reads back the Windows-1252 characters.
TEST(JsonText, LibraryParsesEveryByteBack) {
  // The string starts with a zero byte, which std::string keeps because it counts its length.
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  std::string out;
  // One object with one member, so the key path and the value path both meet all 256 bytes.
  TJsonWriter(out).BeginObject().Key(bytes).String(bytes).EndObject();
  // The parser throws on raw controls below 0x20 and on malformed UTF-8, but it takes a raw DEL or
  // C1 control. That is why the bytes are also checked one by one below.
  const nlohmann::json parsed = nlohmann::json::parse(out);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed.begin().key(), Windows1252ToUtf8(bytes));
  EXPECT_EQ(parsed.begin().value(), Windows1252ToUtf8(bytes));
  // No raw control character: none below 0x20, no DEL, no UTF-8 C1 control (0xC2 0x80-0x9F).
  for (size_t i = 0; i < out.size(); ++i) {
    // Where char is signed, a byte such as 0xE9 would be negative and fail the comparison with
    // 0x20, hence the cast.
    const auto byte = static_cast<unsigned char>(out[i]);
    EXPECT_GE(byte, 0x20) << i;
    EXPECT_NE(byte, 0x7F) << i;
    // 0xC2 cannot be a continuation byte, so here it starts a two-byte character from U+0080 to
    // U+00BF. A second byte below 0xA0 makes it a C1 control.
    if (byte == 0xC2 && i + 1 < out.size()) {
      EXPECT_GE(static_cast<unsigned char>(out[i + 1]), 0xA0) << i;
    }
  }
}

}  // namespace
