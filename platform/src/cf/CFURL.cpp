#include <CoreFoundation/CFURL.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "CFStringInternal.h"
#include "CFURLInternal.h"
#include "Failures.h"
#include "FilePaths.h"
#include "Unicode.h"

namespace kvtplatform {
namespace {

// A URL reference split as RFC 3986 splits it.
struct Parts {
  bool hasScheme = false;
  std::string scheme;
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;
};

Parts Split(const std::string& text) {
  Parts p;
  size_t at = 0;
  // A colon ends a scheme only if it comes before any "/", "?" or "#", so "a/b:c" is all path.
  size_t colon = text.find_first_of(":/?#");
  if (colon != std::string::npos && colon > 0 && text[colon] == ':' &&
      std::isalpha(static_cast<unsigned char>(text[0]))) {
    bool schemeChars = true;
    for (size_t i = 1; i < colon; ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') schemeChars = false;
    }
    if (schemeChars) {
      p.hasScheme = true;
      p.scheme = text.substr(0, colon);
      at = colon + 1;
    }
  }
  if (text.compare(at, 2, "//") == 0) {
    size_t end = text.find_first_of("/?#", at + 2);
    if (end == std::string::npos) end = text.size();
    p.hasAuthority = true;
    p.authority = text.substr(at + 2, end - at - 2);
    at = end;
  }
  size_t pathEnd = text.find_first_of("?#", at);
  if (pathEnd == std::string::npos) pathEnd = text.size();
  p.path = text.substr(at, pathEnd - at);
  at = pathEnd;
  if (at < text.size() && text[at] == '?') {
    // Only "#" ends a query; a "/" or a second "?" belongs to it.
    size_t end = text.find('#', at);
    if (end == std::string::npos) end = text.size();
    p.hasQuery = true;
    p.query = text.substr(at + 1, end - at - 1);
    at = end;
  }
  if (at < text.size() && text[at] == '#') {
    p.hasFragment = true;
    p.fragment = text.substr(at + 1);
  }
  return p;
}

std::string Join(const Parts& p) {
  std::string out;
  if (p.hasScheme) out += p.scheme + ":";
  if (p.hasAuthority) out += "//" + p.authority;
  out += p.path;
  if (p.hasQuery) out += "?" + p.query;
  if (p.hasFragment) out += "#" + p.fragment;
  return out;
}

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    // The branch order matters: the dot forms must be tested before the last branch, which would
    // copy them to the output as ordinary segments.
    if (in.compare(0, 3, "../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, "./") == 0 || in.compare(0, 3, "/./") == 0) {
      in.erase(0, 2);  // "/./" leaves its "/"
    } else if (in == "/.") {
      in = "/";
    } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in = in.size() == 3 ? "/" : in.substr(3);
      // Drops the last segment written, together with its slash. When nothing is left to drop, the
      // ".." simply disappears, so "/../a" gives "/a".
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts at 1 to step over the segment's own leading slash, so "/a/b" moves "/a"
      // and leaves "/b". Starting at 0 would find that slash, move nothing and loop forever.
      size_t next = in.find('/', 1);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// RFC 3986 5.2.2, the strict form.
std::string Resolve(const std::string& reference, const std::string& baseText) {
  Parts r = Split(reference);
  Parts b = Split(baseText);
  Parts t;
  // A reference with its own scheme takes nothing from the base.
  if (r.hasScheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = RemoveDotSegments(r.path);
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery || b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        if (r.path[0] == '/') {
          t.path = RemoveDotSegments(r.path);
        } else {
          std::string merged;
          if (b.hasAuthority && b.path.empty()) {
            merged = "/" + r.path;
          } else {
            // Everything after the base's last slash is replaced: "../c" against "/a/b" merges to
            // "/a/../c", which becomes "/c".
            size_t slash = b.path.rfind('/');
            merged = (slash == std::string::npos ? "" : b.path.substr(0, slash + 1)) + r.path;
          }
          t.path = RemoveDotSegments(merged);
        }
        t.hasQuery = r.hasQuery;
        t.query = r.query;
      }
      t.hasAuthority = b.hasAuthority;
      t.authority = b.authority;
    }
    t.hasScheme = b.hasScheme;
    t.scheme = b.scheme;
  }
  // The fragment comes from the reference alone, in every case; a base's fragment is never
  // inherited.
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  return Join(t);
}

// The range test must come before the cast, which keeps only the low byte: U+0141 would otherwise
// pass as 0x41, the letter "A".
bool IsHex(char16_t c) {
  return c < 0x80 && std::isxdigit(static_cast<unsigned char>(c));
}

// What a URL reference may hold as it stands: ASCII letters and digits, the unreserved and reserved
// marks, and "%" only as the start of an escape. A space, a bare "%", a non-ASCII character and the
// marks RFC 3986 leaves out ("\"<>\\^`{|}") make no URL, as in Apple's CoreFoundation.
bool IsURLText(std::u16string_view units) {
  static constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=";
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t c = units[i];
    if (c == '%') {
      if (i + 2 >= units.size() || !IsHex(units[i + 1]) || !IsHex(units[i + 2])) return false;
      i += 2;
      continue;
    }
    if (c >= 0x80) return false;
    if (std::isalnum(static_cast<unsigned char>(c))) continue;
    if (marks.find(static_cast<char>(c)) == std::string::npos) return false;
  }
  return true;
}

