// A desktop bookmark file (XBEL with the freedesktop "bookmark" and "mime" metadata), read and
// written through GLib's GBookmarkFile, as GTK's recent-files manager keeps recently-used.xbel
// and its server list. A rewrite keeps everything GBookmarkFile reads of each entry (title,
// description, MIME type, private flag, icon, groups, applications with their counts and times,
// the added, modified and visited times) and the file's own title and description; the order of
// the entries is their order in the file.
#include <gio/gio.h>
#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GLibHolders.h"
#include "StoreFiles.h"
#include "Stores.h"

namespace kvtplatform {
namespace {

struct BookmarkFileDeleter {
  void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
using BookmarkFile = std::unique_ptr<GBookmarkFile, BookmarkFileDeleter>;
using SharedBookmarkFile = std::shared_ptr<GBookmarkFile>;

SharedBookmarkFile Share(BookmarkFile file) {
  return SharedBookmarkFile(file.release(), BookmarkFileDeleter());
}

std::string TextOr(char* owned, const std::string& fallback = "") {
  GText held(owned);
  return held ? std::string(held.get()) : fallback;
}

// What GTK records of the program that used an entry: its name and the command that opens it.
std::string ApplicationName() {
  const char* name = g_get_application_name();
  return name != nullptr ? name : program_invocation_short_name;
}

std::string ApplicationExec() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string program = length > 0 ? std::string(path, static_cast<size_t>(length))
                                   : std::string(program_invocation_name);
  return QuoteExecArgument(program) + " %u";
}

std::string MimeTypeOf(const std::string& url, const std::string& fallback) {
  GText path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
  std::string name;
  if (path) {
    struct stat info;
    if (stat(path.get(), &info) == 0 && S_ISDIR(info.st_mode)) return "inode/directory";
    name = path.get();
  } else {
    return fallback;
  }
  gboolean uncertain = FALSE;
  GText type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  if (!type || uncertain) return fallback;
  std::string mime = TextOr(g_content_type_get_mime_type(type.get()));
  return mime.empty() ? fallback : mime;
}

bool Blank(const std::string& contents) {
  return contents.find_first_not_of(" \t\r\n") == std::string::npos;
}

void CopyTime(GDateTime* (*get)(GBookmarkFile*, const char*, GError**),
              void (*set)(GBookmarkFile*, const char*, GDateTime*), GBookmarkFile* from,
              GBookmarkFile* to, const char* uri) {
  GDateTime* stamp = get(from, uri, nullptr);
  if (stamp != nullptr) set(to, uri, stamp);
}

// Everything GBookmarkFile keeps of the entry; the times last, since setting anything else marks
// the entry modified.
void CopyItem(GBookmarkFile* from, GBookmarkFile* to, const char* uri) {
  GText title(g_bookmark_file_get_title(from, uri, nullptr));
  g_bookmark_file_set_title(to, uri, title.get());
  GText description(g_bookmark_file_get_description(from, uri, nullptr));
  if (description) g_bookmark_file_set_description(to, uri, description.get());
  GText mime(g_bookmark_file_get_mime_type(from, uri, nullptr));
  if (mime) g_bookmark_file_set_mime_type(to, uri, mime.get());
  if (g_bookmark_file_get_is_private(from, uri, nullptr))
    g_bookmark_file_set_is_private(to, uri, TRUE);
  char* href = nullptr;
  char* iconMime = nullptr;
  if (g_bookmark_file_get_icon(from, uri, &href, &iconMime, nullptr))
    g_bookmark_file_set_icon(to, uri, href, iconMime);
  g_free(href);
  g_free(iconMime);
  gsize count = 0;
  char** groups = g_bookmark_file_get_groups(from, uri, &count, nullptr);
  if (groups != nullptr && count > 0)
    g_bookmark_file_set_groups(to, uri, const_cast<const char**>(groups), count);
  g_strfreev(groups);
  char** apps = g_bookmark_file_get_applications(from, uri, &count, nullptr);
  for (gsize i = 0; apps != nullptr && i < count; ++i) {
    char* exec = nullptr;
    unsigned int uses = 0;
    GDateTime* stamp = nullptr;
    // A count of 0 (or one GLib could not read) would remove the application, and GLib writes no
    // entry without one: the entry would be lost. It counts as one use.
    if (g_bookmark_file_get_application_info(from, uri, apps[i], &exec, &uses, &stamp, nullptr))
      g_bookmark_file_set_application_info(to, uri, apps[i], exec,
                                           static_cast<int>(std::max(uses, 1u)), stamp, nullptr);
    g_free(exec);
  }
  g_strfreev(apps);
  CopyTime(g_bookmark_file_get_added_date_time, g_bookmark_file_set_added_date_time, from, to, uri);
  CopyTime(g_bookmark_file_get_modified_date_time, g_bookmark_file_set_modified_date_time, from, to,
           uri);
  CopyTime(g_bookmark_file_get_visited_date_time, g_bookmark_file_set_visited_date_time, from, to,
           uri);
}

bool HasApplication(GBookmarkFile* file, const char* uri) {
  gsize count = 0;
  char** apps = g_bookmark_file_get_applications(file, uri, &count, nullptr);
  g_strfreev(apps);
  return count > 0;
}

void SetTimesNow(GBookmarkFile* file, const char* uri, bool added) {
  GDateTime* now = g_date_time_new_now_utc();
  if (added) g_bookmark_file_set_added_date_time(file, uri, now);
  g_bookmark_file_set_modified_date_time(file, uri, now);
  g_bookmark_file_set_visited_date_time(file, uri, now);
  g_date_time_unref(now);
}

// What a person would call the URL: its last path component with escapes decoded, else its host,
// else the whole URL.
std::string NameOfURL(const std::string& url) {
  std::string rest = url;
  size_t scheme = rest.find("://");
  std::string host;
  if (scheme != std::string::npos) {
    rest = rest.substr(scheme + 3);
    size_t slash = rest.find('/');
    host = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  size_t cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest.resize(cut);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string last = rest.substr(rest.rfind('/') + 1);
  if (!last.empty()) {
    GText decoded(g_uri_unescape_string(last.c_str(), nullptr));
    if (decoded) return decoded.get();
    return last;
  }
  size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  return host.empty() ? url : host;
}

class XbelStore : public Store {
 public:
  XbelStore(std::string path, std::string lockName, std::string fallbackMime)
      : path_(std::move(path)),
        lockName_(std::move(lockName)),
        fallback_(std::move(fallbackMime)) {}

  std::string Path() const override { return path_; }
  std::string WatchFolder() const override { return FolderOf(path_); }
  std::string Signature() const override {
    std::string signature;
    return AddFileSignature(path_, false, &signature) ? signature : "";
  }
  std::string LockName() const override { return lockName_; }

  bool Read(std::vector<StoredEntry>* entries, std::string* why) const override {
    std::string contents;
    if (ReadWholeFile(path_, &contents, why) == ReadResult::kFailed) return false;
    if (KeptFile(contents, entries)) return true;
    BookmarkFile file;
    if (!Parse(contents, &file, why)) return false;
    *entries = EntriesOf(file.get());
    KeepFile(std::move(contents), Share(std::move(file)), *entries);
    return true;
  }

 protected:
  OSStatus ApplyLocked(const Change& change) override {
    std::string why;
    std::string contents;
    SharedBookmarkFile old;
    FileState readFrom;
    if (ReadWholeFile(path_, &contents, &why, &readFrom) != ReadResult::kFailed) {
      old = KeptFile(contents, nullptr);
      BookmarkFile parsed;
      if (!old && Parse(contents, &parsed, &why)) old = Share(std::move(parsed));
    }
    if (!old) {
      LogOnce(path_ + ": " + why);
      return kStoreFailed;
    }
    std::vector<StoredEntry> entries = EntriesOf(old.get());
    const std::vector<StoredEntry> before = entries;
    OSStatus status = change(&entries);
    if (status != noErr) return status;
    bool used = std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.used; });
    if (entries == before && !used) return noErr;  // nothing to write

    BookmarkFile next(g_bookmark_file_new());
    GText title(g_bookmark_file_get_title(old.get(), nullptr, nullptr));
    if (title) g_bookmark_file_set_title(next.get(), nullptr, title.get());
    GText description(g_bookmark_file_get_description(old.get(), nullptr, nullptr));
    if (description) g_bookmark_file_set_description(next.get(), nullptr, description.get());
    const std::string app = ApplicationName();
    const std::string exec = ApplicationExec();
    for (const StoredEntry& entry : entries) {
      const char* uri = entry.url.c_str();
      if (g_bookmark_file_has_item(next.get(), uri)) continue;
      bool existed = !entry.key.empty() && g_bookmark_file_has_item(old.get(), entry.key.c_str());
      if (existed) {
        CopyItem(old.get(), next.get(), entry.key.c_str());
        // GLib writes no entry without an application: one read without any keeps its place
        // with this program's, as a new entry gets.
        if (!HasApplication(next.get(), uri))
          g_bookmark_file_add_application(next.get(), uri, app.c_str(), exec.c_str());
        std::string was = TextOr(g_bookmark_file_get_title(old.get(), uri, nullptr));
        if (entry.hasName && entry.name != was) {
          g_bookmark_file_set_title(next.get(), uri, entry.name.c_str());
          SetTimesNow(next.get(), uri, false);
        }
        continue;
      }
      // A new entry carries what GTK needs to show it.
      std::string name = entry.hasName ? entry.name : NameOfURL(entry.url);
      g_bookmark_file_set_title(next.get(), uri, name.c_str());
      g_bookmark_file_set_mime_type(next.get(), uri, MimeTypeOf(entry.url, fallback_).c_str());
      g_bookmark_file_add_application(next.get(), uri, app.c_str(), exec.c_str());
      SetTimesNow(next.get(), uri, true);
    }
    // An entry used again records the use, as GTK does when a file is opened again.
    for (const StoredEntry& entry : entries) {
      if (!entry.used || entry.key.empty()) continue;
      g_bookmark_file_add_application(next.get(), entry.url.c_str(), app.c_str(), exec.c_str());
      SetTimesNow(next.get(), entry.url.c_str(), false);
    }

    gsize length = 0;
    GError* error = nullptr;
    GText data(g_bookmark_file_to_data(next.get(), &length, &error));
    if (!data) {
      LogOnce(path_ + ": " + (error != nullptr ? error->message : "cannot write it"));
      g_clear_error(&error);
      return kStoreFailed;
    }
    std::string written(data.get(), length);
    OSStatus wrote = WriteStoreFile(path_, written, 0600, readFrom);
    if (wrote != noErr) return wrote;
    // The next read finds what was written: the entries GLib was given to write, which are the
    // entries it reads back from what it wrote; and the next change starts from that same file.
    std::vector<StoredEntry> now = EntriesOf(next.get());
    KeepFile(std::move(written), Share(std::move(next)), std::move(now));
    return noErr;
  }

