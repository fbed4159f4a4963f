#include "formats/UAFormatISO8583.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "formats/describe/UAFormatISO8583utils.h"
#include "platform/IntConv.h"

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

// The flags are held with the lowest-numbered flag in the lowest bit (see the header), while
// the bitmap writes it first, in the most significant bit of a digit or byte: every digit and
// byte is mirrored on its way in and out.
constexpr unsigned Mirror(unsigned Value, int Width) {
  unsigned out = 0;
  for (int i = 0; i < Width; ++i) out |= ((Value >> i) & 1) << (Width - 1 - i);
  return out;
}

// Every byte as the four flags of a hexadecimal digit, 0xFF for a byte that is no digit, built
// from the one digit reader so that the bitmap accepts exactly what every other hexadecimal
// text does.
constexpr auto kDigitFlags = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const int v = HexDigit(static_cast<char>(c));
    table[c] = v < 0 ? 0xFF : static_cast<uint8_t>(Mirror(static_cast<unsigned>(v), 4));
  }
  return table;
}();

// The digit that writes four flags.
constexpr auto kFlagsDigit = [] {
  std::array<char, 16> table{};
  for (unsigned f = 0; f < 16; ++f) table[f] = kHexDigits[Mirror(f, 4)];
  return table;
}();

// The two digits that write eight flags, the first in the lower byte.
constexpr auto kFlagsDigitPair = [] {
  std::array<std::array<char, 2>, 256> table{};
  for (unsigned f = 0; f < 256; ++f) table[f] = {kFlagsDigit[f & 0x0F], kFlagsDigit[f >> 4]};
  return table;
}();

// A raw bitmap byte as eight flags, and back: the same mirror both ways.
constexpr auto kMirrorByte = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(Mirror(b, 8));
  return table;
}();

// Eight bytes, the first in the lowest byte of the result, whatever the machine's byte order.
uint64_t LoadLittle(const char* Bytes) {
  uint64_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, Bytes, sizeof x);
  } else {
    for (int i = 7; i >= 0; --i) x = x << 8 | static_cast<unsigned char>(Bytes[i]);
  }
  return x;
}

// Eight hexadecimal digits at once, digit i in byte i of Digits: false when a byte is no
// digit; else Flags holds what kDigitFlags gives for digit i at its bits 4i..4i+3. The bitmap
// is on every message's path, and one pass of word arithmetic replaces eight lookups.
constexpr bool DigitFlags8(uint64_t Digits, uint32_t& Flags) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = kOnes * 0x80;
  if (Digits & kHigh) return false;
  // Every byte is below 0x80 now, so adding 0x80 - Low sets a byte's high bit exactly when the
  // byte is at least Low, and never carries into the next byte.
  auto atLeast = [Digits](unsigned Low) { return (Digits + (0x80 - Low) * kOnes) & kHigh; };
  const uint64_t isDigit = (atLeast('0') & ~atLeast('9' + 1)) | (atLeast('A') & ~atLeast('F' + 1)) |
                           (atLeast('a') & ~atLeast('f' + 1));
  if (isDigit != kHigh) return false;
  // "0"-"9" hold their value in the low four bits; the letters hold it less 9, and bit 6.
  const uint64_t v = (Digits & 0x0F * kOnes) + ((Digits >> 6) & kOnes) * 9;
  // Mirror each value, as kDigitFlags does, then gather the eight nibbles into 32 bits.
  uint64_t m = ((v & 0x01 * kOnes) << 3) | ((v & 0x02 * kOnes) << 1) | ((v >> 1) & 0x02 * kOnes) |
               ((v >> 3) & 0x01 * kOnes);
  m = (m | m >> 4) & 0x00FF00FF00FF00FF;
  m = (m | m >> 8) & 0x0000FFFF0000FFFF;
  m = (m | m >> 16) & 0xFFFFFFFF;
  Flags = static_cast<uint32_t>(m);
  return true;
}

// The word arithmetic must take exactly the bytes the digit reader takes, with their values,
// at every position.
constexpr bool DigitFlags8AgreesWithTable() {
  for (unsigned c = 0; c < 256; ++c) {
    for (int pos = 0; pos < 8; ++pos) {
      const uint64_t zeros = 0x3030303030303030;
      const uint64_t digits = (zeros & ~(uint64_t{0xFF} << (8 * pos))) | uint64_t{c} << (8 * pos);
      uint32_t flags = 0;
      const bool good = DigitFlags8(digits, flags);
      if (good != (kDigitFlags[c] != 0xFF)) return false;
      if (good && ((flags >> (4 * pos)) & 0x0F) != kDigitFlags[c]) return false;
      if (good && (flags & ~(uint32_t{0x0F} << (4 * pos))) != 0) return false;
    }
  }
  return true;
}
static_assert(DigitFlags8AgreesWithTable());

