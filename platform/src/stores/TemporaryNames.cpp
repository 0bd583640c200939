/*
 * Recognizes temporary file names by their fixed shape and recovers the target's name from them,
 * without touching the disk.
 */
#include "TemporaryNames.h"

#include <string>

#include "StoreFiles.h"

namespace kvtplatform {

namespace {

constexpr size_t kTemporaryMarkLength = sizeof kTemporaryMark - 1;

bool Alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsOwnTemporary(const std::string& name) {
  // The 2 is the leading dot plus at least one target character; the minimum also keeps the
  // subtractions below from wrapping.
  if (name.size() < 2 + kTemporaryMarkLength + kTemporaryTail || name[0] != '.') return false;
  const size_t tail = name.size() - kTemporaryTail;
  if (name.compare(tail - kTemporaryMarkLength, kTemporaryMarkLength, kTemporaryMark) != 0)
    return false;
  for (size_t i = tail; i < name.size(); ++i)
    if (!Alphanumeric(name[i])) return false;
  return true;
}

std::string TemporaryTarget(const std::string& name) {
  if (!IsOwnTemporary(name)) return "";
  // For target "a" the name has 36 characters, so this takes 36 - 1 - 28 - 6 = 1.
  return name.substr(1, name.size() - 1 - kTemporaryMarkLength - kTemporaryTail);
}

}  // namespace kvtplatform