 private:
  // The bookmarks of a file's bytes (none: no bookmarks).
  static bool Parse(const std::string& contents, BookmarkFile* file, std::string* why) {
    file->reset(g_bookmark_file_new());
    if (Blank(contents)) return true;
    GError* error = nullptr;
    if (!g_bookmark_file_load_from_data(file->get(), contents.data(), contents.size(), &error)) {
      *why = error != nullptr ? error->message : "not a bookmark file";
      g_clear_error(&error);
      return false;
    }
    return true;
  }

  static std::vector<StoredEntry> EntriesOf(GBookmarkFile* file) {
    std::vector<StoredEntry> entries;
    gsize count = 0;
    char** uris = g_bookmark_file_get_uris(file, &count);
    for (gsize i = 0; i < count; ++i) {
      StoredEntry entry;
      entry.key = uris[i];
      entry.url = uris[i];
      GText title(g_bookmark_file_get_title(file, uris[i], nullptr));
      entry.hasName = title != nullptr;
      if (title) entry.name = title.get();
      entries.push_back(std::move(entry));
    }
    g_strfreev(uris);
    return entries;
  }

  // The parsed file of the bytes last read or written, and its entries, for a read or a change
  // that finds those bytes again: a change only reads the file it starts from, and makes a new one
  // to write. Null (and no entries) when other bytes are kept.
  SharedBookmarkFile KeptFile(const std::string& bytes, std::vector<StoredEntry>* entries) const {
    std::lock_guard<std::mutex> lock(keptMutex_);
    if (!kept_.file || kept_.bytes != bytes) return nullptr;
    if (entries != nullptr) *entries = kept_.entries;
    return kept_.file;
  }
  void KeepFile(std::string bytes, SharedBookmarkFile file,
                std::vector<StoredEntry> entries) const {
    std::lock_guard<std::mutex> lock(keptMutex_);
    kept_ = {std::move(bytes), std::move(file), std::move(entries)};
  }

  struct Kept {
    std::string bytes;
    SharedBookmarkFile file;
    std::vector<StoredEntry> entries;
  };

  std::string path_;
  std::string lockName_;
  std::string fallback_;
  // A reader's memory, not what the store is.
  mutable std::mutex keptMutex_;
  mutable Kept kept_;  // guarded by keptMutex_
};

}  // namespace

std::unique_ptr<Store> MakeXbelStore(const std::string& path, const std::string& lockName,
                                     const std::string& fallbackMime) {
  return std::make_unique<XbelStore>(path, lockName, fallbackMime);
}

}  // namespace kvtplatform
