// A desktop bookmark file (XBEL with the freedesktop "bookmark" and "mime" metadata), read and
// written through GLib's GBookmarkFile, as GTK's recent-files manager keeps recently-used.xbel
// and its server list. A change is made in the parsed file itself and alters only the entries it
// is about: every other entry is written back as GLib read it, its applications' commands as they
// stand in the file (GLib's getter fills in their %u and %f, so nothing is copied through it),
// with its title, description, MIME type, private flag, icon, groups and times, and the file's own
// title and description. The order of the entries is their order in the file.
// What GLib itself drops or respells on every save, as GTK's own saves do: the text and attributes
// of other owners' metadata, and any layout of the file's own (it writes its own; a file with an
// element GLib does not know, even in another owner's metadata, it cannot read, and the store
// leaves such a file as it is), an application counted 0 (here it counts as one use instead), a
// time missing in the file (read as the time of reading), old-style "timestamp" attributes (written
// as "modified"). Where GLib's save would lose an entry this store writes it: GLib writes no entry
// without an application (written here, in GLib's layout), and writes a MIME type or icon unescaped
// (escaped here).
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "stores/posix/GLibHolders.h"
#include "stores/posix/KeptFile.h"
#include "stores/posix/StoreTexts.h"

namespace kvtplatform {
namespace {

struct BookmarkFileDeleter {
  void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
using BookmarkFile = std::unique_ptr<GBookmarkFile, BookmarkFileDeleter>;
std::string TextOr(char* owned, const std::string& fallback = "") {
  GText held(owned);
  return held ? std::string(held.get()) : fallback;
}

// What GTK records of the program that used an entry: its name and the command that opens it,
// each as GLib shows a file name where the program's is not UTF-8 (a file that held the bytes as
// they are could not be read again).
std::string ApplicationName() {
  const char* name = g_get_application_name();
  std::string text = DisplayNameOfFileName(name != nullptr ? name : program_invocation_short_name);
  return FitsStoreFile(text) ? text : "kvt-lssharedfilelist";
}

std::string ApplicationExec() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string program = length > 0 ? std::string(path, static_cast<size_t>(length))
                                   : std::string(program_invocation_name);
  return QuoteExecArgument(DisplayNameOfFileName(program)) + " %u";
}

// What GIO answers for a local file's standard::content-type, which is what GTK records of a file
// it adds: a folder, a special file or an empty file by what it is, anything else by its name
// and, when the name leaves it uncertain, its first bytes (GIO reads at most 4096).
GText ContentTypeOfFile(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) {
    // A dangling link is a link; a file that is not there is guessed by its name alone, as the
    // one thing known of it.
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode))
      return GText(g_content_type_from_mime_type("inode/symlink"));
    gboolean uncertain = FALSE;
    GText type(g_content_type_guess(path, nullptr, 0, &uncertain));
    return uncertain ? nullptr : std::move(type);
  }
  const char* special = S_ISDIR(info.st_mode)    ? "inode/directory"
                        : S_ISCHR(info.st_mode)  ? "inode/chardevice"
                        : S_ISBLK(info.st_mode)  ? "inode/blockdevice"
                        : S_ISFIFO(info.st_mode) ? "inode/fifo"
                        : S_ISSOCK(info.st_mode) ? "inode/socket"
                        // Not read: files of /proc and /sys say 0 and are not what they seem.
                        : S_ISREG(info.st_mode) && info.st_size == 0 ? "text/plain"
                                                                     : nullptr;
  if (special != nullptr) return GText(g_content_type_from_mime_type(special));
  gboolean uncertain = FALSE;
  GText type(g_content_type_guess(path, nullptr, 0, &uncertain));
  if (!uncertain) return type;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return type;
  unsigned char head[4096];
  ssize_t got;
  do {
    got = read(fd, head, sizeof head);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0) return type;
  return GText(g_content_type_guess(path, head, static_cast<gsize>(got), nullptr));
}

