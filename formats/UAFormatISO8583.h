#pragma once
// TAFormatISO8583: one ISO 8583 message held as text, parsed and built under one of four
// field-length dialects; TAUserData, the record every message owns; EAFormatISO8583, the one
// error type of the format library; GetFieldSpec, the dialect tables.
//
// Usual order of calls: CreateFromData (or Create, then set FDialect/FBinaryBitmap, then
// Unpack), then any reads (HasBit, GetBit, MessageType, GetBitmapText, Pack, Describe).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/UAFormat.h"

// Every error of the format library. what() is one of the fixed texts, followed directly by
// the bit number in decimal where a bit is concerned ("Length Info Not Valid2").
class EAFormatISO8583 : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Per dialect, 128 entries, entry n-1 for bit n: > 0 fixed length in characters; < 0 a decimal
// length prefix of that many digits; 0 no data. Dialects 2, 3 and 4 have tables of their own;
// every other value (1, 0, 5..255) selects the first.
using TFieldSpec = std::array<int32_t, 128>;
const TFieldSpec& GetFieldSpec(uint8_t Dialect);

// A bit's value as GetBit gives it: a view of the message's own copy of its text, valid until
// the message is next parsed, given a value by SetBit, or destroyed. Being a std::string_view it
// goes wherever one does; it also becomes a std::string and joins one with "+", so that a caller
// may treat it as a text of its own.
class TBitValue : public std::string_view {
 public:
  constexpr TBitValue() noexcept = default;
  constexpr TBitValue(std::string_view Value) noexcept : std::string_view(Value) {}

  operator std::string() const { return std::string(data(), size()); }

  friend std::string operator+(std::string Left, TBitValue Right) {
    Left.append(Right);
    return Left;
  }
  friend std::string operator+(TBitValue Left, std::string_view Right) {
    std::string out;
    out.reserve(Left.size() + Right.size());
    return out.append(Left).append(Right);
  }
  friend std::string operator+(TBitValue Left, TBitValue Right) {
    return Left + static_cast<std::string_view>(Right);
  }
};

// Carried with its message and copied with it; nothing in the system reads it.
class TAUserData : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TAUserData"; }

  int32_t FNumber1 = 0;
  int64_t FValue1 = 0;
  int64_t FValue2 = 0;  // not carried by the copy
  int64_t FValue3 = 0;
  int64_t FValue4 = 0;
  int64_t FValue5 = 0;
  int64_t FValue6 = 0;
  std::string FText;
  int32_t FNumber2 = 0;
  int32_t FNumber3 = 0;
  uint8_t FFlag = 0;

 protected:
  // Into a TAUserData: every field but FValue2. Otherwise EConvertError naming "TAUserData".
  void AssignTo(TPersistent& Dest) const override;
};

class TAFormatISO8583 : public TAFormat {
 public:
  // Create: message type "0000", no bit present, hexadecimal bitmap, empty header and tailer.
  explicit TAFormatISO8583(uint8_t Dialect);
  ~TAFormatISO8583() override;

  static std::unique_ptr<TAFormatISO8583> Create(uint8_t Dialect);
  // Create(Dialect), then Unpack(WireText). Throws what Unpack throws; no object results then.
  static std::unique_ptr<TAFormatISO8583> CreateFromData(const std::string& WireText,
                                                         uint8_t Dialect);

  std::string_view ClassName() const override { return "TAFormatISO8583"; }

