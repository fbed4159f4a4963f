// The decoder rules in one place. Cutting follows the rule that what lies beyond the end of a
// value is simply missing: a short value yields a shorter or empty sub-field, never an error,
// so every decoder can be run on truncated data.

#include "formats/describe/UDescribeKit.h"

#include <algorithm>
#include <climits>

#include "formats/UAFormatISO8583.h"
#include "util/UAUtils.h"

namespace describe {

namespace {

// Where a walk through repeated entries stops counting: far past the end of any value, with
// room left below INT_MAX for the offsets that callers add to the position returned.
constexpr long long kPastAnyValue = INT_MAX / 2;

}  // namespace

// The bounds are worked out in 64 bits because Pos + Width may pass INT_MAX, then clamped to the
// value. Cutting (14, 11) from 20 characters gives first 14 and last 24, clamped to 20, so 7
// characters come back.
std::string_view Cut(std::string_view Value, int Pos, int Width) {
  if (Width <= 0) return {};
  long long first = Pos, last = static_cast<long long>(Pos) + Width - 1;  // 1-based, inclusive
  if (first < 1) first = 1;
  if (last > static_cast<long long>(Value.size())) last = static_cast<long long>(Value.size());
  if (first > last) return {};
  // The result is a view into Value's own storage, not a copy. Hide depends on this to find the
  // offset of a sub-field.
  return Value.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

std::string Masked(std::string_view Value, int Pos, int Width) {
  return std::string(Cut(Value, Pos, Width).size(), '*');
}

int ToInt(std::string_view Text, int Default) {
  return StrToIntDef(Text, Default);
}

int MessageTypeNumber(const TAFormatISO8583& Message) {
  return ToInt(Message.MessageType());
}

int CombinedKey(const TAFormatISO8583& Message) {
  // Type "0210" with a bit 3 that begins "38" gives 210 * 100 + 38 = 21038. Two characters that do
  // not convert count as 0.
  return MessageTypeNumber(Message) * 100 + ToInt(Cut(Message.GetBit(3), 1, 2));
}

bool ResponseApproved(const TAFormatISO8583& Message) {
  return Message.GetBit(39) == "00";
}

int PhoneWidth(std::string_view Value) {
  return !Value.empty() && Value[0] == '0' ? 13 : 14;
}

Writer& Writer::Text(std::string_view Literal) {
  text_.append(Literal);
  return *this;
}

Writer& Writer::Item(std::string_view Label, std::string_view Content, std::string_view Closing) {
  text_.append(Label).append(Content).append(Closing);
  return *this;
}

Writer& Writer::Put(const Field& F, int Shift) {
  const int pos = F.Pos + Shift;
  switch (F.Kind) {
    case FieldKind::Phone:
      // PhoneWidth - 13 is 0 or 1, so a Width of 13 becomes 14 unless the value begins with "0".
      // The test reads the first character of the whole value, not the one at pos.
      return Item(F.Label, Cut(value_, pos, F.Width + PhoneWidth(value_) - 13), F.Closing);
    case FieldKind::IfReached:
      // Here even the label is left out, while a Plain field past the end still prints empty
      // brackets.
      if (Length() < pos) return *this;
      break;
    case FieldKind::Plain:
      break;
  }
  return Item(F.Label, Cut(value_, pos, F.Width), F.Closing);
}

Writer& Writer::Put(std::span<const Field> Layout, int Shift) {
  for (const Field& f : Layout) {
    Put(f, Shift);
    // Shift grows only after the phone is written, so the phone keeps its own position. In a value
    // that begins with "8", a field listed at 14 is then cut from 15.
    if (f.Kind == FieldKind::Phone) Shift += PhoneWidth(value_) - 13;
  }
  return *this;
}

Writer& Writer::Entry(std::string_view Open, int N, std::string_view Middle,
                      std::string_view Content, std::string_view Closing) {
  text_.append(Open).append(std::to_string(N)).append(Middle).append(Content).append(Closing);
  return *this;
}

Writer& Writer::Remainder(int From) {
  // Length() as the width overshoots on purpose, since Cut stops at the end of the value.
  if (From >= 1 && Length() >= From) Item("\r\n        ??? : [", Cut(value_, From, Length()));
  return *this;
}

std::span<const Field> FindLayout(std::span<const KeyedLayout> Table, int Key) {
  for (const KeyedLayout& k : Table)
    if (k.Key == Key) return k.Fields;
  return {};
}

Writer& PutMasked(Writer& W, const Field& F, int Shift) {
  // F.Kind is not consulted here: the width is taken as listed, without the phone rule.
  return W.Item(F.Label, Masked(W.Value(), F.Pos + Shift, F.Width), F.Closing);
}

int PutGroup(Writer& W, const Group& G) {
  // The whole group entry becomes a single field at position 1, so PutEntries cuts it exactly from
  // the start of each entry.
  const Field entry{G.Open, 1, G.Width, G.Closing};
  return PutEntries(W, std::span(&entry, 1), G.Width, G.First,
                    ToInt(Cut(W.Value(), G.CountPos, G.CountWidth)));
}

int GroupEnd(std::string_view Value, const Group& G) {
  // A negative count becomes 0, as in PutEntries, whose loop then never runs. The 64-bit count
  // keeps the product below from overflowing.
  const long long count = std::max(0, ToInt(Cut(Value, G.CountPos, G.CountWidth)));
  return static_cast<int>(std::min(G.First + count * G.Width, kPastAnyValue));
}

std::string LayoutText(std::string_view Value, std::span<const Field> Layout) {
  // Without this check an unlisted key would yield a lone line break instead of the empty text.
  if (Layout.empty()) return {};
  return Writer(Value).Text("\r\n").Put(Layout).Take();
}

int PutEntries(Writer& W, std::span<const Field> Entry, int Stride, int First, int Count) {
  long long start = First;
  for (int n = 1; n <= Count; ++n) {
    // The cap leaves room to add f.Pos in int. With First 2, Stride 23 and Count 2, entries start
    // at 2 and 25, and 48 is returned.
    const int at = static_cast<int>(std::min(start, kPastAnyValue));
    for (const Field& f : Entry)
      W.Entry(f.Label, n, "] : [", Cut(W.Value(), at + f.Pos - 1, f.Width), f.Closing);
    start += Stride;
  }
  return static_cast<int>(std::min(start, kPastAnyValue));
}

std::span<const Field> FindLayout(std::span<const ResponseLayout> Table, int Key, bool Approved) {
  for (const ResponseLayout& r : Table)
    if (r.Key == Key) return Approved ? r.Approved : r.Fields;
  return {};
}

void Hide(std::string& Value, int Pos, int Width, int KeepFirst, int KeepLast, int MinKeepLength) {
  Hide(std::span<char>(Value), Pos, Width, KeepFirst, KeepLast, MinKeepLength);
}

void Hide(std::span<char> Value, int Pos, int Width, int KeepFirst, int KeepLast,
          int MinKeepLength) {
  const std::string_view field = Cut(std::string_view(Value.data(), Value.size()), Pos, Width);
  if (field.empty()) return;
  const size_t at = static_cast<size_t>(field.data() - Value.data());
  const long long length = static_cast<long long>(field.size());
  long long first = 0, last = length;  // the part hidden: [first, last)
  // When the kept ends would cover the whole sub-field, it is hidden entirely instead of shown.
  // With 16 characters, keeping 6 and 4 hides offsets 6 to 11.
  if (length >= MinKeepLength && KeepFirst + KeepLast < length) {
    first = std::max(KeepFirst, 0);
    last = length - std::max(KeepLast, 0);
  }
  if (first < last)
    std::fill(Value.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(first)),
              Value.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(last)), '*');
}

int PrivateDataCode(const TAFormatISO8583& Message) {
  // Text that does not convert gives 0, which the dispatch table does not list, so no decoding
  // follows.
  return ToInt(Trim(Message.GetBit(63)));
}

}  // namespace describe