// The flags of 16 hexadecimal digits. Returns how many digits are good: 16, or the position of
// the first bad one, in which case Flags holds the flags of the good digits and zeros above.
int ParseHexWord(const char* Digits, uint64_t& Flags) {
  uint32_t low = 0;
  uint32_t high = 0;
  if (DigitFlags8(LoadLittle(Digits), low) && DigitFlags8(LoadLittle(Digits + 8), high)) {
    Flags = uint64_t{high} << 32 | low;
    return 16;
  }
  uint64_t flags = 0;
  int good = 0;
  for (; good < 16; ++good) {
    const uint8_t f = kDigitFlags[static_cast<unsigned char>(Digits[good])];
    if (f == 0xFF) break;
    flags |= static_cast<uint64_t>(f) << (4 * good);
  }
  Flags = flags;
  return good;
}

// The flags of eight raw bitmap bytes.
uint64_t ParseByteWord(const char* Bytes) {
  uint64_t flags = 0;
  for (int i = 0; i < 8; ++i) {
    flags |= static_cast<uint64_t>(kMirrorByte[static_cast<unsigned char>(Bytes[i])]) << (8 * i);
  }
  return flags;
}

// Decimal digits only; see the note at the top of this file.
bool ParseLength(const char* Digits, size_t Width, size_t& Length) {
  size_t length = 0;
  for (size_t i = 0; i < Width; ++i) {
    const auto d = static_cast<unsigned>(Digits[i] - '0');
    if (d > 9) return false;
    length = length * 10 + d;
  }
  Length = length;
  return true;
}

// The number of digits Pack writes for a value of Length characters behind a prefix of Width.
size_t PrefixDigits(size_t Length, int Width) {
  size_t digits = 1;
  for (size_t rest = Length; rest >= 10; rest /= 10) ++digits;
  return std::max(digits, static_cast<size_t>(Width));
}

// Writes Length as Digits decimal digits, zero-filled on the left; returns the end.
char* WriteLengthPrefix(char* Out, size_t Length, size_t Digits) {
  for (size_t i = Digits; i > 0; --i) {
    Out[i - 1] = static_cast<char>('0' + Length % 10);
    Length /= 10;
  }
  return Out + Digits;
}

}  // namespace

const TAFormatISO8583::TFlags& TAFormatISO8583::FieldsOfAtLeast(uint8_t Dialect, size_t MinSize) {
  // Asked for the same dialect and size record after record: the last answer is kept, one for
  // each thread, rather than the field table read again.
  thread_local struct {
    int Dialect = -1;
    size_t MinSize = 0;
    TFlags Fields{};
  } last;
  if (last.Dialect == Dialect && last.MinSize == MinSize) return last.Fields;
  const TFieldSpec& spec = GetFieldSpec(Dialect);
  TFlags fields{};
  for (int32_t bit = 1; bit <= 128; ++bit) {
    const int32_t e = spec[static_cast<size_t>(bit - 1)];
    // A prefix of w digits gives at most 10^w - 1; one of 20 digits or more gives any size.
    size_t longest = e > 0 ? static_cast<size_t>(e) : 0;
    if (e < 0) {
      longest = SIZE_MAX;
      if (-e < 20) {
        longest = 1;
        for (int32_t w = 0; w < -e; ++w) longest *= 10;
        --longest;
      }
    }
    if (longest >= MinSize) fields[Word(bit)] |= Mask(bit);
  }
  last = {Dialect, MinSize, fields};
  return last.Fields;
}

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

TAFormatISO8583::TAFormatISO8583(uint8_t Dialect) : FDialect(Dialect) {}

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

void TAFormatISO8583::BitIndexOutOfRange() {
  Fail(kBitIndexOutOfRange);
}

void TAFormatISO8583::FlagIndexOutOfRange() {
  Fail(kFlagIndexOutOfRange);
}

void TAFormatISO8583::SetMessageType(std::string_view Value) {
  // FMessageType always has 4 characters: the new ones are written over the old, from a copy
  // in case Value is a view of them.
  char type[4] = {'0', '0', '0', '0'};
  const size_t count = std::min<size_t>(Value.size(), 4);
  std::copy_n(Value.data(), count, type + 4 - count);
  std::copy_n(type, 4, FMessageType.data());
}

