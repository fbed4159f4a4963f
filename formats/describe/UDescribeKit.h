#pragma once
// The decoder rules shared by every bit-48 and bit-90 decoder: cutting sub-fields, reading the
// selection keys, and writing items, repeated entries and the remainder. A decoder names its
// layout as data (tables of Field) and hands it to these helpers; it does no cutting or
// formatting of its own.

#include <climits>
#include <span>
#include <string>
#include <string_view>

class TAFormatISO8583;

namespace describe {

// C(p, w): the characters of Value at 1-based positions p .. p+w-1 that exist. Never fails:
// empty when p is past the end or w <= 0; positions before 1 do not exist.
std::string_view Cut(std::string_view Value, int Pos, int Width);
// M(p, w): Cut with every character replaced by "*".
std::string Masked(std::string_view Value, int Pos, int Width);
// The integer conversion with a default.
int ToInt(std::string_view Text, int Default = 0);

// Selection keys.
int MessageTypeNumber(const TAFormatISO8583& Message);  // "0210" -> 210; default 0
int CombinedKey(const TAFormatISO8583& Message);        // type * 100 + first two of bit 3
bool ResponseApproved(const TAFormatISO8583& Message);  // bit 39 is exactly "00"
// Width of a leading phone number: 13 when Value begins with "0", else 14.
int PhoneWidth(std::string_view Value);

// A width that reaches past the end of any value: the item shows the value from Pos on.
inline constexpr int kToEnd = INT_MAX / 4;

// How Writer::Put treats a field beyond cutting it.
enum class FieldKind : unsigned char {
  Plain,
  // The leading phone number (MSISDN): Width (13) characters when the value begins with "0",
  // one more otherwise, and every later field of the same layout moves by that one. Positions
  // in such a layout are those of a value that begins with "0".
  Phone,
  // Written only when the value has at least Pos (after any shift) characters.
  IfReached,
};

// One item of a fixed layout: Label, then Cut(value, Pos, Width), then Closing.
struct Field {
  std::string_view Label;
  int Pos;
  int Width;
  std::string_view Closing = "]";
  FieldKind Kind = FieldKind::Plain;
};

// Builds a decoder text over one value (bit 48 or bit 90). Every call appends.
class Writer {
 public:
  explicit Writer(std::string_view Value) : value_(Value) {}

  std::string_view Value() const { return value_; }
  int Length() const { return static_cast<int>(value_.size()); }

  // A literal on its own, such as the separate "\r\n" before a first item.
  Writer& Text(std::string_view Literal);
  // Label, Content, Closing.
  Writer& Item(std::string_view Label, std::string_view Content, std::string_view Closing = "]");
  // One field; Shift moves its position (the phone width rule).
  Writer& Put(const Field& F, int Shift = 0);
  // Every field of a layout, in order. After a Phone field the later fields move with its
  // width.
  Writer& Put(std::span<const Field> Layout, int Shift = 0);
  // A numbered entry of a repeated group: Open, N in decimal, Middle, Content, Closing;
  // for instance "\r\n BillRef[", 1, "] : [", reference, "]".
  Writer& Entry(std::string_view Open, int N, std::string_view Middle, std::string_view Content,
                std::string_view Closing = "]");
  // "\r\n        ??? : [" + the value from From to its end + "]", only when the value has at
  // least From characters.
  Writer& Remainder(int From);

  std::string Take() { return std::move(text_); }

 private:
  std::string_view value_;
  std::string text_;
};

// A layout chosen by a selection key (a message-type number or a combined key).
struct KeyedLayout {
  int Key;
  std::span<const Field> Fields;
};
// The fields listed for Key; empty when Table does not list it, which gives the empty text.
std::span<const Field> FindLayout(std::span<const KeyedLayout> Table, int Key);

// F with its content hidden (a PIN): one "*" per character of the sub-field, none when empty.
Writer& PutMasked(Writer& W, const Field& F, int Shift = 0);

// A repeated group whose entry count is a sub-field of the value. Entry n (from 1) is Open,
// n, "] : [", C(First + Width * (n - 1), Width), Closing.
struct Group {
  int CountPos;  // the count: C(CountPos, CountWidth) converted with default 0
  int CountWidth;
  int First;
  int Width;
  std::string_view Open;
  std::string_view Closing;
};
// Writes every entry of G, none when the count is 0 or less; entries past the end of the
// value show empty brackets. Returns the position after the last entry written (First when
// none), where the fields that follow the group begin. Meant for counts of one or two digits:
// every counted entry is written, so a wide count could ask for a very long text.
int PutGroup(Writer& W, const Group& G);
// The position PutGroup returns for G over Value, without writing anything.
int GroupEnd(std::string_view Value, const Group& G);

// The common shape of a fixed layout: the separate "\r\n", then every field of Layout over
// Value; the empty text when Layout is empty (a key the decoder does not list).
std::string LayoutText(std::string_view Value, std::span<const Field> Layout);

// A repeated group whose entries hold several sub-fields (rule 7), Count entries of Stride
// characters from position First. Entry n writes, for each field F of Entry, F.Label, n,
// "] : [", C(start of entry n + F.Pos - 1, F.Width), F.Closing. Entries past the end of the
// value show empty brackets; a Count of 0 or less writes nothing. Returns the position after
// the last entry (First when none), where the fields that follow the group begin.
int PutEntries(Writer& W, std::span<const Field> Entry, int Stride, int First, int Count);

// A layout chosen by a selection key whose fields also depend on the response code: Approved
// when bit 39 is exactly "00", else Fields. A row that does not depend on it names one layout
// twice.
struct ResponseLayout {
  int Key;
  std::span<const Field> Fields;
  std::span<const Field> Approved;
};
// The fields for Key and the response; empty when Table does not list Key.
std::span<const Field> FindLayout(std::span<const ResponseLayout> Table, int Key, bool Approved);

// Replaces the characters of C(Pos, Width) in Value by "*", keeping the first KeepFirst and the
// last KeepLast of them when the sub-field has at least MinKeepLength characters (a shorter one
// is hidden whole); the length of Value never changes. For secrets inside a private-data value.
void Hide(std::string& Value, int Pos, int Width, int KeepFirst = 0, int KeepLast = 0,
          int MinKeepLength = 0);
// As Hide, on the characters of a value held elsewhere.
void Hide(std::span<char> Value, int Pos, int Width, int KeepFirst = 0, int KeepLast = 0,
          int MinKeepLength = 0);

// The code that selects a bit-48 decoder: bit 63 trimmed, converted with default 0.
int PrivateDataCode(const TAFormatISO8583& Message);

}  // namespace describe