// The bytes a path keeps unescaped in a file URL; everything else is written as %XX.
bool KeptInPath(unsigned char c) {
  // "?", "#", "[", "]" and "%" are missing here on purpose of the syntax: a file named "a?b" must
  // become "a%3Fb", or Split would read "b" as a query.
  static constexpr std::string_view marks = "-._~!$&'()*+,;=:@/";
  return std::isalnum(c) || marks.find(static_cast<char>(c)) != std::string::npos;
}

// Works byte by byte, so a character beyond ASCII becomes several escapes. A "%" is escaped too,
// so the input must be a plain path; an already escaped one would be escaped twice.
std::string EncodePath(const std::string& utf8) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (KeptInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The unsigned copy keeps both indexes within 0 to 15; 0xC3 gives "C" and "3".
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// Makes a single pass, so "%2541" gives "%41" and not "A". An incomplete or malformed escape is
// copied as it stands. The result is raw bytes, which need not be valid UTF-8.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text of a path URL: the path in the form macOS gives file names, as UTF-8, escaped.
std::string PathText(const std::u16string& path, bool isDirectory) {
  std::string text = EncodePath(Utf8FromUnits(FileSystemForm(path)));
  // The empty test guards back(), and the slash test keeps the root "/" from becoming "//".
  if (isDirectory && (text.empty() || text.back() != '/')) text += '/';
  return text;
}

std::u16string WorkingDirectory() {
  std::error_code failed;
  std::filesystem::path cwd = std::filesystem::current_path(failed);
  if (failed) Fatal("CFURLCreateWithFileSystemPath", "no cwd");
  return cwd.u16string();
}

// A Windows path with forward slashes: "C:/dir/file", "//server/share/file" or relative.
std::u16string WithSlashes(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

// A Windows path in the form that passes it to the file system as it is, "//?/C:/…" or
// "//?/UNC/server/share/…" (which keeps a name's trailing dot and goes past MAX_PATH), names the
// same file as the plain form: that is the URL's.
std::u16string WithoutLongPathPrefix(const std::u16string& slashed) {
  if (slashed.compare(0, 8, u"//?/UNC/") == 0) return u"//" + slashed.substr(8);
  if (slashed.size() >= 7 && slashed.compare(0, 4, u"//?/") == 0 && IsDriveLetter(slashed[4]) &&
      slashed[5] == u':' && slashed[6] == u'/')
    return slashed.substr(4);
  return slashed;
}

// Expects the output of WithSlashes. It accepts "C:/x" and "//server", but not "C:x", "/x" or
// "///x".
bool IsWindowsAbsolute(const std::u16string& slashed) {
  return (slashed.size() >= 3 && IsDriveLetter(slashed[0]) && slashed[1] == u':' &&
          slashed[2] == u'/') ||
         (slashed.size() >= 3 && slashed[0] == u'/' && slashed[1] == u'/' && slashed[2] != u'/');
}

// The text of a URL of a Windows path, as given: Windows keeps names in the form they were
// written, so nothing is decomposed. A drive path is "file:///C:/..."; a UNC path names its server
// as the URL's host, "file://server/share/...".
std::string WindowsPathText(const std::u16string& slashed, bool isDirectory) {
  std::string text = EncodePath(Utf8FromUnits(slashed));
  if (isDirectory && (text.empty() || text.back() != '/')) text += '/';
  return text;
}

// Call only when IsWindowsAbsolute holds, since the first character alone tells the two forms
// apart. "//server/share" already carries the slashes before the host, so only "file:" goes in
// front.
std::string WindowsFileURL(const std::u16string& slashed, bool isDirectory) {
  if (slashed[0] == u'/') return "file:" + WindowsPathText(slashed, isDirectory);
  return "file:///" + WindowsPathText(slashed, isDirectory);
}

// Only the first argument is lowered, so the second must be given in lower case.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  std::string lower;
  for (char c : a) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == b;
}

}  // namespace

