#include "../FilePaths.h"

namespace kvtplatform {

// A file on another host has no path here, and a path is absolute.
bool SystemPathOfFileURL(const std::string& host, const std::string& decoded, std::string* path) {
  if (!host.empty() || decoded.empty() || decoded[0] != '/') return false;
  if (decoded.find('\0') != std::string::npos) return false;
  *path = decoded;
  return true;
}

}  // namespace kvtplatform
