// What the platform's tests share: a holder that gives a CF reference back, text of strings and
// URLs, and a folder of their own for files.
#ifndef KVT_TESTS_PLATFORM_SUPPORT_H
#define KVT_TESTS_PLATFORM_SUPPORT_H

#include <CoreServices/CoreServices.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct inotify_event;

namespace kvttest {

// Owns one reference and gives it back when it goes.
template <typename T>
class CF {
 public:
  CF() = default;
  explicit CF(T adopted) : ref_(adopted) {}
  CF(const CF&) = delete;
  CF& operator=(const CF&) = delete;
  ~CF() { reset(); }
  T get() const { return ref_; }
  T* out() {
    reset();
    return &ref_;
  }
  void reset(T ref = nullptr) {
    if (ref_ != nullptr) CFRelease(ref_);
    ref_ = ref;
  }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  T ref_ = nullptr;
};

// A string for any text; constant strings live for the process and are not counted live.
CFStringRef Str(const std::string& utf8);
// The text of a string or a URL: ASCII as it is, every other UTF-16 unit as "\\u{XXXX}".
std::string Text(CFStringRef string);
std::string Text(CFURLRef url);

// The display names of a list's entries, in its order.
std::vector<std::string> Names(LSSharedFileListRef list);

// An entry as a program sees it: the URL it resolves to, its identifier and its hidden flag.
struct Shown {
  std::string url;
  UInt32 id = 0;
  bool hidden = false;
  bool operator==(const Shown& other) const {
    return url == other.url && id == other.id && hidden == other.hidden;
  }
};
std::ostream& operator<<(std::ostream& out, const Shown& shown);
// A list's entries as a program sees them, in its order.
std::vector<Shown> Show(LSSharedFileListRef list);
// The UTF-16 units of a text.
std::u16string Units(const std::string& utf8);

// An environment variable the test home sets (HOME and the XDG folders).
std::string Env(const char* name);

// Sets an environment variable for one test, or unsets it (null), and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  static void Set(const char* name, const char* value);
  const char* name_;
  bool had_ = false;
  std::string was_;
};

// A whole file's bytes (none when it cannot be read).
std::string ReadFile(const std::string& path);

// Writes a store as the desktop's programs do: a new file renamed over the old one, its folders
// made first.
void WriteAsAnotherProgram(const std::string& path, const std::string& contents);

// Inserts a URL at the end of a list, with a name or none; the item with one reference, or null.
LSSharedFileListItemRef InsertURL(LSSharedFileListRef list, const std::string& url,
                                  CFStringRef name = nullptr);

// Runs a command line through the shell: its standard output and error, and whether it exited
// with 0. ShellQuoted gives a text the shell reads back as that one word.
std::string Command(const std::string& command, bool* succeeded);
std::string ShellQuoted(const std::string& text);

// A new folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  // The folder's canonical path (links resolved), and a path inside it.
  const std::string& path() const { return path_; }
  std::string At(const std::string& name) const { return path_ + "/" + name; }
  // Makes an empty file or a folder inside it; answers its path.
  std::string File(const std::string& name) const;
  std::string Folder(const std::string& name) const;

 private:
  std::string path_;
};

// Calls `each` with every inotify event queued on the descriptor (a non-blocking one) so far.
void ForEachQueuedEvent(int fd, const std::function<void(const inotify_event&)>& each);

// How often a folder was listed since the last look: a listing reads the folder, where a flush
// of it only opens it.
class FolderListings {
 public:
  explicit FolderListings(const std::string& dir);
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;
  ~FolderListings();
  int SinceLastLook();

 private:
  int fd_;
};

}  // namespace kvttest

#endif