CFTypeID URLTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

const __CFURL* LiveURL(CFURLRef url, const char* call) {
  return LiveAs<const __CFURL>(url, URLTypeID(), call);
}

CFURLRef MakeFileURL(const std::string& path, bool isDirectory) {
  return __CFURL::Make("file://" + PathText(UnitsFromUtf8(path), isDirectory), nullptr);
}

CFURLRef AbsoluteURL(CFURLRef url) {
  const __CFURL* u = LiveURL(url, "CFURLCopyAbsoluteURL");
  if (u->Base() == nullptr) return static_cast<CFURLRef>(CFRetain(url));
  CFURLRef base = AbsoluteURL(u->Base());
  std::string text =
      Resolve(std::string(u->Text()), std::string(LiveURL(base, "CFURLCopyAbsoluteURL")->Text()));
  CFRelease(base);
  return __CFURL::Make(text, nullptr);
}

bool FilePathOfURL(CFURLRef url, std::string* path) {
  CFURLRef absolute = AbsoluteURL(url);
  Parts p = Split(std::string(LiveURL(absolute, "CFURLGetFSRef")->Text()));
  CFRelease(absolute);
  if (!p.hasScheme || !EqualsIgnoringCase(p.scheme, "file")) return false;
  const bool here = !p.hasAuthority || EqualsIgnoringCase(p.authority, "localhost");
  return SystemPathOfFileURL(here ? "" : p.authority, Decode(p.path), path);
}

std::string DisplayNameOfURL(CFURLRef url) {
  CFURLRef absolute = AbsoluteURL(url);
  std::string text(LiveURL(absolute, "CFURLCopyAbsoluteURL")->Text());
  CFRelease(absolute);
  Parts p = Split(text);
  std::string path = p.path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!last.empty() && last != "/") return Decode(last);
  if (p.hasAuthority && !p.authority.empty()) return Decode(p.authority);
  return text;
}

CFURLRef MakeURLFromText(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  static constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=";
  std::string escaped;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool escape =
        c == '%' ? !(i + 2 < text.size() && IsHex(static_cast<unsigned char>(text[i + 1])) &&
                     IsHex(static_cast<unsigned char>(text[i + 2])))
                 : !(c < 0x80 &&
                     (std::isalnum(c) || marks.find(static_cast<char>(c)) != std::string::npos));
    if (escape) {
      escaped += '%';
      escaped += hex[c >> 4];
      escaped += hex[c & 0xF];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return __CFURL::Make(escaped, nullptr);
}

std::string AbsoluteText(CFURLRef url) {
  CFURLRef absolute = AbsoluteURL(url);
  std::string text(LiveURL(absolute, "CFURLCopyAbsoluteURL")->Text());
  CFRelease(absolute);
  return text;
}

std::string FileURLText(const std::string& path, bool isDirectory) {
  std::string text = "file://" + EncodePath(path);
  if (isDirectory && text.back() != '/') text += '/';
  return text;
}

}  // namespace kvtplatform

__CFURL* __CFURL::Make(std::string_view text, CFURLRef base) {
  if (text.size() > UINT32_MAX) kvtplatform::Fatal("CFURL", "a text longer than a URL holds");
  return new (kvtplatform::Trailing{text.size()}) __CFURL(text, base);
}