std::string MimeTypeOf(const std::string& url, const std::string& fallback) {
  GText path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
  if (!path) return fallback;
  GText type = ContentTypeOfFile(path.get());
  if (!type) return fallback;
  std::string mime = TextOr(g_content_type_get_mime_type(type.get()));
  return mime.empty() ? fallback : mime;
}

bool Blank(const std::string& contents) {
  return contents.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string Escaped(const char* text) {
  GText escaped(g_markup_escape_text(text, -1));
  return escaped.get();
}

// A time as GLib writes it.
std::string Stamp(GDateTime* stamp) {
  GText text(g_date_time_format_iso8601(stamp));
  return text ? text.get() : "";
}

// Whether GLib writes the entry: it leaves out one without an application, and an application
// counted 0. Such an application counts as one use, set without a command so that the one read is
// kept as it is (GLib's getter hands the command out with its field codes filled in), and with the
// entry's times as they were.
bool KeepApplications(GBookmarkFile* file, const char* uri) {
  gsize count = 0;
  char** apps = g_bookmark_file_get_applications(file, uri, &count, nullptr);
  bool any = apps != nullptr && count > 0;
  GDateTime* modified = nullptr;
  for (gsize i = 0; any && i < count; ++i) {
    unsigned int uses = 0;
    GDateTime* stamp = nullptr;
    if (!g_bookmark_file_get_application_info(file, uri, apps[i], nullptr, &uses, &stamp,
                                              nullptr) ||
        uses > 0)
      continue;
    if (modified == nullptr) {
      GDateTime* was = g_bookmark_file_get_modified_date_time(file, uri, nullptr);
      if (was != nullptr) modified = g_date_time_add(was, 0);
    }
    // A copy: GLib frees the application's own time before taking the one it is handed.
    GDateTime* same = stamp != nullptr ? g_date_time_add(stamp, 0) : nullptr;
    g_bookmark_file_set_application_info(file, uri, apps[i], "", 1, same, nullptr);
    if (same != nullptr) g_date_time_unref(same);
  }
  if (modified != nullptr) {
    g_bookmark_file_set_modified_date_time(file, uri, modified);
    g_date_time_unref(modified);
  }
  g_strfreev(apps);
  return any;
}

// An entry without an application, which GLib would leave out, written as GLib writes the others
// (less the applications): all it has is read by getters that change nothing.
std::string ElementWithoutApplications(GBookmarkFile* file, const char* uri) {
  std::string out = "  <bookmark href=\"" + Escaped(uri) + "\"";
  const std::pair<const char*, GDateTime* (*)(GBookmarkFile*, const char*, GError**)> times[] = {
      {"added", g_bookmark_file_get_added_date_time},
      {"modified", g_bookmark_file_get_modified_date_time},
      {"visited", g_bookmark_file_get_visited_date_time}};
  for (const auto& time : times) {
    GDateTime* stamp = time.second(file, uri, nullptr);
    if (stamp != nullptr) out += std::string(" ") + time.first + "=\"" + Stamp(stamp) + "\"";
  }
  out += ">\n";
  GText title(g_bookmark_file_get_title(file, uri, nullptr));
  if (title) out += "    <title>" + Escaped(title.get()) + "</title>\n";
  GText description(g_bookmark_file_get_description(file, uri, nullptr));
  if (description) out += "    <desc>" + Escaped(description.get()) + "</desc>\n";
  std::string metadata;
  GText mime(g_bookmark_file_get_mime_type(file, uri, nullptr));
  if (mime) metadata += "        <mime:mime-type type=\"" + Escaped(mime.get()) + "\"/>\n";
  gsize count = 0;
  char** groups = g_bookmark_file_get_groups(file, uri, &count, nullptr);
  if (groups != nullptr && count > 0) {
    metadata += "        <bookmark:groups>\n";
    for (gsize i = 0; i < count; ++i)
      metadata += "          <bookmark:group>" + Escaped(groups[i]) + "</bookmark:group>\n";
    metadata += "        </bookmark:groups>\n";
  }
  g_strfreev(groups);
  char* href = nullptr;
  char* iconMime = nullptr;
  if (g_bookmark_file_get_icon(file, uri, &href, &iconMime, nullptr) && href != nullptr)
    metadata += "       <bookmark:icon href=\"" + Escaped(href) + "\" type=\"" +
                Escaped(iconMime != nullptr ? iconMime : "application/octet-stream") + "\"/>\n";
  g_free(href);
  g_free(iconMime);
  if (g_bookmark_file_get_is_private(file, uri, nullptr))
    metadata += "        <bookmark:private/>\n";
  if (!metadata.empty())
    out += "    <info>\n      <metadata owner=\"http://freedesktop.org\">\n" + metadata +
           "      </metadata>\n    </info>\n";
  return out + "  </bookmark>\n";
}

void SetTimesNow(GBookmarkFile* file, const char* uri, bool added) {
  GDateTime* now = g_date_time_new_now_utc();
  if (added) g_bookmark_file_set_added_date_time(file, uri, now);
  g_bookmark_file_set_modified_date_time(file, uri, now);
  g_bookmark_file_set_visited_date_time(file, uri, now);
  g_date_time_unref(now);
}

// What a person would call the URL: its last path component with escapes decoded (as GLib shows
// a file name that is not UTF-8: such bytes as U+FFFD), else its host, else the whole URL.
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
    if (decoded) return DisplayNameOfFileName(decoded.get());
    return last;
  }
  size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  return host.empty() ? url : host;
}