void TAFormatISO8583::SetBit(int32_t Index, std::string_view Value) {
  if (Index < 1 || Index > 128) BitIndexOutOfRange();
  // Value may be a view of this message's own text, which the append below may move.
  const char* data = FText.data();
  if (!Value.empty() && !std::less<>{}(Value.data(), data) &&
      std::less<>{}(Value.data(), data + FText.size())) {
    SetBit(Index, std::string(Value));
    return;
  }
  FFieldsAsParsed = false;
  FSpans[Index] = {FText.size(), Value.size()};
  FText.append(Value);
  FPresent[Word(Index)] |= Mask(Index);
  FHeld[Word(Index)] |= Mask(Index);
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
  copy->FUserData.Assign(&FUserData);
  copy->FText = FText;
  copy->FSpans = FSpans;
  copy->FPresent = FPresent;
  copy->FHeld = FHeld;
  copy->FFieldsAsParsed = FFieldsAsParsed;
  copy->FFieldsDialect = FFieldsDialect;
  copy->FFieldsBegin = FFieldsBegin;
  copy->FFieldsEnd = FFieldsEnd;
  copy->FMessageType = FMessageType;
  copy->FHeader = FHeader;
  copy->FTailer = FTailer;
  return copy;
}

// ---- bitmap

void TAFormatISO8583::ParseBitmap(std::string_view Text) {
  FFieldsAsParsed = false;
  if (FBinaryBitmap) {
    if (Text.size() < 8) Fail(kPrimaryBitmapLength);
    FPresent[0] = ParseByteWord(Text.data());
    if (FPresent[0] & kSecondaryFlag) {
      if (Text.size() < 16) Fail(kSecondaryBitmapLength);
      FPresent[1] = ParseByteWord(Text.data() + 8);
    }
    return;
  }
  // A bad digit stops the bitmap where it stands: the flags of the digits before it are
  // written, those of the bad digit and after it keep what they held.
  auto parseWord = [](const char* Digits, uint64_t& Word) {
    uint64_t flags = 0;
    const int good = ParseHexWord(Digits, flags);
    if (good == 16) {
      Word = flags;
      return;
    }
    Word = (Word & ~((uint64_t{1} << (4 * good)) - 1)) | flags;
    Fail(kInvalidBitmapData);
  };
  if (Text.size() < 16) Fail(kPrimaryBitmapLength);
  parseWord(Text.data(), FPresent[0]);
  if (FPresent[0] & kSecondaryFlag) {
    if (Text.size() < 32) Fail(kSecondaryBitmapLength);
    parseWord(Text.data() + 16, FPresent[1]);
  }
}

size_t TAFormatISO8583::BitmapLength() const {
  return (FBinaryBitmap ? 8 : 16) * (FPresent[0] & kSecondaryFlag ? 2 : 1);
}

std::string TAFormatISO8583::GetBitmapText() const {
  char text[kMaxBitmapLength];
  return std::string(text, WriteBitmapText(text));
}

size_t TAFormatISO8583::WriteBitmapText(char* Out) const {
  char* const start = Out;
  const size_t words = FPresent[0] & kSecondaryFlag ? 2 : 1;
  for (size_t w = 0; w < words; ++w) {
    const uint64_t flags = FPresent[w];
    if (FBinaryBitmap) {
      for (int i = 0; i < 8; ++i)
        *Out++ = static_cast<char>(kMirrorByte[(flags >> (8 * i)) & 0xFF]);
    } else {
      for (int i = 0; i < 8; ++i, Out += 2)
        std::memcpy(Out, kFlagsDigitPair[(flags >> (8 * i)) & 0xFF].data(), 2);
    }
  }
  return static_cast<size_t>(Out - start);
}

// ---- parsing

