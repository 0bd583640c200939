#include "../FilePaths.h"

namespace kvtplatform {

// "file:///C:/dir/a" names C:/dir/a, the drive after the path's first slash;
// "file://server/share/a" names //server/share/a, a file the server shares. A path without a drive
// ("/dir", the current drive's root folder) depends on the process's current drive, so it names no
// file.
bool SystemPathOfFileURL(const std::string& host, const std::string& decoded, std::string* path) {
  if (decoded.empty() || decoded[0] != '/' || decoded.find('\0') != std::string::npos) return false;
  if (!host.empty()) {
    // The share's name comes first.
    if (decoded.size() < 2 || decoded[1] == '/') return false;
    *path = "//" + host + decoded;
    return true;
  }
  if (decoded.size() < 3 || !IsDriveLetter(static_cast<unsigned char>(decoded[1])) ||
      decoded[2] != ':')
    return false;
  if (decoded.size() > 3 && decoded[3] != '/') return false;
  *path = decoded.substr(1);
  if (path->size() == 2) *path += '/';
  return true;
}

}  // namespace kvtplatform
