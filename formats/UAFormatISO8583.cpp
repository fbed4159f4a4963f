#include "formats/UAFormatISO8583.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "formats/describe/UAFormatISO8583utils.h"
#include "formats/describe/UDescribeKit.h"
#include "platform/IntConv.h"
#include "util/UAUtils.h"

// Wire layout, positions counted in bytes of the text:
//
//   ["ISO" + 9 more]  header, only when the text begins with upper-case "ISO"
//   4                 message type
//   16 | 32          bitmap as hexadecimal digits (32 when bit 1 announces a secondary half),
//   8 | 16            or as raw bytes when FBinaryBitmap is set
//   fields            every present bit 2..128 in ascending order: a fixed number of characters,
//                     or a 2- or 3-digit decimal length followed by that many characters, as
//                     the dialect's table says; a bit whose entry is 0 takes no characters
//   rest              the tailer, kept as it is
//
// The parser never trusts a length it reads: every slice is checked against the end of the
// body before it is taken, and a length prefix must consist of decimal digits only. The
// general integer conversion would take "-1" or "$1F" and walk the cursor backwards or far
// ahead, reading earlier data as later fields.

namespace {

// Every message text of the library, in one place.
constexpr std::string_view kBitIndexOutOfRange = "Bit Index diluar range";
constexpr std::string_view kFlagIndexOutOfRange = "Flag Index diluar range";
constexpr std::string_view kInvalidBitmapData = "Invalid Bitmap Data";
constexpr std::string_view kPrimaryBitmapLength = "Primary Bitmap Length is Invalid";
constexpr std::string_view kSecondaryBitmapLength = "Secondary Bitmap Length is Invalid";
constexpr std::string_view kNoDataForLength = "Data not Enough for Length of Bit ";
constexpr std::string_view kLengthNotValid = "Length Info Not Valid";
constexpr std::string_view kNoDataForBit = "Data not Enough for Bit ";

[[noreturn]] void Fail(std::string_view Text) {
  throw EAFormatISO8583(std::string(Text));
}

[[noreturn]] void Fail(std::string_view Text, int Bit) {
  throw EAFormatISO8583(std::string(Text) + std::to_string(Bit));
}

// Entry n-1 is bit n. Dialect 1 follows the 1987 field lengths, dialect 2 the 1993 ones;
// dialect 3 is dialect 1 with bit 43 variable and bit 54 fixed; dialect 4 knows 21 bits only.
// clang-format off
constexpr auto kDialect1 = std::to_array<int32_t>({
    /*   1 */   0,  -2,   6,  12,  12,  12,  10,   8,
    /*   9 */   8,   8,   6,   6,   4,   4,   4,   4,
    /*  17 */   4,   4,   3,   3,   3,   3,   3,   3,
    /*  25 */   2,   2,   1,   8,   8,   8,   8,  -2,
    /*  33 */  -2,  -2,  -2,  -3,  12,   6,   2,   3,
    /*  41 */   8,  15,  40,  -2,  -2,  -3,  -3,  -3,
    /*  49 */   3,   3,   3,  16,  16,  -3,  -3,  -3,
    /*  57 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  16,
    /*  65 */   1,   1,   2,   3,   3,   3,   4,   4,
    /*  73 */   6,  10,  10,  10,  10,  10,  10,  10,
    /*  81 */  10,  12,  12,  12,  12,  16,  16,  16,
    /*  89 */  16,  42,   1,   2,   5,   7,  42,  16,
    /*  97 */  16,  25,  -2,  -2,  -2,  -2,  -2,  -3,
    /* 105 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  -3,
    /* 113 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  -3,
    /* 121 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  16,
});
static_assert(kDialect1.size() == 128);

constexpr auto kDialect2 = std::to_array<int32_t>({
    /*   1 */   0,  -2,   6,  12,  12,  12,  10,   8,
    /*   9 */   8,   8,   6,  12,   4,   4,   6,   4,
    /*  17 */   4,   4,   3,   3,   3,  12,   3,   3,
    /*  25 */   4,   4,   1,   6,   3,  24,  -2,  -2,
    /*  33 */  -2,  -2,  -2,  -3,  12,   6,   3,   3,
    /*  41 */   8,  15,  -2,  -2,  -2,  -3,  -3,  -3,
    /*  49 */   3,   3,   3,  16,  -2,  -3,  -3,  -2,
    /*  57 */   3,  -2,  -3,  -3,  -3,  -3,  -3,  16,
    /*  65 */  16,  -3,   2,   3,   3,   3,   8,  -3,
    /*  73 */   6,  10,  10,  10,  10,  10,  10,  10,
    /*  81 */  10,  10,  10,  10,  10,  16,  16,  16,
    /*  89 */  16,  10,   3,   3,  -2,  -2,  -3,  -3,
    /*  97 */  17,  25,  -2,  -2,  -2,  -2,  -2,  -3,
    /* 105 */  16,  16,  10,  10,  -2,  -2,  -3,  -3,
    /* 113 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  -3,
    /* 121 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  16,
});
static_assert(kDialect2.size() == 128);

constexpr auto kDialect3 = std::to_array<int32_t>({
    /*   1 */   0,  -2,   6,  12,  12,  12,  10,   8,
    /*   9 */   8,   8,   6,   6,   4,   4,   4,   4,
    /*  17 */   4,   4,   3,   3,   3,   3,   3,   3,
    /*  25 */   2,   2,   1,   8,   8,   8,   8,  -2,
    /*  33 */  -2,  -2,  -2,  -3,  12,   6,   2,   3,
    /*  41 */   8,  15,  -2,  -2,  -2,  -3,  -3,  -3,
    /*  49 */   3,   3,   3,  16,  16,  20,  -3,  -3,
    /*  57 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  16,
    /*  65 */   1,   1,   2,   3,   3,   3,   4,   4,
    /*  73 */   6,  10,  10,  10,  10,  10,  10,  10,
    /*  81 */  10,  12,  12,  12,  12,  16,  16,  16,
    /*  89 */  16,  42,   1,   2,   5,   7,  42,  16,
    /*  97 */  16,  25,  -2,  -2,  -2,  -2,  -2,  -3,
    /* 105 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  -3,
    /* 113 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  -3,
    /* 121 */  -3,  -3,  -3,  -3,  -3,  -3,  -3,  16,
});
static_assert(kDialect3.size() == 128);

constexpr auto kDialect4 = std::to_array<int32_t>({
    /*   1 */   0,  -2,   6,  12,   0,   0,  10,   0,
    /*   9 */   0,   0,   6,   6,   4,   0,   4,   0,
    /*  17 */   0,   4,   0,   0,   0,   0,   0,   0,
    /*  25 */   0,   0,   0,   0,   0,   0,   0,  -2,
    /*  33 */   0,   0,   0,   0,  12,   6,   2,   0,
    /*  41 */  16,  15,   0,   0,   0,   0,   0,  -3,
    /*  49 */   3,   0,   0,   0,   0,   0,   0,   0,
    /*  57 */   0,   0,   0,  -3,   0,   0,  -3,   0,
    /*  65 */   0,   0,   0,   0,   0,   3,   0,   0,
    /*  73 */   0,   0,   0,   0,   0,   0,   0,   0,
    /*  81 */   0,   0,   0,   0,   0,   0,   0,   0,
    /*  89 */   0,  42,   0,   0,   0,   0,   0,   0,
    /*  97 */   0,   0,   0,   0,   0,   0,   0,   0,
    /* 105 */   0,   0,   0,   0,   0,   0,   0,   0,
    /* 113 */   0,   0,   0,   0,   0,   0,   0,   0,
    /* 121 */   0,   0,   0,   0,   0,   0,   0,   0,
});
static_assert(kDialect4.size() == 128);
// clang-format on

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

int HexDigitValue(char c) {
  const int v = HexDigit(c);
  if (v < 0) Fail(kInvalidBitmapData);
  return v;
}

// Decimal digits only; see the note at the top of this file.
bool ParseLength(std::string_view Digits, size_t& Length) {
  Length = 0;
  for (char c : Digits) {
    if (c < '0' || c > '9') return false;
    Length = Length * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

void AppendLengthPrefix(std::string& Out, size_t Length, int Width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, Length).ptr;
  const auto count = static_cast<int>(end - digits);
  if (count < Width) Out.append(static_cast<size_t>(Width - count), '0');
  Out.append(digits, end);
}

}  // namespace

const TFieldSpec& GetFieldSpec(uint8_t Dialect) {
  switch (Dialect) {
    case 2:
      return kDialect2;
    case 3:
      return kDialect3;
    case 4:
      return kDialect4;
    default:
      return kDialect1;
  }
}

// ---- TAUserData

void TAUserData::AssignTo(TPersistent& Dest) const {
  auto* target = dynamic_cast<TAUserData*>(&Dest);
  if (!target) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // FValue2 stays the target's own: it is not part of what travels with a message.
  target->FNumber1 = FNumber1;
  target->FValue1 = FValue1;
  target->FValue3 = FValue3;
  target->FValue4 = FValue4;
  target->FValue5 = FValue5;
  target->FValue6 = FValue6;
  target->FText = FText;
  target->FNumber2 = FNumber2;
  target->FNumber3 = FNumber3;
  target->FFlag = FFlag;
}

// ---- TAFormatISO8583: construction and accessors

TAFormatISO8583::TAFormatISO8583(uint8_t Dialect)
    : FDialect(Dialect), FUserData(std::make_unique<TAUserData>()) {}

TAFormatISO8583::~TAFormatISO8583() = default;

std::unique_ptr<TAFormatISO8583> TAFormatISO8583::Create(uint8_t Dialect) {
  return std::make_unique<TAFormatISO8583>(Dialect);
}

std::unique_ptr<TAFormatISO8583> TAFormatISO8583::CreateFromData(const std::string& WireText,
                                                                 uint8_t Dialect) {
  auto message = Create(Dialect);
  message->Unpack(WireText);  // on a throw the unique_ptr releases the half-built message
  return message;
}

const std::string& TAFormatISO8583::GetBit(int32_t Index) const {
  if (Index < 1 || Index > 128) Fail(kBitIndexOutOfRange);
  static const std::string kAbsent;
  return FBitPresent[Index] ? FBits[Index] : kAbsent;
}

bool TAFormatISO8583::HasBit(int32_t Index) const {
  if (Index < 1 || Index > 128) Fail(kFlagIndexOutOfRange);
  return FBitPresent[Index];
}

void TAFormatISO8583::SetMessageType(std::string_view Value) {
  if (Value.size() <= 4) {
    FMessageType.assign(4 - Value.size(), '0');
    FMessageType += Value;
  } else {
    FMessageType.assign(Value.substr(0, 4));
  }
}

void TAFormatISO8583::SetBit(int32_t Index, std::string_view Value) {
  if (Index < 1 || Index > 128) Fail(kBitIndexOutOfRange);
  FBits[Index].assign(Value);
  FBitPresent[Index] = true;
}

std::unique_ptr<TAFormatISO8583> TAFormatISO8583::Clone() const {
  auto copy = Create(FDialect);
  copy->FSourceIP = FSourceIP;
  copy->FSourcePort = FSourcePort;
  copy->FDestIP = FDestIP;
  copy->FDestPort = FDestPort;
  copy->SetKey(TAFormat::GetKey());
  copy->TAFormat::Unpack(RawData());
  copy->FBinaryBitmap = FBinaryBitmap;
  copy->FUserData->Assign(FUserData.get());
  copy->FBits = FBits;
  copy->FBitPresent = FBitPresent;
  copy->FMessageType = FMessageType;
  copy->FHeader = FHeader;
  copy->FTailer = FTailer;
  return copy;
}

// ---- bitmap

void TAFormatISO8583::ParseBitmap(std::string_view Text) {
  if (FBinaryBitmap) {
    auto setByte = [this](int First, char Byte) {
      const auto b = static_cast<unsigned char>(Byte);
      for (int k = 0; k < 8; ++k) FBitPresent[First + k] = (b >> (7 - k)) & 1;
    };
    if (Text.size() < 8) Fail(kPrimaryBitmapLength);
    for (int i = 0; i < 8; ++i) setByte(i * 8 + 1, Text[i]);
    if (FBitPresent[1]) {
      if (Text.size() < 16) Fail(kSecondaryBitmapLength);
      for (int i = 8; i < 16; ++i) setByte(i * 8 + 1, Text[i]);
    }
    return;
  }
  auto setDigit = [this](int First, char Digit) {
    const int v = HexDigitValue(Digit);
    for (int k = 0; k < 4; ++k) FBitPresent[First + k] = (v >> (3 - k)) & 1;
  };
  if (Text.size() < 16) Fail(kPrimaryBitmapLength);
  for (int i = 0; i < 16; ++i) setDigit(i * 4 + 1, Text[i]);
  if (FBitPresent[1]) {
    if (Text.size() < 32) Fail(kSecondaryBitmapLength);
    for (int i = 16; i < 32; ++i) setDigit(i * 4 + 1, Text[i]);
  }
}

std::string TAFormatISO8583::GetBitmapText() const {
  std::string out;
  AppendBitmapText(out);
  return out;
}

void TAFormatISO8583::AppendBitmapText(std::string& Out) const {
  const int last = FBitPresent[1] ? 128 : 64;
  if (FBinaryBitmap) {
    for (int i = 1; i <= last; i += 8) {
      unsigned byte = 0;
      for (int k = 0; k < 8; ++k) byte = (byte << 1) | FBitPresent[i + k];
      Out += static_cast<char>(byte);
    }
    return;
  }
  for (int i = 1; i <= last; i += 4) {
    const int v =
        8 * FBitPresent[i] + 4 * FBitPresent[i + 1] + 2 * FBitPresent[i + 2] + FBitPresent[i + 3];
    Out += kHexDigits[v];
  }
}

// ---- parsing

void TAFormatISO8583::Unpack(const std::string& WireText) {
  // The text may be one of this message's own fields, which the clearing below would destroy.
  const std::string* text = &WireText;
  const auto inside = [text](const std::string* first, const std::string* last) {
    return !std::less<>{}(text, first) && !std::less<>{}(last, text);
  };
  if (inside(&FBits.front(), &FBits.back()) || text == &FHeader || text == &FTailer ||
      text == &FMessageType) {
    const std::string copy = WireText;
    Unpack(copy);
    return;
  }

  // Parsing into an object that held a message must not keep parts of the old one.
  for (std::string& value : FBits) value.clear();
  FBitPresent.fill(false);
  FHeader.clear();
  FTailer.clear();
  FMessageType = "0000";

  std::string_view body = WireText;
  if (body.substr(0, 3) == "ISO") {
    FHeader.assign(body.substr(0, 12));
    body.remove_prefix(FHeader.size());
  }
  SetMessageType(body.substr(0, 4));
  ParseBitmap(body.substr(std::min<size_t>(4, body.size()), 32));

  size_t p = 4 + (FBinaryBitmap ? 8 : 16) * (FBitPresent[1] ? 2 : 1);
  const size_t end = body.size();
  const TFieldSpec& spec = GetFieldSpec(FDialect);
  for (int n = 2; n <= 128; ++n) {
    if (!FBitPresent[n]) continue;
    const int e = spec[n - 1];
    if (e >= 0) {
      const auto length = static_cast<size_t>(e);
      if (p + length > end) Fail(kNoDataForBit, n);
      FBits[n].assign(body.substr(p, length));
      p += length;
      continue;
    }
    const auto width = static_cast<size_t>(-e);
    if (p + width > end) Fail(kNoDataForLength, n);
    size_t length = 0;
    if (!ParseLength(body.substr(p, width), length)) Fail(kLengthNotValid, n);
    p += width;
    if (p + length > end) Fail(kNoDataForBit, n);
    FBits[n].assign(body.substr(p, length));
    p += length;
  }
  if (p < end) FTailer.assign(body.substr(p));
}

// ---- building

std::string TAFormatISO8583::Pack() const {
  std::string out;
  size_t size = 12 + 4 + 32 + FTailer.size();
  for (int n = 2; n <= 128; ++n) {
    if (FBitPresent[n]) size += 3 + FBits[n].size();
  }
  out.reserve(size);

  if (!FHeader.empty()) out += PadRight(FHeader, 12);
  out += FMessageType;
  AppendBitmapText(out);
  const TFieldSpec& spec = GetFieldSpec(FDialect);
  for (int n = 1; n <= 128; ++n) {
    if (!FBitPresent[n]) continue;
    const std::string& value = FBits[n];
    // Bit 1 never holds a value (entry 0 everywhere), so it adds nothing here.
    if (spec[n - 1] < 0) AppendLengthPrefix(out, value.size(), -spec[n - 1]);
    out += value;
  }
  out += FTailer;
  return out;
}

std::string TAFormatISO8583::GetKey() const {
  return GetBit(13) + GetBit(12) + GetBit(11);
}

std::string TAFormatISO8583::Describe() const {
  return TAFormat::Describe() + "\r\n" + DescribeBits(*this);
}

void TAFormatISO8583::AssignTo(TPersistent& Dest) const {
  // Dialect and bitmap form go first so that the target parses the packed text the way this
  // message wrote it.
  if (auto* target = dynamic_cast<TAFormatISO8583*>(&Dest)) {
    target->FBinaryBitmap = FBinaryBitmap;
    target->FDialect = FDialect;
    target->FUserData->Assign(FUserData.get());
  }
  TAFormat::AssignTo(Dest);
}
