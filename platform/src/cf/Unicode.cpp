/*
 * Turns UTF-16 text into decomposed, canonically ordered UTF-16 by way of whole code points.
 * FileSystemForm unpacks the units, expands each character through Decompose, sorts the marks by
 * CombiningClass and packs the result again. Decompositions and combining classes are found by
 * binary search, so both tables must stay sorted. NamesOnlyItself draws on the same decomposition
 * table, through a set of ASCII characters gathered on first use.
 */
#include "Unicode.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kvtplatform {
namespace {

// Hangul syllables are computed rather than looked up: 11172 is 19 leads times 21 vowels times 28
// trails. Trail 0 means no trail, so kTrailFirst lies one below the first real one, U+11A8.
constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulCount = 11172;
constexpr char32_t kLeadFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
constexpr char32_t kTrailFirst = 0x11A7;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailCount = 28;

std::vector<char32_t> CodePoints(const std::u16string& units) {
  std::vector<char32_t> out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);  // a lone surrogate goes through as it is
  }
  return out;
}

std::u16string Units(const std::vector<char32_t>& codes) {
  std::u16string out;
  out.reserve(codes.size());
  for (char32_t c : codes) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

void Decompose(char32_t c, std::vector<char32_t>* out) {
  if (c >= kHangulFirst && c < kHangulFirst + kHangulCount) {
    char32_t index = c - kHangulFirst;
    // U+D55C has index 10588: lead 10588 / 588 = 18 (U+1112), vowel 4 / 28 = 0 (U+1161), trail
    // 10588 % 28 = 4 (U+11AB).
    out->push_back(kLeadFirst + index / (kVowelCount * kTrailCount));
    out->push_back(kVowelFirst + (index % (kVowelCount * kTrailCount)) / kTrailCount);
    if (index % kTrailCount != 0) out->push_back(kTrailFirst + index % kTrailCount);
    return;
  }
  const Decomposition* end = kDecompositions + kDecompositionCount;
  const Decomposition* found = std::lower_bound(
      kDecompositions, end, c, [](const Decomposition& d, char32_t code) { return d.code < code; });
  if (found == end || found->code != c) {
    out->push_back(c);
    return;
  }
  // The pool's entry is copied without being decomposed again, so it must already hold the full
  // expansion.
  out->insert(out->end(), kDecompositionPool + found->start,
              kDecompositionPool + found->start + found->length);
}

uint8_t CombiningClass(char32_t c) {
  const CombiningRun* end = kCombiningRuns + kCombiningRunCount;
  // Finds the first run that ends at or after the character; if that run starts beyond it, the
  // character lies in a gap and has class 0.
  const CombiningRun* found = std::lower_bound(
      kCombiningRuns, end, c, [](const CombiningRun& r, char32_t code) { return r.last < code; });
  return found != end && found->first <= c ? found->combiningClass : 0;
}

// The ASCII characters some character outside ASCII decomposes to, with nothing else beside them
// (U+037E to ';', U+1FEF to '`'), from the table itself.
const std::array<bool, 128>& AsciiReachedFromOutside() {
  static const std::array<bool, 128> reached = [] {
    std::array<bool, 128> marks{};
    for (size_t i = 0; i < kDecompositionCount; ++i) {
      const Decomposition& d = kDecompositions[i];
      const char32_t* first = kDecompositionPool + d.start;
      const char32_t* last = first + d.length;
      // U+00E9 becomes 'e' and U+0301, so it does not mark 'e': the mark still tells the two names
      // apart.
      if (d.code >= 0x80 && std::all_of(first, last, [](char32_t c) { return c < 0x80; }))
        for (const char32_t* c = first; c != last; ++c) marks[*c] = true;
    }
    return marks;
  }();
  return reached;
}

}  // namespace

bool NamesOnlyItself(const std::string& utf8) {
  const std::array<bool, 128>& reached = AsciiReachedFromOutside();
  return std::all_of(utf8.begin(), utf8.end(), [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The range test must come first, as it keeps the index inside the 128 entries.
    return byte < 0x80 && !reached[byte];
  });
}

std::u16string FileSystemForm(const std::u16string& units) {
  std::vector<char32_t> codes;
  for (char32_t c : CodePoints(units)) Decompose(c, &codes);
  // Canonical order: each run of marks sorted by class, marks of one class kept in their order.
  for (size_t i = 0; i < codes.size();) {
    if (CombiningClass(codes[i]) == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < codes.size() && CombiningClass(codes[j]) != 0) ++j;
    // The sort must be stable and stay within one run. 'a' U+0301 U+0323, with classes 230 and
    // 220, becomes 'a' U+0323 U+0301.
    std::stable_sort(codes.begin() + static_cast<std::ptrdiff_t>(i),
                     codes.begin() + static_cast<std::ptrdiff_t>(j),
                     [](char32_t a, char32_t b) { return CombiningClass(a) < CombiningClass(b); });
    i = j;
  }
  return Units(codes);
}

}  // namespace kvtplatform
