// Each held length gets a polynomial hash over a window of that many digits, rolled along
// every run of digits in a text: moving the window one digit costs one multiplication and two
// additions, so a scan costs the text's length times the number of distinct lengths held, and
// a hit is confirmed by comparing the digits before it counts. Arithmetic wraps modulo 2^64;
// a collision only costs that comparison.

#include "masking/UCardNumberSet.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr size_t kShortestCardNumber = 13;
constexpr size_t kKeepFirst = 6;
constexpr size_t kKeepLast = 4;
// Any odd multiplier spreads the windows; this one is the 64-bit golden ratio.
constexpr uint64_t kBase = 0x9E3779B97F4A7C15ULL;
// The filter's slots: the top bits of a hash, which the multiplications mix best.
constexpr int kFilterBits = 14;

size_t FilterSlot(uint64_t Hash) {
  return static_cast<size_t>(Hash >> (64 - kFilterBits));
}

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// Digits enter the hash as 1 to 10, so that a leading zero still moves it.
uint64_t DigitValue(char C) {
  return static_cast<uint64_t>(C - '0') + 1;
}

uint64_t HashOf(std::string_view Digits) {
  uint64_t h = 0;
  for (char c : Digits) h = h * kBase + DigitValue(c);
  return h;
}

}  // namespace

bool TCardNumberSet::IsCardNumber(std::string_view Value) {
  return Value.size() >= kShortestCardNumber && std::all_of(Value.begin(), Value.end(), IsDigit);
}

void TCardNumberSet::Add(std::string_view Number) {
  if (!IsCardNumber(Number)) return;
  auto [it, added] = FByLength.try_emplace(Number.size());
  TLength& length = it->second;
  if (added) {
    for (size_t i = 0; i < Number.size(); ++i) length.Power *= kBase;
    length.Filter.assign(size_t{1} << kFilterBits, 0);
  }
  const uint64_t hash = HashOf(Number);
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
  const uint64_t hash = HashOf(Number);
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
  size_t i = 0;
  while (i < Text.size()) {
    if (!IsDigit(Text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < Text.size() && IsDigit(Text[end])) ++end;
    const std::string_view run = Text.substr(i, end - i);
    for (const auto& [size, length] : FByLength) {
      if (size > run.size()) break;
      uint64_t h = HashOf(run.substr(0, size));
      for (size_t at = 0;; ++at) {
        if (length.Filter[FilterSlot(h)] != 0) {
          if (const auto bucket = length.ByHash.find(h); bucket != length.ByHash.end()) {
            const std::string_view window = run.substr(at, size);
            for (const TEntry& e : bucket->second)
              if (e.Number == window) Found(i + at, e);
          }
        }
        if (at + size == run.size()) break;
        h = h * kBase + DigitValue(run[at + size]) - DigitValue(run[at]) * length.Power;
      }
    }
    i = end;
  }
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
