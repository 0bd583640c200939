#include "WinText.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kvtplatform {
namespace win {

bool Wide(const std::string& utf8, std::wstring* wide) {
  wide->clear();
  if (utf8.empty()) return true;
  if (utf8.find('\0') != std::string::npos) return false;
  // The first call only measures and the second fills. The strict flag makes malformed UTF-8 fail
  // here rather than turn into replacement characters that would name another file.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                             static_cast<int>(utf8.size()), &(*wide)[0], length) == length;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  if (!Wide(utf8, &wide)) wide.clear();
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return "";
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length,
                      nullptr, nullptr);
  return utf8;
}

std::string Utf8(const wchar_t* wide) {
  return wide == nullptr ? std::string() : Utf8(std::wstring(wide));
}

namespace {

// A percent sign, a question mark and a hash are left out, so they come out escaped and
// PathOfFileURL does not take one in a file name for URL syntax. Bytes from 0x80 up are escaped
// too.
bool KeptInURL(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescaped(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // Two digits must follow the percent sign: "%4" is refused, while "%41" gives "A". An escaped
    // NUL passes here and is refused later by Wide.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool IsDriveLetter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string Escaped(const std::string& utf8, bool (*kept)(unsigned char)) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte has to be unsigned, or the shift could give a negative index into the digits. 0xC3
  // becomes "%C3".
  for (unsigned char c : utf8) {
    if (kept(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::wstring PlainPath(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() >= 7 && IsDriveLetter(path[4]) &&
      path[5] == L':' && path[6] == L'\\')
    return path.substr(4);
  return path;
}

std::wstring ExtendedPath(const std::wstring& given) {
  if (given.compare(0, 4, L"\\\\?\\") == 0) return given;
  // The \\?\ form is taken as it stands: its separators must be backslashes.
  std::wstring path = given;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  // MAX_PATH counts the closing NUL, so a path of that many characters is already too long for the
  // plain form.
  bool spelledOnlySo = path.size() >= MAX_PATH;
  for (size_t at = path.find(L'\\'); !spelledOnlySo && at != std::wstring::npos;
       at = path.find(L'\\', at + 1))
    spelledOnlySo = at > 0 && (path[at - 1] == L'.' || path[at - 1] == L' ') &&
                    !(at >= 2 && path[at - 2] == L'\\');
  if (!path.empty() && (path.back() == L'.' || path.back() == L' ')) spelledOnlySo = true;
  if (!spelledOnlySo) return given;
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\')
    return L"\\\\?\\" + path;
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return given;
}

std::string FileURLOfPath(const std::wstring& given) {
  const std::wstring path = PlainPath(given);
  std::wstring slashed = path;
  for (wchar_t& c : slashed)
    if (c == L'\\') c = L'/';
  if (slashed.size() >= 3 && IsDriveLetter(slashed[0]) && slashed[1] == L':' && slashed[2] == L'/')
    return "file:///" + Escaped(Utf8(slashed), KeptInURL);
  if (slashed.size() > 2 && slashed[0] == L'/' && slashed[1] == L'/' && slashed[2] != L'/' &&
      slashed[2] != L'?' && slashed[2] != L'.')
    return "file:" + Escaped(Utf8(slashed), KeptInURL);
  return "";
}

// Looser than PathOfFileURL, which also wants the two slashes and an absolute path: a URL accepted
// here may still give no path.
bool IsFileURL(const std::string& url) {
  return StartsWithNoCase(url, "file:");
}

bool PathOfFileURL(const std::string& url, std::wstring* path) {
  if (!StartsWithNoCase(url, "file://")) return false;
  const std::string rest = url.substr(7);
  if (rest.find_first_of("?#") != std::string::npos) return false;
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string host = rest.substr(0, slash);
  std::string decoded;
  // The host is cut off before anything is unescaped, so an escaped slash cannot move the boundary
  // between host and path.
  if (!Unescaped(rest.substr(slash), &decoded)) return false;
  // The prefix test and the length together make this an equality test that ignores case;
  // "localhost2" stays a host.
  if (StartsWithNoCase(host, "localhost") && host.size() == 9) host.clear();
  std::wstring wide;
  if (!Wide(decoded, &wide)) return false;
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (host.empty()) {
    // \C:\… : the drive letter follows the slash that ends the authority.
    if (wide.size() < 4 || !IsDriveLetter(wide[1]) || wide[2] != L':' || wide[3] != L'\\')
      return false;
    *path = wide.substr(1);
    return true;
  }
  std::string hostDecoded;
  std::wstring wideHost;
  if (!Unescaped(host, &hostDecoded) || !Wide(hostDecoded, &wideHost) || wideHost.empty() ||
      wideHost.find_first_of(L"\\/") != std::wstring::npos)
    return false;
  *path = L"\\\\" + wideHost + wide;
  return true;
}

bool PathOfSmbURL(const std::string& url, std::wstring* path) {
  if (!StartsWithNoCase(url, "smb://")) return false;
  std::string rest = url.substr(6);
  const size_t slash = rest.find('/');
  // Looks at the host part alone, since an @ further on may belong to a file name.
  if (rest.substr(0, slash).find_first_of("@:") != std::string::npos) return false;
  if (slash == std::string::npos) rest += '/';
  std::wstring found;
  if (!PathOfFileURL("file://" + rest, &found)) return false;
  while (found.size() > 2 && found.back() == L'\\') found.pop_back();
  *path = found;
  return true;
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // With this allocation flag the system makes the buffer and stores its address in `text`, hence
  // the cast and the LocalFree below. Inserts are ignored because no arguments are passed for
  // them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break, which would sit badly before the code in
  // brackets.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  char code[32];
  std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
  return message.empty() ? std::string(code) : Utf8(message) + " (" + code + ")";
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool KnownFolder(const KNOWNFOLDERID& id, const char* name, std::wstring* path) {
  const std::wstring variable = L"KVT_KNOWN_FOLDER_" + Wide(name);
  const DWORD needed = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  // The size includes the closing NUL, so a variable set to nothing gives 1 and counts as unset.
  if (needed > 1) {
    std::vector<wchar_t> value(needed);
    const DWORD got = GetEnvironmentVariableW(variable.c_str(), value.data(), needed);
    // On success the count leaves out the NUL and is below `needed`. A value that grew between the
    // two calls gives a larger number, and the shell is asked instead.
    if (got > 0 && got < needed) {
      *path = std::wstring(value.data(), got);
      return true;
    }
  }
  wchar_t* found = nullptr;
  // With this flag the shell does not check that the folder exists, so a true result promises a
  // path, not a folder.
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &found);
  const bool ok = SUCCEEDED(result) && found != nullptr;
  if (ok) *path = found;
  // The buffer is to be freed whether or not the call succeeded; freeing null does nothing.
  CoTaskMemFree(found);
  return ok;
}

// The ordinal comparison does not depend on the user's locale. A failed call returns 0, which
// reads as not equal.
bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

ComScope::ComScope() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // S_FALSE, for a thread already in such an apartment, is a success too and must be matched by
  // its own CoUninitialize. RPC_E_CHANGED_MODE means the thread has the other kind: COM is usable,
  // but this object added no count and must not take one away.
  mustLeave_ = SUCCEEDED(result);
  ready_ = mustLeave_ || result == RPC_E_CHANGED_MODE;
}

// The count belongs to the thread, so the object must be destroyed on the thread that made it.
ComScope::~ComScope() {
  if (mustLeave_) CoUninitialize();
}

}  // namespace win
}  // namespace kvtplatform
