#pragma once
// A set of card numbers to hide wherever they turn up, found by hashing rather than by
// searching for each one: a text is scanned once per distinct length held, however many
// numbers are held. Standard library only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "masking/UDigitRuns.h"

class TCardNumberSet {
 public:
  // Whether Value is a card number the set takes: 13 or more decimal digits and nothing else.
  static bool IsCardNumber(std::string_view Value);

  // Numbers are counted: one added twice is held until it is removed twice. A value that is
  // not a card number is ignored by both, and so is removing a number not held.
  void Add(std::string_view Number);
  void Remove(std::string_view Number);
  void Clear() { FByLength.clear(); }
  bool Empty() const { return FByLength.empty(); }

  // The distinct numbers held that occur in any of Texts, as a run of digits of their own or
  // inside a longer run, in the order first found.
  std::vector<std::string> FindIn(const std::vector<std::string_view>& Texts) const;

  // Hides every occurrence in Text of a number held: its digits between the first 6 and the
  // last 4 become "*". Occurrences that overlap are all hidden; the length never changes.
  void Hide(std::string& Text) const;

 private:
  struct TEntry {
    std::string Number;
    size_t Count;
  };
  // The numbers of one length by their rolling hash; a bucket holds those whose hashes meet.
  // Filter counts the numbers held per slot of the hash's top bits: most windows of a text
  // hold no number, and one look there is cheaper than one in the map.
  struct TLength {
    std::unordered_map<uint64_t, std::vector<TEntry>> ByHash;
    std::vector<uint32_t> Filter;
    TDigitWindowHash Window{0};  // over windows of the length
  };

  // Calls Found(Position, Entry) for every occurrence in Text of a number held.
  template <typename F>
  void ForEachOccurrence(std::string_view Text, F&& Found) const;

  std::map<size_t, TLength> FByLength;
};