__CFURL::__CFURL(std::string_view text, CFURLRef base)
    : Object(kvtplatform::URLTypeID()),
      length_(static_cast<std::uint32_t>(text.size())),
      base_(base == nullptr ? nullptr : static_cast<CFURLRef>(CFRetain(base))) {
  if (!text.empty()) std::memcpy(reinterpret_cast<char*>(this + 1), text.data(), text.size());
  kvtplatform::Track(this);
}

CFStringRef __CFURL::String() const {
  CFStringRef made = string_.load(std::memory_order_acquire);
  if (made != nullptr) return made;
  CFStringRef fresh = kvtplatform::MakeString(kvtplatform::UnitsFromUtf8(std::string(Text())));
  // Two threads asking at once make one each; the first kept is the URL's, the other goes.
  if (string_.compare_exchange_strong(made, fresh, std::memory_order_acq_rel)) return fresh;
  CFRelease(fresh);
  return made;
}

void __CFURL::Finalize() {
  CFStringRef made = string_.exchange(nullptr);
  if (made != nullptr) CFRelease(made);
  if (base_ != nullptr) CFRelease(base_);
  base_ = nullptr;
}

bool __CFURL::Equals(const Object& other) const {
  const auto& that = static_cast<const __CFURL&>(other);
  if (Text() != that.Text()) return false;
  if (base_ == nullptr || that.base_ == nullptr) return base_ == that.base_;
  return CFEqual(base_, that.base_);
}

extern "C" {

CFTypeID CFURLGetTypeID(void) {
  return kvtplatform::URLTypeID();
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  using namespace kvtplatform;
  if (URLString == nullptr) return nullptr;
  const std::u16string_view units = StringUnits(URLString, "CFURLCreateWithString");
  if (baseURL != nullptr) LiveURL(baseURL, "CFURLCreateWithString");
  if (Fails("CFURLCreateWithString") || !IsURLText(units)) return nullptr;
  std::string text = Utf8FromUnits(units);
  // An absolute reference does not need its base, and CoreFoundation does not keep it.
  return __CFURL::Make(text, Split(text).hasScheme ? nullptr : baseURL);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory) {
  using namespace kvtplatform;
  const std::u16string path(StringUnits(filePath, "CFURLCreateWithFileSystemPath"));
  if (pathStyle != kCFURLPOSIXPathStyle && pathStyle != kCFURLWindowsPathStyle)
    Fatal("CFURLCreateWithFileSystemPath", "only POSIX and Windows paths are served");
  if (Fails("CFURLCreateWithFileSystemPath") || path.empty()) return nullptr;
  std::string relative;
  if (pathStyle == kCFURLWindowsPathStyle) {
    const std::u16string slashed = WithoutLongPathPrefix(WithSlashes(path));
    if (IsWindowsAbsolute(slashed))
      return __CFURL::Make(WindowsFileURL(slashed, isDirectory), nullptr);
    relative = WindowsPathText(slashed, isDirectory);
  } else {
    if (path[0] == u'/') return __CFURL::Make("file://" + PathText(path, isDirectory), nullptr);
    relative = PathText(path, isDirectory);
  }
  // A relative path is relative to the working directory, which becomes the URL's base.
  const std::u16string cwd = WorkingDirectory();
  const std::u16string slashedCwd = WithSlashes(cwd);
  const std::string baseText = IsWindowsAbsolute(slashedCwd) ? WindowsFileURL(slashedCwd, true)
                                                             : "file://" + PathText(cwd, true);
  CFURLRef base = __CFURL::Make(baseText, nullptr);
  CFURLRef url = __CFURL::Make(relative, base);
  CFRelease(base);
  return url;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  kvtplatform::LiveURL(relativeURL, "CFURLCopyAbsoluteURL");
  // Only this exported call asks Fails; the platform's own callers use AbsoluteURL directly and
  // rely on it never being null.
  if (kvtplatform::Fails("CFURLCopyAbsoluteURL")) return nullptr;
  return kvtplatform::AbsoluteURL(relativeURL);
}

CFStringRef CFURLGetString(CFURLRef anURL) {
  return kvtplatform::LiveURL(anURL, "CFURLGetString")->String();
}

CFURLRef CFURLGetBaseURL(CFURLRef anURL) {
  return kvtplatform::LiveURL(anURL, "CFURLGetBaseURL")->Base();
}

}  // extern "C"
