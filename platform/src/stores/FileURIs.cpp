/*
 * Converts between paths and file URIs through GLib, and chains both directions to bring a URI to
 * one spelling.
 */
#include "FileURIs.h"

#include <glib.h>

#include <cstring>
#include <string>

#include "GLibHolders.h"

namespace kvtplatform {

std::string GLibFileURI(const std::string& path) {
  // A NUL would cut the C string short and give the URI of another path.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return "";
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : "";
}

bool PathOfFileURI(const std::string& uri, std::string* path) {
  // GLib reads a C string: a URI holding NUL would name what comes before it.
  if (uri.find('\0') != std::string::npos) return false;
  char* host = nullptr;
  GText decoded(g_filename_from_uri(uri.c_str(), &host, nullptr));
  // The host is a separate allocation, held before the test so that a refusal frees it too.
  GText hostHeld(host);
  if (!decoded || (host != nullptr && std::strcmp(host, "localhost") != 0)) return false;
  *path = decoded.get();
  return true;
}

std::string FileKeyOf(const std::string& uri) {
  std::string path;
  if (!PathOfFileURI(uri, &path)) return uri;
  GText canonical(g_canonicalize_filename(path.c_str(), "/"));
  std::string key = GLibFileURI(canonical.get());
  return key.empty() ? uri : key;
}

}  // namespace kvtplatform
