/*
 * Backs the platform tests with text conversion, scratch files and folders, environment changes,
 * shell commands and inotify counts. Strings made from UTF-8 go into the CF calls, and what a list
 * answers comes back through snapshots as plain text that assertions can compare and print.
 * Environment changes, temporary folders and inotify descriptors are tied to objects, so leaving a
 * test's scope undoes them. The inotify readers empty the queue on each look, so a count covers
 * only what happened since the look before.
 */
#include "tests/platform/Support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kvttest {

// An embedded NUL ends the text, since only the C string is handed on.
CFStringRef Str(const std::string& utf8) {
  return __CFStringMakeConstantString(utf8.c_str());
}

namespace {

std::u16string UnitsOf(CFStringRef string) {
  std::vector<UniChar> units(static_cast<size_t>(CFStringGetLength(string)));
  CFStringGetCharacters(string, CFRange{0, static_cast<CFIndex>(units.size())}, units.data());
  return std::u16string(units.begin(), units.end());
}

}  // namespace

std::u16string Units(const std::string& utf8) {
  return UnitsOf(Str(utf8));
}

std::string Text(CFStringRef string) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t unit : UnitsOf(string)) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      out += "\\u{";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
      out += '}';
    }
  }
  return out;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Only the pointer to the name is kept, so the name must outlive the object; a literal does.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* was = std::getenv(name);
  had_ = was != nullptr;
  // Copied before Set runs, because setenv may invalidate what getenv returned.
  if (had_) was_ = was;
  Set(name, value);
}

ScopedEnv::~ScopedEnv() {
  Set(name_, had_ ? was_.c_str() : nullptr);
}

// The one place a test changes its environment, on the test's own thread: what the library reads
// of it on a thread of its own (the stores' watch) it reads only while a test calls into it.
void ScopedEnv::Set(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);  // NOLINT(concurrency-mt-unsafe)
  else
    unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
}

void WriteAsAnotherProgram(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the rename below
  // publishes complete contents.
  std::ofstream(path + ".new", std::ios::binary) << contents;
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

LSSharedFileListItemRef InsertURL(LSSharedFileListRef list, const std::string& url,
                                  CFStringRef name) {
  CF<CFURLRef> location(CFURLCreateWithString(nullptr, Str(url), nullptr));
  return LSSharedFileListInsertItemURL(list, kLSSharedFileListItemLast, name, nullptr,
                                       location.get(), nullptr, nullptr);
}

std::string Command(const std::string& command, bool* succeeded) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char chunk[4096];
  size_t got = 0;
  while (pipe != nullptr && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  // A status of -1 has its low seven bits set, which WIFEXITED rejects, so a failed popen counts
  // as not succeeded.
  int status = pipe != nullptr ? pclose(pipe) : -1;
  *succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  // A quote closes the quoted word, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Text(CFURLRef url) {
  return Text(CFURLGetString(url));
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvt-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, hence the mutable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  // Taking the error code keeps remove_all from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  std::ofstream(At(name)).put('x');
  return At(name);
}

std::string TempDir::Folder(const std::string& name) const {
  std::filesystem::create_directory(At(name));
  return At(name);
}

std::vector<std::string> Names(LSSharedFileListRef list) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  std::vector<std::string> names;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
    // The array keeps the reference to each item, so the item is not released here; the copied
    // name is.
    auto item = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
    CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item));
    names.push_back(Text(name.get()));
  }
  return names;
}

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << shown.url << " #" << shown.id << (shown.hidden ? " hidden" : "");
}

std::vector<Shown> Show(LSSharedFileListRef list) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  std::vector<Shown> shown;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
    auto item = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
    CF<CFURLRef> url;
    // The status is not checked: an entry that leaves no URL is shown with an empty one.
    LSSharedFileListItemResolve(item, kLSSharedFileListNoUserInteraction, url.out(), nullptr);
    CF<CFTypeRef> hidden(
        LSSharedFileListItemCopyProperty(item, Str("com.apple.LSSharedFileList.ItemIsHidden")));
    shown.push_back({url ? Text(url.get()) : "", LSSharedFileListItemGetID(item),
                     hidden.get() == kCFBooleanTrue});
  }
  return shown;
}

FolderListings::FolderListings(const std::string& dir)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_ACCESS | IN_ONLYDIR), 0) << dir;
}

FolderListings::~FolderListings() {
  close(fd_);
}

void ForEachQueuedEvent(int fd, const std::function<void(const inotify_event&)>& each) {
  // Aligned because the bytes are read in place as event structs.
  alignas(inotify_event) char events[8192];
  ssize_t got = 0;
  // Ends when the queue is empty only because the descriptor is non-blocking; a blocking one would
  // wait here for the next event.
  while ((got = read(fd, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      each(*event);
      // The length covers the name with its padding, so a 16-byte header with len 16 moves on 32
      // bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

int FolderListings::SinceLastLook() {
  int listings = 0;
  ForEachQueuedEvent(fd_, [&](const inotify_event& event) {
    // An event on the watched folder itself carries no name, while reading a file or subfolder in
    // it does. The kernel merges identical unread events in a row, so several listings may count
    // as one.
    if ((event.mask & IN_ISDIR) && event.len == 0) ++listings;
  });
  return listings;
}

}  // namespace kvttest
