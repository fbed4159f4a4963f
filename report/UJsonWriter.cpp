// One table tells, for each byte, what it becomes inside a JSON string: most bytes themselves,
// the rest an escape or a UTF-8 sequence of two or three bytes. Made at compile time, so a
// string is written with one look-up per byte and no branch on its ranges.

#include "report/UJsonWriter.h"

#include <array>
#include <cstdint>

#include "util/UAUtils.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// What one byte becomes: up to six characters.
struct TOutput {
  std::array<char, 6> Bytes{};
  unsigned char Size = 0;
};

constexpr char16_t CharacterOf(unsigned Byte) {
  return Byte >= 0x80 && Byte < 0xA0 ? kWindows1252High[Byte - 0x80] : static_cast<char16_t>(Byte);
}

// Three bytes are enough, because a char16_t ends at 0xFFFF. The low six bits go into the last
// byte, the rest further forward: U+00E9 gives 0xC3 0xA9, as 0xE9 >> 6 is 3 and 0xE9 & 0x3F is
// 0x29.
constexpr TOutput Utf8Of(char16_t C) {
  TOutput out;
  if (C < 0x80) {
    out.Bytes[0] = static_cast<char>(C);
    out.Size = 1;
  } else if (C < 0x800) {
    out.Bytes[0] = static_cast<char>(0xC0 | (C >> 6));
    out.Bytes[1] = static_cast<char>(0x80 | (C & 0x3F));
    out.Size = 2;
  } else {
    out.Bytes[0] = static_cast<char>(0xE0 | (C >> 12));
    out.Bytes[1] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    out.Bytes[2] = static_cast<char>(0x80 | (C & 0x3F));
    out.Size = 3;
  }
  return out;
}

constexpr TOutput Escape(char C) {
  TOutput out;
  out.Bytes[0] = '\\';
  out.Bytes[1] = C;
  out.Size = 2;
  return out;
}

constexpr TOutput JsonOf(unsigned Byte) {
  const char16_t c = CharacterOf(Byte);
  // The choice is made on the character, not the byte: byte 0x80 maps to a character past 0x9F and
  // goes out as UTF-8, while 0x81 stays U+0081 and is escaped. Control characters with a short
  // escape must be caught here, ahead of the range test below.
  switch (c) {
    case '"':
      return Escape('"');
    case '\\':
      return Escape('\\');
    case '\b':
      return Escape('b');
    case '\f':
      return Escape('f');
    case '\n':
      return Escape('n');
    case '\r':
      return Escape('r');
    case '\t':
      return Escape('t');
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    return {{'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]}, 6};
  }
  return Utf8Of(c);
}

constexpr std::array<TOutput, 256> MakeJsonTable() {
  std::array<TOutput, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = JsonOf(b);
  return table;
}
constexpr std::array<TOutput, 256> kJson = MakeJsonTable();

// The bytes that stand for themselves in a JSON string.
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    table[b] = kJson[b].Size == 1 && static_cast<unsigned char>(kJson[b].Bytes[0]) == b;
  return table;
}
// Derived from kJson, so a change to the escapes carries over to the runs AppendJsonString copies.
constexpr std::array<bool, 256> kPlain = MakePlainTable();

constexpr std::array<TOutput, 256> MakeUtf8Table() {
  std::array<TOutput, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = Utf8Of(CharacterOf(b));
  return table;
}
constexpr std::array<TOutput, 256> kUtf8 = MakeUtf8Table();

}  // namespace

void AppendWindows1252AsUtf8(std::string& Out, std::string_view Text) {
  for (const char c : Text) {
    // Through unsigned char, as a plain char may be negative from 0x80 on and would index outside
    // the table.
    const TOutput& o = kUtf8[static_cast<unsigned char>(c)];
    Out.append(o.Bytes.data(), o.Size);
  }
}

std::string Windows1252ToUtf8(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  AppendWindows1252AsUtf8(out, Text);
  return out;
}

void AppendJsonString(std::string& Out, std::string_view Text) {
  // Text must not view into Out: this reserve or a later append may move the buffer it points at.
  // The size is exact for plain bytes; escapes can still make Out grow.
  Out.reserve(Out.size() + Text.size() + 2);
  Out += '"';
  // Runs of bytes that stand for themselves go out in one append.
  size_t plain = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(Text[i]);
    if (kPlain[byte]) continue;
    const TOutput& o = kJson[byte];
    // First the run that ends before this byte, then its replacement; between two special bytes in
    // a row the run is empty.
    Out.append(Text.data() + plain, i - plain);
    Out.append(o.Bytes.data(), o.Size);
    plain = i + 1;
  }
  Out.append(Text.data() + plain, Text.size() - plain);
  Out += '"';
}

// Each key and each value that opens or stands alone calls this first. The flag is set once a
// value is complete and cleared after an opening bracket or a key, so 1 and 2 in an array come out
// as [1,2]. Nothing clears it after the outermost value, so the next JSON value needs a new
// writer.
void TJsonWriter::Separate() {
  if (FNeedComma) FOut += ',';
}

TJsonWriter& TJsonWriter::BeginObject() {
  Separate();
  FOut += '{';
  FNeedComma = false;
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  FOut += '}';
  // A closed object is itself a value of whatever holds it, so what follows needs a comma, even if
  // the object was empty.
  FNeedComma = true;
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
  Separate();
  FOut += '[';
  FNeedComma = false;
  return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
  FOut += ']';
  FNeedComma = true;
  return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view Name) {
  Separate();
  AppendJsonString(FOut, Name);
  FOut += ':';
  // The value comes right after the colon, so its Separate must write nothing.
  FNeedComma = false;
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view Text) {
  Separate();
  AppendJsonString(FOut, Text);
  FNeedComma = true;
  return *this;
}

TJsonWriter& TJsonWriter::Int(long long Value) {
  Separate();
  FOut += std::to_string(Value);
  FNeedComma = true;
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool Value) {
  Separate();
  FOut += Value ? "true" : "false";
  FNeedComma = true;
  return *this;
}
