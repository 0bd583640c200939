// The decomposed form that macOS gives file system names, for URLs made from paths and for finding
// a name on a disk that keeps names as they were given.
#ifndef KVT_PLATFORM_UNICODE_H
#define KVT_PLATFORM_UNICODE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvtplatform {

struct Decomposition {
  char32_t code;
  uint16_t start;  // into kDecompositionPool
  uint8_t length;
};

struct CombiningRun {
  char32_t first;
  char32_t last;
  uint8_t combiningClass;
};

// Sorted by code; generated (UnicodeTables.cpp).
extern const char32_t kDecompositionPool[];
extern const Decomposition kDecompositions[];
extern const size_t kDecompositionCount;
extern const CombiningRun kCombiningRuns[];
extern const size_t kCombiningRunCount;

// The text fully decomposed, with the marks after each base in canonical order, leaving alone what
// macOS leaves alone in file names (U+2000-U+2FFF, U+F900-U+FAFF, U+2F800-U+2FAFF).
std::u16string FileSystemForm(const std::u16string& units);

// Whether no other name has the same file-system form as this UTF-8 name: it is ASCII, and holds
// none of the few ASCII characters that a character outside ASCII decomposes to alone.
bool NamesOnlyItself(const std::string& utf8);

}  // namespace kvtplatform

#endif