void TAFormatISO8583::Unpack(const std::string& WireText) {
  // The text may be one of this message's own fields, which the clearing below would destroy.
  if (&WireText == &FHeader || &WireText == &FTailer || &WireText == &FMessageType) {
    const std::string copy = WireText;
    Unpack(copy);
    return;
  }

  // Parsing into an object that held a message must not keep parts of the old one: no span
  // is held any more, so every value reads empty until this text gives it one.
  FHeld = {};
  FPresent = {};
  FFieldsAsParsed = false;
  FHeader.clear();
  FTailer.clear();

  std::string_view body = WireText;
  if (body.substr(0, 3) == "ISO") {
    FHeader.assign(body.substr(0, 12));
    body.remove_prefix(FHeader.size());
  }
  FText.assign(body);
  body = FText;
  SetMessageType(body.substr(0, 4));
  ParseBitmap(body.substr(std::min<size_t>(4, body.size()), 32));

  const size_t fields = 4 + BitmapLength();
  size_t p = fields;
  const size_t end = body.size();  // p <= end: ParseBitmap found the whole bitmap
  const char* const text = body.data();
  const TFieldSpec& spec = GetFieldSpec(FDialect);
  for (size_t word = 0; word < FPresent.size(); ++word) {
    const uint64_t present = word == 0 ? FPresent[0] & ~kSecondaryFlag : FPresent[word];
    // The values of the bits before bit N are held; then the error goes to the caller.
    auto fail = [&](std::string_view Text, int N) {
      FHeld[word] = present & (Mask(N) - 1);
      Fail(Text, N);
    };
    for (uint64_t flags = present; flags != 0; flags &= flags - 1) {
      const int n = static_cast<int>(word * 64) + std::countr_zero(flags) + 1;
      const int e = spec[static_cast<size_t>(n - 1)];
      size_t length = static_cast<size_t>(e);
      if (e < 0) {
        const auto width = static_cast<size_t>(-e);
        if (width > end - p) fail(kNoDataForLength, n);
        if (!ParseLength(text + p, width, length)) fail(kLengthNotValid, n);
        p += width;
      }
      if (length > end - p) fail(kNoDataForBit, n);
      FSpans[static_cast<size_t>(n)] = {p, length};
      p += length;
    }
    FHeld[word] = present;
  }
  FFieldsAsParsed = true;
  FFieldsDialect = FDialect;
  FFieldsBegin = fields;
  FFieldsEnd = p;
  if (p < end) FTailer.assign(body.substr(p));
}

// ---- building

std::string TAFormatISO8583::Pack() const {
  // Values are disjoint spans of FText, so their lengths add up to at most its size, and no
  // length prefix needs more digits than that size has: one allocation holds the whole text.
  const size_t widest = PrefixDigits(FText.size(), 3);
  const auto present = static_cast<size_t>(CountFlags(FPresent[0]) + CountFlags(FPresent[1]));
  std::string out;
  out.resize(12 + FMessageType.size() + kMaxBitmapLength + FText.size() + present * widest +
             FTailer.size());
  char* w = out.data();
  if (!FHeader.empty()) {
    const size_t kept = std::min<size_t>(FHeader.size(), 12);
    w = std::copy_n(FHeader.data(), kept, w);
    w = std::fill_n(w, 12 - kept, ' ');
  }
  w = std::copy_n(FMessageType.data(), FMessageType.size(), w);
  w += WriteBitmapText(w);
  if (FFieldsAsParsed && FFieldsDialect == FDialect) {
    w = std::copy_n(FText.data() + FFieldsBegin, FFieldsEnd - FFieldsBegin, w);
    w = std::copy_n(FTailer.data(), FTailer.size(), w);
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
  }
  // Every flag from 1 to 128 counts here, bit 1 included: its value is empty unless SetBit
  // gave it one, and then it is written like any other fixed-length value.
  const TFieldSpec& spec = GetFieldSpec(FDialect);
  for (size_t word = 0; word < FPresent.size(); ++word) {
    const uint64_t held = FHeld[word];
    for (uint64_t flags = FPresent[word]; flags != 0; flags &= flags - 1) {
      const int offset = std::countr_zero(flags);
      const int n = static_cast<int>(word * 64) + offset + 1;
      const std::string_view value = (held >> offset) & 1 ? ValueOf(n) : TBitValue();
      const int e = spec[static_cast<size_t>(n - 1)];
      if (e < 0) w = WriteLengthPrefix(w, value.size(), PrefixDigits(value.size(), -e));
      w = std::copy_n(value.data(), value.size(), w);
    }
  }
  w = std::copy_n(FTailer.data(), FTailer.size(), w);
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

std::string TAFormatISO8583::GetKey() const {
  return GetBit(13) + GetBit(12) + GetBit(11);
}

std::string TAFormatISO8583::Describe() const {
  const std::string bits = DescribeBits(*this);
  std::string out;
  AppendDescription(out, 2 + bits.size());
  return out.append("\r\n").append(bits);
}

void TAFormatISO8583::AssignTo(TPersistent& Dest) const {
  // Dialect and bitmap form go first so that the target parses the packed text the way this
  // message wrote it.
  if (auto* target = dynamic_cast<TAFormatISO8583*>(&Dest)) {
    target->FBinaryBitmap = FBinaryBitmap;
    target->FDialect = FDialect;
    target->FUserData.Assign(&FUserData);
  }
  TAFormat::AssignTo(Dest);
}
