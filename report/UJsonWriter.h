#pragma once
// JSON for analysts' tools, written straight into a string: trace text becomes valid UTF-8
// and nothing in it is left for a terminal to act on. A writer of our own rather than a
// general JSON library's value tree: a decode that writes JSON spends its time here, and
// building a tree per record cost more than half of the whole decode. Its output is checked
// against a JSON library's parse in the tests. Standard library only.

#include <string>
#include <string_view>

// Appends Text read as Windows-1252, the code page the console shows traces in, as UTF-8:
// bytes below 0x80 stay as they are, 0x80 to 0x9F become their Windows-1252 characters (the
// five the code page leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, the C1 control of the
// same number), 0xA0 to 0xFF the Latin-1 character of the same number.
void AppendWindows1252AsUtf8(std::string& Out, std::string_view Text);
std::string Windows1252ToUtf8(std::string_view Text);

// Appends Text, read as Windows-1252, as a JSON string in quotes. Quote and backslash are
// escaped with a backslash; BS, FF, LF, CR and TAB as \b \f \n \r \t; every other control
// character, DEL and the C1 controls included (U+0000 to U+001F, U+007F to U+009F), as \u00xx
// with lower-case digits. Every other character is written as UTF-8.
void AppendJsonString(std::string& Out, std::string_view Text);

// Writes one JSON value into Out in the order of the calls, placing the commas. The caller
// keeps the nesting right: every Begin has its End, and inside an object every value follows
// a Key.
class TJsonWriter {
 public:
  explicit TJsonWriter(std::string& Out) : FOut(Out) {}

  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(std::string_view Name);
  // Text read as Windows-1252 (AppendJsonString).
  TJsonWriter& String(std::string_view Text);
  TJsonWriter& Int(long long Value);
  TJsonWriter& Bool(bool Value);

 private:
  void Separate();

  std::string& FOut;
  bool FNeedComma = false;
};
