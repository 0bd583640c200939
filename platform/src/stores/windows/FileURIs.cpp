// File URIs in their Windows form: file:///C:/… for a drive path, file://server/share/… for a UNC
// one, as the Windows stores write them; and a file's key with its path made canonical and its
// case folded, since NTFS finds one file under every case of its name.
#include <windows.h>

#include <string>
#include <vector>

#include "../FileURIs.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

bool IsSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The path with "." and ".." taken out and every run of slashes one backslash, no slash at the
// end but a drive's root's; the drive ("C:\") or the UNC share ("\\server\share") is the root
// that ".." never leaves.
std::wstring Canonical(const std::wstring& path) {
  std::wstring root;
  size_t at = 0;
  if (path.size() >= 3 && path[1] == L':' && IsSlash(path[2])) {
    root = path.substr(0, 2) + L"\\";
    at = 3;
  } else if (path.size() > 2 && IsSlash(path[0]) && IsSlash(path[1])) {
    // \\server\share: both stay as they are.
    size_t server = path.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos) return path;
    size_t share = path.find_first_of(L"\\/", server + 1);
    root = path.substr(0, share == std::wstring::npos ? path.size() : share);
    for (wchar_t& c : root)
      if (c == L'/') c = L'\\';
    at = share == std::wstring::npos ? path.size() : share;
  } else {
    return path;
  }
  std::vector<std::wstring> parts;
  while (at < path.size()) {
    while (at < path.size() && IsSlash(path[at])) ++at;
    size_t end = at;
    while (end < path.size() && !IsSlash(path[end])) ++end;
    const std::wstring part = path.substr(at, end - at);
    at = end;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::wstring out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 || out.back() != L'\\') out += L'\\';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string GLibFileURI(const std::string& path) {
  std::wstring wide;
  if (!win::Wide(path, &wide)) return "";
  // A file URL's path keeps the drive after a slash: "/C:/dir".
  if (wide.size() >= 3 && IsSlash(wide[0]) && wide[2] == L':') wide.erase(0, 1);
  return win::FileURLOfPath(wide);
}

bool PathOfFileURI(const std::string& uri, std::string* path) {
  std::wstring wide;
  if (!win::PathOfFileURL(uri, &wide)) return false;
  *path = win::Utf8(wide);
  return true;
}

std::string FileKeyOf(const std::string& uri) {
  std::wstring path;
  // An smb URL names the share Windows names \\server\share: the same entry.
  if (!win::PathOfFileURL(uri, &path) && !win::PathOfSmbURL(uri, &path)) return uri;
  std::wstring key = Canonical(path);
  if (!key.empty())
    CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));  // as NTFS compares names
  const std::string text = win::FileURLOfPath(key);
  return text.empty() ? uri : text;
}

}  // namespace kvtplatform
