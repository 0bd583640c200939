// What the Windows stores share below the stores themselves: text between UTF-8 (what a store
// hands the list service) and UTF-16 (what every Windows call here takes: the narrow calls go
// through the ANSI code page and lose what it cannot spell), file URLs of Windows paths, the
// known folders with the override the tests redirect them by, and the apartment COM needs.
#ifndef KVT_PLATFORM_STORES_WINDOWS_WIN_TEXT_H
#define KVT_PLATFORM_STORES_WINDOWS_WIN_TEXT_H

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

namespace kvtplatform {
namespace win {

// UTF-8 to UTF-16; false for text that is not UTF-8 or holds a NUL, which no Windows name can.
bool Wide(const std::string& utf8, std::wstring* wide);
// The same where the text is known to be good; a text that is not comes out empty.
std::wstring Wide(const std::string& utf8);
// UTF-16 to UTF-8, an unpaired surrogate (which NTFS names may hold) as U+FFFD.
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide);

// The file URL of an absolute path: file:///C:/… for a drive path, file://server/share/… for a
// UNC one, every byte but the unreserved and the path's own punctuation escaped as %XX of its
// UTF-8; empty for a path that is neither.
// The \\?\ form of a path (\\?\C:\…, \\?\UNC\server\share\…) names the same file: it is
// spelled the plain way first.
std::string FileURLOfPath(const std::wstring& path);
// The text with every byte that `kept` does not keep escaped as %XX.
std::string Escaped(const std::string& utf8, bool (*kept)(unsigned char));
// A path without its \\?\ prefix; any other as it is.
std::wstring PlainPath(const std::wstring& path);
// The form of an absolute path that the file calls take as it is: the \\?\ one for a path of
// MAX_PATH characters or more and for one with a name that ends in a dot or a space (which
// Windows drops from a path in the plain form); the path as it is otherwise.
std::wstring ExtendedPath(const std::wstring& path);
// The path a file URL names, for a local one (no host, or "localhost") with a drive letter and
// for one with a host, a UNC path; false for any other URL.
bool PathOfFileURL(const std::string& url, std::wstring* path);
// The UNC path an smb URL names, as Windows gives it (smb://server/share/… is \\server\share\…);
// false for any other URL, and for one with a user, a port, a query or a fragment, which a UNC
// path cannot hold.
bool PathOfSmbURL(const std::string& url, std::wstring* path);
// Whether the URL is a file URL, so that a store holds it as a file.
bool IsFileURL(const std::string& url);

// What Windows says of an error code, in its own words, as UTF-8.
std::string ErrorText(DWORD error);

// Whether this process runs under Wine, which exports wine_get_version from its ntdll.
bool RunningUnderWine();

// The path of a known folder; the environment variable KVT_KNOWN_FOLDER_<name> (a test setting:
// the tests point every folder at a temporary one) wins over the shell's answer. False when the
// shell has no such folder for this user.
bool KnownFolder(const KNOWNFOLDERID& id, const char* name, std::wstring* path);

// Whether a case-insensitive comparison of two names finds them equal, as NTFS compares them.
bool SameName(const std::wstring& a, const std::wstring& b);

// COM on the calling thread for the object's life: an apartment of its own when the thread has
// none, and nothing changed when it has one of either kind, since the shell link object lives in
// both.
class ComScope {
 public:
  ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope();
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  bool mustLeave_ = false;
};

// A COM interface pointer released when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  T** Out() { return &p_; }
  void** OutVoid() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A handle closed when it goes (INVALID_HANDLE_VALUE and null both stand for none).
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      h_ = other.h_;
      other.h_ = nullptr;
    }
    return *this;
  }
  ~Handle() { Close(); }
  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace win
}  // namespace kvtplatform

#endif
