// Which file of this system a file URL names: a POSIX path on Linux and macOS, a drive's or a
// server's path on Windows (posix/, windows/).
#ifndef KVT_PLATFORM_FILE_PATHS_H
#define KVT_PLATFORM_FILE_PATHS_H

#include <string>

namespace kvtplatform {

// The UTF-8 path of the file a file URL names, from its host ("" for this machine) and its path
// with the escapes decoded; false where no file of this system is named so.
bool SystemPathOfFileURL(const std::string& host, const std::string& decoded, std::string* path);

// Whether a character can name a Windows drive ("C" of "C:\").
inline bool IsDriveLetter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

}  // namespace kvtplatform

#endif