  // Value of bit Index, empty when absent. Index outside 1..128: "Bit Index diluar range".
  TBitValue GetBit(int32_t Index) const {
    if (Index < 1 || Index > 128) BitIndexOutOfRange();
    return (FPresent[Word(Index)] & FHeld[Word(Index)] & Mask(Index)) != 0 ? ValueOf(Index)
                                                                           : TBitValue();
  }
  // Presence flag of bit Index. Index outside 1..128: "Flag Index diluar range".
  bool HasBit(int32_t Index) const {
    if (Index < 1 || Index > 128) FlagIndexOutOfRange();
    return (FPresent[Word(Index)] & Mask(Index)) != 0;
  }
  // Calls Visit(Bit, Value) for every present bit 2..128 in ascending order, Value being what
  // GetBit(Bit) gives. Bit 1 is the bitmap's own flag and carries no value; HasBit(1) tells it.
  // A message costs what its present bits cost, not 127 questions.
  template <class F>
  void ForEachBit(F&& Visit) const;
  // As ForEachBit, for the bits whose value is MinSize bytes or longer only. Of a message as
  // a whole Unpack left it, the bits whose field cannot be so long under the dialect it was
  // parsed with are passed over without being looked at.
  template <class F>
  void ForEachBitOfAtLeast(size_t MinSize, F&& Visit) const;
  // How many bits ForEachBit visits, and a size no smaller than the sum of their values': with
  // both, a writer makes room for every value before the walk instead of walking twice.
  int BitCount() const {
    return CountFlags(FPresent[0] & ~kSecondaryFlag) + CountFlags(FPresent[1]);
  }
  size_t ValuesSizeBound() const { return FText.size(); }
  // Up to 4 characters: left-filled with "0" to 4; longer: its first 4.
  void SetMessageType(std::string_view Value);
  // Makes bit Index present with Value, as given (no length check: Pack writes what is held).
  // Index outside 1..128: "Bit Index diluar range".
  void SetBit(int32_t Index, std::string_view Value);
  // An exact copy, field by field, of a message in any state (one that failed to parse
  // included); unlike Assign it never goes through Pack and Unpack.
  std::unique_ptr<TAFormatISO8583> Clone() const;
  // Sets the presence flags from a bitmap in the form FBinaryBitmap selects. Every flag of the
  // primary half is written; flags 65..128 only when flag 1 is set. Throws "Invalid Bitmap
  // Data", "Primary Bitmap Length is Invalid", "Secondary Bitmap Length is Invalid", leaving
  // the flags written before the fault.
  void ParseBitmap(std::string_view Text);
  // The bitmap: 16/32 upper-case hexadecimal digits, or 8/16 raw bytes with FBinaryBitmap.
  std::string GetBitmapText() const;
  // Writes GetBitmapText to Out, which has room for kMaxBitmapLength; returns its length.
  static constexpr size_t kMaxBitmapLength = 32;
  size_t WriteBitmapText(char* Out) const;

  // Parses a whole message: optional "ISO" header of 12 characters, message type, bitmap,
  // the present bits under GetFieldSpec(FDialect), then the tailer. Begins by clearing the
  // message content (flags, values, header, tailer); base fields, FDialect, FBinaryBitmap and
  // the user record are kept. A length prefix must be decimal digits only. Throws the three
  // bitmap errors of ParseBitmap, "Data not Enough for Length of Bit <n>", "Length Info Not
  // Valid<n>" and "Data not Enough for Bit <n>"; the object then keeps what was parsed so far.
  // Parsing into a reused object allocates nothing once its text buffer is large enough.
  void Unpack(const std::string& WireText) override;
  // Header (blank-filled to 12) if any, message type, bitmap text, every present bit (length
  // prefix zero-filled to the table's width, never cut), tailer. Never fails.
  std::string Pack() const override;
  // GetBit(13) + GetBit(12) + GetBit(11).
  std::string GetKey() const override;
  // The base description, "\r\n", then DescribeBits(*this).
  std::string Describe() const override;

  const std::string& MessageType() const { return FMessageType; }
  const std::string& Header() const { return FHeader; }
  const std::string& Tailer() const { return FTailer; }
  TAUserData& UserData() { return FUserData; }
  const TAUserData& UserData() const { return FUserData; }

  // Open fields: a caller may set them between Create and Unpack or Pack.
  uint8_t FDialect;
  bool FBinaryBitmap = false;

 protected:
  // Into a TAFormatISO8583: FBinaryBitmap, FDialect and the user record first; then in every
  // case the base copy (which ends with Dest.Unpack(Pack())).
  void AssignTo(TPersistent& Dest) const override;

 private:
  // Where a value lies in FText.
  struct TSpan {
    size_t Pos = 0;
    size_t Length = 0;
  };

