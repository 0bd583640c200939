#include "stores/FileURIs.h"

#include <glib.h>

#include <cstring>
#include <string>
#include <string_view>

#include "stores/posix/GLibHolders.h"

namespace kvtplatform {

std::string GLibFileURI(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return "";
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : "";
}

bool PathOfFileURI(const std::string& uri, std::string* path) {
  // GLib reads a C string: a URI holding NUL would name what comes before it.
  if (uri.find('\0') != std::string::npos) return false;
  char* host = nullptr;
  GText decoded(g_filename_from_uri(uri.c_str(), &host, nullptr));
  GText hostHeld(host);
  if (!decoded || (host != nullptr && std::strcmp(host, "localhost") != 0)) return false;
  *path = decoded.get();
  return true;
}

namespace {

// The bytes g_filename_to_uri keeps as they are in a path; it escapes every other one as %XX.
bool KeptByGLib(unsigned char c) {
  return g_ascii_isalnum(c) || (c != '\0' && std::strchr("!$&'()*+,-./:=@_~", c) != nullptr);
}

// Whether the URI is already what FileKeyOf makes of it: a file URI with no host whose path GLib
// would write as it stands, canonical. Most are, and are answered without a trip through GLib.
bool IsFileKey(const std::string& uri) {
  static const char prefix[] = "file:///";
  if (uri.compare(0, sizeof prefix - 1, prefix) != 0) return false;
  const size_t start = sizeof prefix - 2;  // at the path's first "/"
  if (uri.size() > start + 1 && uri.back() == '/') return false;
  for (size_t i = start; i < uri.size(); ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (c == '/') {
      // No empty, "." or ".." component.
      const size_t next = uri.find('/', i + 1);
      const std::string_view component =
          std::string_view(uri).substr(i + 1, next == std::string::npos ? next : next - i - 1);
      if (i + 1 < uri.size() && (component.empty() || component == "." || component == ".."))
        return false;
      continue;
    }
    if (c == '%') {
      if (i + 2 >= uri.size()) return false;
      const int high = g_ascii_xdigit_value(uri[i + 1]);
      const int low = g_ascii_xdigit_value(uri[i + 2]);
      if (high < 0 || low < 0 || g_ascii_islower(uri[i + 1]) || g_ascii_islower(uri[i + 2]))
        return false;
      const auto byte = static_cast<unsigned char>(high * 16 + low);
      if (byte == 0 || byte == '/' || KeptByGLib(byte)) return false;
      i += 2;
      continue;
    }
    if (!KeptByGLib(c)) return false;
  }
  return true;
}

}  // namespace

std::string FileKeyOf(const std::string& uri) {
  if (IsFileKey(uri)) return uri;
  std::string path;
  if (!PathOfFileURI(uri, &path)) return uri;
  GText canonical(g_canonicalize_filename(path.c_str(), "/"));
  std::string key = GLibFileURI(canonical.get());
  return key.empty() ? uri : key;
}

}  // namespace kvtplatform