// GLib writes an entry's MIME type and icon into their attributes as they are, unescaped: an `&`,
// `<` or `"` in one (read from `&amp;`, `&lt;` or `&quot;`) would make a file no one can read. The
// text GLib writes of each such attribute, and what it must be.
std::vector<std::pair<std::string, std::string>> UnescapedAttributes(GBookmarkFile* file,
                                                                     const char* uri) {
  std::vector<std::pair<std::string, std::string>> mends;
  auto unsafe = [](const char* text) { return std::strpbrk(text, "&<\"") != nullptr; };
  GText mime(g_bookmark_file_get_mime_type(file, uri, nullptr));
  if (mime && unsafe(mime.get())) {
    mends.emplace_back("<mime:mime-type type=\"" + std::string(mime.get()) + "\"/>",
                       "<mime:mime-type type=\"" + Escaped(mime.get()) + "\"/>");
  }
  char* href = nullptr;
  char* iconMime = nullptr;
  if (g_bookmark_file_get_icon(file, uri, &href, &iconMime, nullptr) && href != nullptr) {
    const char* type = iconMime != nullptr ? iconMime : "application/octet-stream";
    if (unsafe(href) || unsafe(type)) {
      mends.emplace_back(
          "<bookmark:icon href=\"" + std::string(href) + "\" type=\"" + type + "\"/>",
          "<bookmark:icon href=\"" + Escaped(href) + "\" type=\"" + Escaped(type) + "\"/>");
    }
  }
  g_free(href);
  g_free(iconMime);
  return mends;
}

// A stand-in application for each entry without one while the file is written, so that GLib
// writes an element for it (whose place the store's own element takes) rather than leave it out
// with a warning; taken away again with the entry's time of change as it was.
class StandIns {
 public:
  StandIns(GBookmarkFile* file, const std::unordered_map<std::string, std::string>& uris)
      : file_(file) {
    for (const auto& uri : uris) {
      GDateTime* modified =
          g_bookmark_file_get_modified_date_time(file, uri.first.c_str(), nullptr);
      held_.emplace_back(uri.first, modified != nullptr ? g_date_time_add(modified, 0) : nullptr);
      g_bookmark_file_add_application(file, uri.first.c_str(), kStandIn, kStandIn);
    }
  }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;
  ~StandIns() {
    for (auto& held : held_) {
      g_bookmark_file_remove_application(file_, held.first.c_str(), kStandIn, nullptr);
      if (held.second == nullptr) continue;
      g_bookmark_file_set_modified_date_time(file_, held.first.c_str(), held.second);
      g_date_time_unref(held.second);
    }
  }

