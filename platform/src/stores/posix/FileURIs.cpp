#include "stores/FileURIs.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// How GIO, with GVfs as the desktop has it (GVfs 1.50), spells a location of a network scheme,
// which is how Nautilus and Thunar write it back whenever they save the bookmarks file: the scheme
// and (where GVfs folds it) the host in lower case, the scheme's default port left out, a password
// left out, the path made canonical (no empty, "." or ".." component, no slash at the end but
// where a root needs one: a host's, a Windows share's, an AFP volume's), its escapes as GVfs
// writes them.
struct NetworkScheme {
  const char* scheme;
  const char* spelled;  // how GVfs names it
  int defaultPort;      // 0: none left out
  bool foldsHost;       // the host (and an SMB share's name) in lower case
  bool rootedShares;    // the path's first component is a share or volume, whose root ends in '/'
};

const NetworkScheme kNetworkSchemes[] = {
    {"smb", "smb", 445, true, true},     {"sftp", "sftp", 22, true, false},
    {"ssh", "sftp", 22, true, false},    {"ftp", "ftp", 21, true, false},
    {"ftps", "ftps", 21, true, false},   {"dav", "dav", 80, false, false},
    {"davs", "davs", 443, false, false}, {"afp", "afp", 0, false, true},
    {"nfs", "nfs", 0, false, false},
};

const NetworkScheme* NetworkSchemeOf(const std::string& uri, size_t* end) {
  *end = uri.find("://");
  if (*end == std::string::npos || *end > 4) return nullptr;
  for (const NetworkScheme& scheme : kNetworkSchemes)
    if (g_ascii_strncasecmp(uri.c_str(), scheme.scheme, *end) == 0 && scheme.scheme[*end] == '\0')
      return &scheme;
  return nullptr;
}

// A path component as GVfs writes it: every escape decoded, and then every byte but the
// unreserved ones, the sub-delimiters, ':' and '@' escaped, in upper case. False for a component
// that holds an escaped '/' or NUL, which GVfs does not take (and leaves as it is).
bool SpellComponent(std::string_view component, std::string* out) {
  static const char kKept[] = "-._~!$&'()*+,;=:@";
  for (size_t i = 0; i < component.size(); ++i) {
    auto c = static_cast<unsigned char>(component[i]);
    if (c == '%' && i + 2 < component.size() && g_ascii_isxdigit(component[i + 1]) &&
        g_ascii_isxdigit(component[i + 2])) {
      c = static_cast<unsigned char>(g_ascii_xdigit_value(component[i + 1]) * 16 +
                                     g_ascii_xdigit_value(component[i + 2]));
      if (c == '/' || c == '\0') return false;
      i += 2;
    }
    if (g_ascii_isalnum(c) || (c != '\0' && std::strchr(kKept, c) != nullptr)) {
      *out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    }
  }
  return true;
}

// The URI as GVfs spells it, or the URI itself where it names nothing GVfs would take apart.
std::string NetworkKeyOf(const std::string& uri) {
  size_t schemeEnd = 0;
  const NetworkScheme* scheme = NetworkSchemeOf(uri, &schemeEnd);
  if (scheme == nullptr) return uri;
  const size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = uri.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = uri.size();
  std::string_view authority =
      std::string_view(uri).substr(authorityStart, authorityEnd - authorityStart);
  std::string key = scheme->spelled;
  key += "://";
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    // The password is never part of what GVfs gives back.
    key.append(authority.substr(0, std::min(at, authority.find(':'))));
    key += '@';
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : host)
    if (static_cast<unsigned char>(c) >= 0x80) return uri;  // an IDN, as GVfs escapes it: kept
  key +=
      scheme->foldsHost
          ? std::string(GText(g_ascii_strdown(host.data(), static_cast<gssize>(host.size()))).get())
          : std::string(host);
  if (!port.empty()) {
    long number = 0;
    for (char c : port) {
      if (!g_ascii_isdigit(c) || number > 65535) return uri;
      number = number * 10 + (c - '0');
    }
    if (number != scheme->defaultPort) key += ":" + std::to_string(number);
  }
  size_t pathEnd = uri.find_first_of("?#", authorityEnd);
  if (pathEnd == std::string::npos) pathEnd = uri.size();
  const std::string_view path = std::string_view(uri).substr(authorityEnd, pathEnd - authorityEnd);
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view component = path.substr(start, slash - start);
    start = slash + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    std::string spelled;
    if (!SpellComponent(component, &spelled)) return uri;
    components.push_back(std::move(spelled));
  }
  if (scheme->foldsHost && scheme->rootedShares && !components.empty())
    components.front() = GText(g_ascii_strdown(components.front().c_str(), -1)).get();
  for (const std::string& component : components) key += "/" + component;
  if (components.empty() || (scheme->rootedShares && components.size() == 1)) key += '/';
  key.append(uri, pathEnd, std::string::npos);
  return key;
}

}  // namespace

std::string FileKeyOf(const std::string& uri) {
  if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) != 0) return NetworkKeyOf(uri);
  if (IsFileKey(uri)) return uri;
  std::string path;
  if (!PathOfFileURI(uri, &path)) return uri;
  GText canonical(g_canonicalize_filename(path.c_str(), "/"));
  std::string key = GLibFileURI(canonical.get());
  return key.empty() ? uri : key;
}

}  // namespace kvtplatform
