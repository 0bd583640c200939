// The name a writer gives the file it writes before the file takes the store's name, on every
// system: "." + the target's name + kTemporaryMark + kTemporaryTail letters or digits, so that
// what a killed writer left is told from any other program's file (IsOwnTemporary, StoreFiles.h).
#ifndef KVT_PLATFORM_TEMPORARY_NAMES_H
#define KVT_PLATFORM_TEMPORARY_NAMES_H

#include <cstddef>

namespace kvtplatform {

inline constexpr char kTemporaryMark[] = ".kvt-lssharedfilelist-write.";
inline constexpr size_t kTemporaryTail = 6;  // as many as mkostemp puts in place of its XXXXXX

}  // namespace kvtplatform

#endif
