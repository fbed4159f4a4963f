// Each held length gets a hash over a window of that many digits (TDigitWindowHash), rolled
// along every run of digits in a text: moving the window one digit costs a few arithmetic
// operations, so a scan costs the text's length times the number of distinct lengths held, and
// a hit is confirmed by comparing the digits before it counts. Arithmetic wraps modulo 2^64;
// a collision only costs that comparison.

#include "masking/UCardNumberSet.h"

#include <algorithm>
#include <unordered_set>

#include "masking/UDigitRuns.h"

namespace {

constexpr size_t kShortestCardNumber = 13;
constexpr size_t kKeepFirst = 6;
constexpr size_t kKeepLast = 4;
// The filter's slots: the top bits of a hash, which the multiplications mix best.
constexpr int kFilterBits = 14;

size_t FilterSlot(uint64_t Hash) {
  return static_cast<size_t>(Hash >> (64 - kFilterBits));
}

}  // namespace

bool TCardNumberSet::IsCardNumber(std::string_view Value) {
  return Value.size() >= kShortestCardNumber && IsAllDigits(Value);
}

void TCardNumberSet::Add(std::string_view Number) {
  if (!IsCardNumber(Number)) return;
  auto [it, added] = FByLength.try_emplace(Number.size());
  TLength& length = it->second;
  if (added) {
    length.Window = TDigitWindowHash(Number.size());
    length.Filter.assign(size_t{1} << kFilterBits, 0);
  }
  const uint64_t hash = TDigitWindowHash::Of(Number);
  std::vector<TEntry>& bucket = length.ByHash[hash];
  for (TEntry& e : bucket) {
    if (e.Number == Number) {
      ++e.Count;
      return;
    }
  }
  bucket.push_back({std::string(Number), 1});
  ++length.Filter[FilterSlot(hash)];
}

void TCardNumberSet::Remove(std::string_view Number) {
  if (!IsCardNumber(Number)) return;
  const auto length = FByLength.find(Number.size());
  if (length == FByLength.end()) return;
  const uint64_t hash = TDigitWindowHash::Of(Number);
  const auto bucket = length->second.ByHash.find(hash);
  if (bucket == length->second.ByHash.end()) return;
  std::vector<TEntry>& entries = bucket->second;
  const auto e = std::find_if(entries.begin(), entries.end(),
                              [&](const TEntry& E) { return E.Number == Number; });
  if (e == entries.end() || --e->Count > 0) return;
  entries.erase(e);
  --length->second.Filter[FilterSlot(hash)];
  if (entries.empty()) length->second.ByHash.erase(bucket);
  if (length->second.ByHash.empty()) FByLength.erase(length);
}

template <typename F>
void TCardNumberSet::ForEachOccurrence(std::string_view Text, F&& Found) const {
  const size_t shortest = FByLength.begin()->first;
  ForEachDigitRun(Text, shortest, [&](size_t Pos, std::string_view Run) {
    for (const auto& [size, length] : FByLength) {
      if (size > Run.size()) break;
      uint64_t h = TDigitWindowHash::Of(Run.substr(0, size));
      for (size_t at = 0;; ++at) {
        if (length.Filter[FilterSlot(h)] != 0) {
          if (const auto bucket = length.ByHash.find(h); bucket != length.ByHash.end()) {
            const std::string_view window = Run.substr(at, size);
            for (const TEntry& e : bucket->second)
              if (e.Number == window) Found(Pos + at, e);
          }
        }
        if (at + size == Run.size()) break;
        h = length.Window.Roll(h, Run[at], Run[at + size]);
      }
    }
  });
}

std::vector<std::string> TCardNumberSet::FindIn(const std::vector<std::string_view>& Texts) const {
  std::vector<std::string> found;
  if (Empty()) return found;
  std::unordered_set<const TEntry*> seen;
  for (std::string_view text : Texts) {
    ForEachOccurrence(text, [&](size_t, const TEntry& E) {
      if (seen.insert(&E).second) found.push_back(E.Number);
    });
  }
  return found;
}

void TCardNumberSet::Hide(std::string& Text) const {
  if (Empty()) return;
  // Found on the text as it came, so that hiding one occurrence cannot hide another from the
  // scan.
  const std::string original = Text;
  ForEachOccurrence(original, [&](size_t Pos, const TEntry& E) {
    std::fill(Text.begin() + static_cast<ptrdiff_t>(Pos + kKeepFirst),
              Text.begin() + static_cast<ptrdiff_t>(Pos + E.Number.size() - kKeepLast), '*');
  });
}
