#pragma once
// Expected decoder texts, written the way a layout is read: every item is a line break, its
// label, the characters First..Last of the value that exist, and "]". A label that follows a
// separate line break or the "]\r\n" of the item before it gives the same bytes, so one form
// serves every decoder.

#include <string>
#include <string_view>
#include <vector>

namespace expect {

// A value whose characters tell their own positions: 0-9, A-Z, a-z, over and over; position 1
// is "0", 11 is "A", 37 is "a", 63 is "0" again.
inline std::string Positions(int Length) {
  static constexpr std::string_view kCycle =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (int i = 0; i < Length; ++i) text += kCycle[i % kCycle.size()];
  return text;
}

// Value with Text written over it from 1-based position Pos.
inline std::string With(std::string Value, int Pos, std::string_view Text) {
  return Value.replace(Pos - 1, Text.size(), Text);
}

// Characters First..Last of Value, as many as exist; nothing for First 0.
inline std::string Chars(std::string_view Value, int First, int Last) {
  if (First < 1 || First > static_cast<int>(Value.size()) || Last < First) return {};
  return std::string(Value.substr(First - 1, Last - First + 1));
}

struct Item {
  std::string_view Label;  // without its line break, up to and with "["
  int First;
  int Last;
};

inline constexpr int kEnd = 100000;  // Last of an item that runs to the end of the value

inline std::string Items(std::string_view Value, const std::vector<Item>& List) {
  std::string text;
  for (const Item& i : List)
    text.append("\r\n").append(i.Label).append(Chars(Value, i.First, i.Last)).append("]");
  return text;
}

}  // namespace expect