  // The flags of bits 1..64 and 65..128, bit n as Mask(n) of word Word(n): the lowest bit of a
  // word belongs to its lowest-numbered flag, so that walking the set bits upwards visits the
  // present bits in ascending order.
  using TFlags = std::array<uint64_t, 2>;
  static constexpr size_t Word(int32_t Bit) { return static_cast<size_t>(Bit - 1) >> 6; }
  static constexpr uint64_t Mask(int32_t Bit) { return uint64_t{1} << ((Bit - 1) & 63); }
  static constexpr uint64_t kSecondaryFlag = 1;  // bit 1, in word 0
  // How many flags of Word are set. The portable build has no population-count instruction,
  // so std::popcount is a library call; every record's text asks this, here in a dozen
  // instructions of its own.
  static constexpr int CountFlags(uint64_t Word) {
    Word -= (Word >> 1) & 0x5555555555555555ULL;
    Word = (Word & 0x3333333333333333ULL) + ((Word >> 2) & 0x3333333333333333ULL);
    Word = (Word + (Word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((Word * 0x0101010101010101ULL) >> 56);
  }
  TBitValue ValueOf(int32_t Bit) const {
    const TSpan& span = FSpans[static_cast<size_t>(Bit)];
    return std::string_view(FText.data() + span.Pos, span.Length);
  }
  [[noreturn]] static void BitIndexOutOfRange();
  [[noreturn]] static void FlagIndexOutOfRange();
  size_t BitmapLength() const;
  // The bits whose field under Dialect can hold MinSize bytes or more: a fixed length that
  // long, or a length prefix wide enough to give it.
  static const TFlags& FieldsOfAtLeast(uint8_t Dialect, size_t MinSize);

  // One copy of the parsed body, followed by whatever SetBit added; the values are spans of it.
  std::string FText;
  std::array<TSpan, 129> FSpans{};  // index 1..128; 0 unused
  TFlags FPresent{};
  // The bits whose span holds their value. A present bit outside it has the empty value (one
  // that a failed Unpack did not reach); forgetting a whole message costs these two words.
  TFlags FHeld{};
  // Where the fields of the last message parsed lie in FText, while they are exactly what Pack
  // would write for them: a whole message parsed under FFieldsDialect, its flags and values not
  // changed since (ParseBitmap and SetBit end it). Pack then copies them in one piece. It holds
  // because a length prefix is parsed only from exactly its width of decimal digits, which is
  // how Pack writes it back.
  bool FFieldsAsParsed = false;
  uint8_t FFieldsDialect = 0;
  size_t FFieldsBegin = 0;
  size_t FFieldsEnd = 0;
  std::string FMessageType = "0000";
  std::string FHeader;
  std::string FTailer;
  TAUserData FUserData;
};

template <class F>
void TAFormatISO8583::ForEachBitOfAtLeast(size_t MinSize, F&& Visit) const {
  if (MinSize == 0) {
    ForEachBit(Visit);
    return;
  }
  // A bit whose span is not held reads empty, shorter than MinSize.
  const TFlags* const may = FFieldsAsParsed ? &FieldsOfAtLeast(FFieldsDialect, MinSize) : &FHeld;
  for (size_t word = 0; word < FPresent.size(); ++word) {
    uint64_t flags = FPresent[word] & FHeld[word] & (*may)[word];
    if (word == 0) flags &= ~kSecondaryFlag;
    while (flags != 0) {
      const int offset = std::countr_zero(flags);
      flags &= flags - 1;
      const auto bit = static_cast<int32_t>(word * 64) + offset + 1;
      const std::string_view value = ValueOf(bit);
      if (value.size() >= MinSize) Visit(bit, value);
    }
  }
}

template <class F>
void TAFormatISO8583::ForEachBit(F&& Visit) const {
  for (size_t word = 0; word < FPresent.size(); ++word) {
    uint64_t flags = word == 0 ? FPresent[0] & ~kSecondaryFlag : FPresent[word];
    const uint64_t held = FHeld[word];
    while (flags != 0) {
      const int offset = std::countr_zero(flags);
      flags &= flags - 1;
      const auto bit = static_cast<int32_t>(word * 64) + offset + 1;
      Visit(bit, (held >> offset) & 1 ? static_cast<std::string_view>(ValueOf(bit))
                                      : std::string_view());
    }
  }
}