 private:
  static constexpr const char* kStandIn = "kvt-lssharedfilelist-stand-in";
  GBookmarkFile* file_;
  std::vector<std::pair<std::string, GDateTime*>> held_;
};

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

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    std::shared_ptr<const Parsed> parsed;
    FileState state;
    std::string why;
    if (kept_.Read(path_, ParseBytes, &parsed, &state, &why) == ReadResult::kFailed)
      return {kStoreFailed, path_ + ": " + why};
    *entries = parsed->entries;
    return noErr;
  }

  bool WrittenEntries(std::vector<StoredEntry>* entries) const override {
    std::shared_ptr<const Parsed> parsed;
    if (!kept_.Kept(&parsed)) return false;
    *entries = parsed->entries;
    return true;
  }

  bool WrittenEntryAt(size_t index, StoredEntry* entry) const override {
    std::shared_ptr<const Parsed> parsed;
    if (!kept_.Kept(&parsed) || index >= parsed->entries.size()) return false;
    *entry = parsed->entries[index];
    return true;
  }

 protected:
  // On a file whose every record is an entry of its own: the one record taken out, added,
  // renamed or used, the order changed, and the file written once; no other record is looked at.
  // Anything else (a record of a file another one names too, an entry given another URL, a new
  // entry for what the file holds already) takes ApplyLocked's path.
  StoreError EditLocked(EntryEdit* edit, const Change& change, bool* made) override {
    *made = false;
    std::string why;
    KeptFile<Parsed>::Taken taken;
    if (kept_.TakeKept(path_, ParseBytes, &taken, &why) == ReadResult::kFailed) return noErr;
    Parsed& parsed = *taken.parsed;
    std::vector<StoredEntry>& entries = parsed.entries;
    GBookmarkFile* file = parsed.file.get();
    const auto notHere = [&] {
      kept_.Keep(std::move(taken));
      return StoreError();
    };
    if (!parsed.single) return notHere();
    constexpr size_t kNone = std::string::npos;
    size_t from = kNone;
    if (!edit->key.empty()) {
      from = FindEntry(entries, edit->key, edit->from);
      if (from == kNone) return notHere();
    }
    const StoredEntry* put = edit->put && !edit->clear ? &edit->entry : nullptr;
    std::string title, mime;
    if (put != nullptr) {
      if (from != kNone && put->url != entries[from].url) return notHere();
      if (from == kNone && (FindEntry(entries, FileKeyOf(put->url), kNone) != kNone ||
                            g_bookmark_file_has_item(file, put->url.c_str())))
        return notHere();
      // Each text this change puts in is checked; what the file held GLib has read already.
      std::vector<const std::string*> texts;
      if (from == kNone) {
        title = put->hasName ? put->name : NameOfURL(put->url);
        mime = MimeTypeOf(put->url, fallback_);
        texts = {&put->url, &title, &mime};
      } else if (put->hasName && put->name != entries[from].name) {
        texts = {&put->name};
      }
      for (const std::string* text : texts) {
        if (FitsStoreFile(*text)) continue;
        *made = true;
        kept_.Keep(std::move(taken));
        return {kStoreCannotHold, path_ + ": " + put->url +
                                      ": its URL, name or MIME type is not UTF-8 or holds a "
                                      "character XML cannot hold"};
      }
    }
    size_t at = 0;
    if (put != nullptr && !(edit->inPlace && from != kNone)) {
      at = PlaceOfEdit(*edit, from, entries.size(), [&](const std::string& key, size_t hint) {
        return FindEntry(entries, key, hint);
      });
      if (at == kNone) return notHere();
    }
    *made = true;
    const OSStatus status = change(nullptr);
    if (status != noErr || (edit->clear && entries.empty())) {  // nothing to write
      kept_.Keep(std::move(taken));
      return status;
    }
    // From here the parsed file is changed: it is kept again only as what was written.
    if (edit->clear) {
      // A file of no bookmarks with the file's own title and description, rather than each record
      // taken out of a list GLib walks for each.
      BookmarkFile emptied(g_bookmark_file_new());
      GText fileTitle(g_bookmark_file_get_title(file, nullptr, nullptr));
      GText fileDescription(g_bookmark_file_get_description(file, nullptr, nullptr));
      if (fileTitle) g_bookmark_file_set_title(emptied.get(), nullptr, fileTitle.get());
      if (fileDescription)
        g_bookmark_file_set_description(emptied.get(), nullptr, fileDescription.get());
      parsed.file.swap(emptied);
      file = parsed.file.get();
      entries.clear();
    } else if (put == nullptr) {
      g_bookmark_file_remove_item(file, entries[from].url.c_str(), nullptr);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from));
    } else if (from != kNone) {
      const std::string uri = entries[from].url;
      if (put->hasName && put->name != entries[from].name) {
        g_bookmark_file_set_title(file, uri.c_str(), put->name.c_str());
        SetTimesNow(file, uri.c_str(), false);
      }
      // An entry used again records the use, as GTK does when a file is opened again.
      if (put->used) {
        g_bookmark_file_add_application(file, uri.c_str(), ApplicationName().c_str(),
                                        ApplicationExec().c_str());
        SetTimesNow(file, uri.c_str(), false);
      }
      StoredEntry now = EntryOf(file, uri.c_str());
      if (edit->inPlace) {
        entries[from] = std::move(now);
        at = from;
      } else {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from));
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(now));
      }
    } else {
      // A new entry carries what GTK needs to show it.
      const char* uri = put->url.c_str();
      g_bookmark_file_set_title(file, uri, title.c_str());
      g_bookmark_file_set_mime_type(file, uri, mime.c_str());
      g_bookmark_file_add_application(file, uri, ApplicationName().c_str(),
                                      ApplicationExec().c_str());
      SetTimesNow(file, uri, true);
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), EntryOf(file, uri));
    }
    std::vector<std::string> order;
    order.reserve(entries.size());
    for (const StoredEntry& entry : entries) order.push_back(entry.url);
    std::string written;
    StoreError wrote = WriteParsed(file, order, taken.state, &written);
    if (wrote.failed()) return wrote;
    if (put != nullptr) {
      edit->placedAt = at;
      edit->writtenEntry = entries[at];
      edit->written = true;
    }
    kept_.Keep({std::move(taken.parsed), std::move(written), WrittenState()});
    return noErr;
  }

  StoreError ApplyLocked(const Change& change) override {
    std::string why;
    KeptFile<Parsed>::Taken taken;
    const ReadResult read = Vouched() ? kept_.TakeKept(path_, ParseBytes, &taken, &why)
                                      : kept_.Take(path_, ParseBytes, &taken, &why);
    if (read == ReadResult::kFailed) return {kStoreFailed, path_ + ": " + why};
    GBookmarkFile* file = taken.parsed->file.get();
    std::vector<StoredEntry> entries = taken.parsed->entries;
    OSStatus status = change(&entries);
    bool used = std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.used; });
    if (status != noErr || (entries == taken.parsed->entries && !used)) {  // nothing to write
      kept_.Keep(std::move(taken));
      return status;
    }

    // From here the parsed file is changed: it is kept again only as what was written.
    std::vector<std::string> order;
    if (!Edit(file, entries, &order, &why)) return {kStoreCannotHold, path_ + ": " + why};
    std::string written;
    StoreError wrote = WriteParsed(file, order, taken.state, &written);
    if (wrote.failed()) return wrote;
    // The next read finds what was written, and the next change starts from its parsed file.
    taken.parsed->entries = EntriesIn(file, order);
    taken.parsed->single = taken.parsed->entries.size() == order.size();
    kept_.Keep({std::move(taken.parsed), std::move(written), WrittenState()});
    return noErr;
  }

 private:
  // Writes the parsed file with its entries in this order (`written`: what was written), read from
  // `readFrom`.
  StoreError WriteParsed(GBookmarkFile* file, const std::vector<std::string>& order,
                         const FileState& readFrom, std::string* written) {
    std::string why;
    if (!Serialize(file, order, written, &why)) return {kStoreFailed, path_ + ": " + why};
    // Whatever made it, a file GLib would refuse whole is never written.
    if (!g_utf8_validate(written->data(), static_cast<gssize>(written->size()), nullptr))
      return {kStoreFailed, path_ +
                                ": the change would write text that is not UTF-8; it is not "
                                "written"};
    return WriteStoreFile(path_, *written, 0600, readFrom);
  }

  // A file's bookmarks, with its entries in the order of the file.
  struct Parsed {
    BookmarkFile file;
    std::vector<StoredEntry> entries;
    bool single = false;  // every record is an entry of its own: no file has two
  };

  // The bookmarks of a file's bytes (none: no bookmarks); null when they cannot be read.
  static std::shared_ptr<Parsed> ParseBytes(const std::string& contents, std::string* why) {
    auto parsed = std::make_shared<Parsed>();
    parsed->file.reset(g_bookmark_file_new());
    parsed->single = true;
    if (Blank(contents)) return parsed;
    GError* error = nullptr;
    if (!g_bookmark_file_load_from_data(parsed->file.get(), contents.data(), contents.size(),
                                        &error)) {
      *why = error != nullptr ? error->message : "not a bookmark file";
      g_clear_error(&error);
      return nullptr;
    }
    parsed->entries = EntriesOf(parsed->file.get());
    parsed->single =
        parsed->entries.size() == static_cast<size_t>(g_bookmark_file_get_size(parsed->file.get()));
    return parsed;
  }

  // The entry of a file's first record: its key is the file however the record spells it (see
  // FileKeyOf), its URL the record's.
  static StoredEntry EntryOf(GBookmarkFile* file, const char* uri) {
    StoredEntry entry;
    entry.key = FileKeyOf(uri);
    entry.url = uri;
    GText title(g_bookmark_file_get_title(file, uri, nullptr));
    entry.hasName = title != nullptr;
    if (title) entry.name = title.get();
    return entry;
  }

  // The URIs of a file just parsed, in the order of the file.
  static std::vector<std::string> UrisOf(GBookmarkFile* file) {
    gsize count = 0;
    char** uris = g_bookmark_file_get_uris(file, &count);
    std::vector<std::string> held(uris, uris + count);
    g_strfreev(uris);
    return held;
  }

  // The entries of a file just parsed, in the order of the file.
  static std::vector<StoredEntry> EntriesOf(GBookmarkFile* file) {
    return EntriesIn(file, UrisOf(file));
  }

  // The entries of the records in this order: one per file, however many records another
  // writer's escapes made of it (KDE's KIO leaves ';', '[' and ']' as they are, GLib escapes
  // them), the first of them standing for it.
  static std::vector<StoredEntry> EntriesIn(GBookmarkFile* file,
                                            const std::vector<std::string>& order) {
    std::vector<StoredEntry> entries;
    entries.reserve(order.size());
    std::unordered_set<std::string> seen;
    for (const std::string& uri : order) {
      StoredEntry entry = EntryOf(file, uri.c_str());
      if (seen.insert(entry.key).second) entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Makes the change in the parsed file itself, so that what it is not about stays as GLib read
  // it: the entries taken away are removed, the new ones added, a renamed or used one changed;
  // no other entry is touched. `order`: the URIs of the entries, in their order. False, with why,
  // when the change would put a text into the file that its readers refuse (see FitsStoreFile):
  // then the file is not written, and the parsed file is no longer what it holds.
  bool Edit(GBookmarkFile* file, const std::vector<StoredEntry>& entries,
            std::vector<std::string>* result, std::string* why) const {
    std::unordered_set<std::string> kept;
    for (const StoredEntry& entry : entries)
      if (!entry.key.empty()) kept.insert(entry.key);
    // Each file's records, the first standing for it; an entry taken away takes them all.
    std::unordered_map<std::string, std::vector<std::string>> records;
    const std::vector<std::string> uris = UrisOf(file);
    std::vector<std::string> keys;
    keys.reserve(uris.size());
    for (const std::string& uri : uris) keys.push_back(FileKeyOf(uri));
    // From the last: GLib holds its entries in a list the other way round, which it walks from its
    // start to remove one, so that removing many, or all, takes one step each rather than a walk.
    for (size_t i = uris.size(); i-- > 0;)
      if (kept.count(keys[i]) == 0) g_bookmark_file_remove_item(file, uris[i].c_str(), nullptr);
    for (size_t i = 0; i < uris.size(); ++i)
      if (kept.count(keys[i]) != 0) records[keys[i]].push_back(uris[i]);

    const std::string app = ApplicationName();
    const std::string exec = ApplicationExec();
    std::vector<std::string>& order = *result;
    order.clear();
    std::unordered_set<std::string> placed;
    // An entry's first record, and after it the file's other records, which stay as they were.
    const auto place = [&](const std::string& key, const std::string& first) {
      order.push_back(first);
      auto others = records.find(key);
      if (others == records.end()) return;
      for (const std::string& uri : others->second)
        if (uri != first && placed.insert(uri).second) order.push_back(uri);
    };
    for (const StoredEntry& entry : entries) {
      std::string uri = entry.url;
      // Each text this change puts in is checked; what the file held GLib has read already.
      const auto unfit = [&](const std::string& text) {
        if (FitsStoreFile(text)) return false;
        *why = entry.url +
               ": its URL, name or MIME type is not UTF-8 or holds a character XML "
               "cannot hold";
        return true;
      };
      auto held = entry.key.empty() ? records.end() : records.find(entry.key);
      if (held != records.end()) {
        // Another URL for an entry moves its first record, with all it has, unless that URL is
        // another's.
        const std::string was = held->second.front();
        if (was != entry.url && unfit(entry.url)) return false;
        if (was != entry.url &&
            (g_bookmark_file_has_item(file, entry.url.c_str()) ||
             !g_bookmark_file_move_item(file, was.c_str(), entry.url.c_str(), nullptr)))
          uri = was;
        if (uri != was) held->second.front() = uri;
        if (!placed.insert(uri).second) continue;
        place(entry.key, uri);
        std::string title = TextOr(g_bookmark_file_get_title(file, uri.c_str(), nullptr));
        if (entry.hasName && entry.name != title) {
          if (unfit(entry.name)) return false;
          g_bookmark_file_set_title(file, uri.c_str(), entry.name.c_str());
          SetTimesNow(file, uri.c_str(), false);
        }
        // An entry used again records the use, as GTK does when a file is opened again.
        if (entry.used) {
          g_bookmark_file_add_application(file, uri.c_str(), app.c_str(), exec.c_str());
          SetTimesNow(file, uri.c_str(), false);
        }
        continue;
      }
      // A new entry for what the file holds already, however spelled, is that entry.
      const std::string key = FileKeyOf(uri);
      if (records.count(key) != 0 || g_bookmark_file_has_item(file, uri.c_str())) continue;
      records[key].push_back(uri);
      placed.insert(uri);
      order.push_back(uri);
      // A new entry carries what GTK needs to show it.
      std::string name = entry.hasName ? entry.name : NameOfURL(entry.url);
      const std::string mime = MimeTypeOf(entry.url, fallback_);
      if (unfit(uri) || unfit(name) || unfit(mime)) return false;
      g_bookmark_file_set_title(file, uri.c_str(), name.c_str());
      g_bookmark_file_set_mime_type(file, uri.c_str(), mime.c_str());
      g_bookmark_file_add_application(file, uri.c_str(), app.c_str(), exec.c_str());
      SetTimesNow(file, uri.c_str(), true);
    }
    return true;
  }

  // The bytes of the file, its entries in `order` (every URI it holds, once). GLib writes the
  // entries in the order it holds them, which is not that of the file once one has moved, and
  // leaves out an entry without an application: its elements, found in what GLib wrote by the
  // start GLib gives each, are put in order here, the element of an entry without an application
  // written here in place of what GLib writes of it with a stand-in application (taken away again
  // at once, so that the parsed file is left as it was); and an attribute GLib writes unescaped is
  // escaped in them.
  static bool Serialize(GBookmarkFile* file, const std::vector<std::string>& order,
                        std::string* out, std::string* why) {
    std::vector<std::string> held;
    std::unordered_map<std::string, std::string> own;
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> mends;
    gsize count = 0;
    char** uris = g_bookmark_file_get_uris(file, &count);
    held.reserve(count);
    for (gsize i = 0; i < count; ++i) {
      held.emplace_back(uris[i]);
      if (!KeepApplications(file, uris[i])) {
        own.emplace(uris[i], ElementWithoutApplications(file, uris[i]));
        continue;
      }
      auto unescaped = UnescapedAttributes(file, uris[i]);
      if (!unescaped.empty()) mends.emplace(uris[i], std::move(unescaped));
    }
    g_strfreev(uris);
    GText data;
    gsize length = 0;
    {
      StandIns standIns(file, own);
      GError* error = nullptr;
      data.reset(g_bookmark_file_to_data(file, &length, &error));
      if (!data) {
        *why = error != nullptr ? error->message : "cannot write it";
        g_clear_error(&error);
        return false;
      }
    }
    if (own.empty() && mends.empty() && held == order) {
      out->assign(data.get(), length);
      return true;
    }
    const std::string text(data.get(), length);
    const std::string end = "</xbel>";
    const std::string close = "\n  </bookmark>\n";
    *why = "cannot put its entries in order in what GLib wrote";
    if (order.size() != held.size() || text.size() < end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
      return false;
    const size_t tail = text.size() - end.size();
    size_t first = tail;
    if (!held.empty()) {
      first = text.find("\n  <bookmark href=\"");
      if (first == std::string::npos) return false;
      ++first;
    }
    std::unordered_map<std::string, std::pair<size_t, size_t>> spans;
    size_t at = first;
    for (const std::string& uri : held) {
      const std::string start = "  <bookmark href=\"" + Escaped(uri.c_str()) + "\"";
      size_t after = text.find(close, at);
      if (text.compare(at, start.size(), start) != 0 || after == std::string::npos) return false;
      after += close.size();
      spans.emplace(uri, std::make_pair(at, after - at));
      at = after;
    }
    if (at != tail) return false;
    out->clear();
    out->reserve(text.size() + own.size() * 512);
    out->append(text, 0, first);
    for (const std::string& uri : order) {
      auto span = spans.find(uri);
      if (span == spans.end()) return false;
      auto written = own.find(uri);
      if (written != own.end()) {
        out->append(written->second);
        continue;
      }
      auto mend = mends.find(uri);
      if (mend == mends.end()) {
        out->append(text, span->second.first, span->second.second);
        continue;
      }
      std::string element = text.substr(span->second.first, span->second.second);
      for (const auto& attribute : mend->second) {
        size_t found = element.find(attribute.first);
        if (found == std::string::npos) return false;
        element.replace(found, attribute.first.size(), attribute.second);
      }
      out->append(element);
    }
    out->append(end);
    why->clear();
    return true;
  }

  std::string path_;
  std::string lockName_;
  std::string fallback_;
  // The file last read or written: a reader's memory, not what the store is.
  KeptFile<Parsed> kept_;
};

}  // namespace

std::unique_ptr<Store> MakeXbelStore(const std::string& path, const std::string& lockName,
                                     const std::string& fallbackMime) {
  return std::make_unique<XbelStore>(path, lockName, fallbackMime);
}

}  // namespace kvtplatform
