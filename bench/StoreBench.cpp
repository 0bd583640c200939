// The Linux stores, each against the same work done with GLib on the same file in the same run:
// a program opening the list and taking a snapshot, inserting an entry, and removing one.
//
//   recently-used.xbel   GBookmarkFile: load, list the entries; load, add, save; load, remove, save
//   GTK bookmarks        the file read and split into lines, as GTK reads it; read and written
//                        whole with g_file_set_contents for a change
//   autostart folder     every desktop entry of the folder read with GKeyFile; a new entry written
//                        with GKeyFile, then deleted
//
// A snapshot's floor also makes what the program receives, as the plug-in's snapshot must: an
// array of one item object per entry read.
#include <CoreServices/CoreServices.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"
#include "host/Objects.h"

namespace kvtbench {
namespace {

constexpr int64_t kGTKBookmarks = 2;
constexpr int64_t kRecentDocuments = 4;
constexpr int64_t kSessionLoginItems = 6;

using Snapshot = REALobjectStruct* (*)(REALobjectStruct*);
using InsertURL = REALobjectStruct* (*)(REALobjectStruct*, REALobjectStruct*, REALstringStruct*,
                                        REALobjectStruct*, REALstringStruct*);
using Remove = void (*)(REALobjectStruct*, REALobjectStruct*);

struct Calls {
  Snapshot snapshot;
  InsertURL insertURL;
  Remove remove;
  REALobjectStruct* last;
};

const Calls& TheCalls() {
  static const Calls calls = [] {
    using Last = REALobjectStruct* (*)();
    return Calls{reinterpret_cast<Snapshot>(Method(kListClass, "Snapshot as")),
                 reinterpret_cast<InsertURL>(Method(kListClass, "InsertURL(")),
                 reinterpret_cast<Remove>(Method(kListClass, "Remove(")),
                 reinterpret_cast<Last>(SharedMethod(kListClass, "kLSSharedFileListItemLast"))()};
  }();
  return calls;
}

// New LSSharedFileListKVT(type), its Snapshot, and the list object dropped: the array stays.
REALobjectStruct* OpenAndSnapshot(int64_t type) {
  REALobjectStruct* list = OpenList(type);
  REALobjectStruct* array = TheCalls().snapshot(list);
  kvthost::ReleaseObject(list);
  return array;
}

[[noreturn]] void Stop(const std::string& what) {
  kvtbench::StopRun("kvt_bench", what);
}

// --- recently-used.xbel ---------------------------------------------------------------------

const char kNewDocument[] = "https://example.com/reports/2026/annual.pdf";

GBookmarkFile* LoadedBookmarks() {
  GBookmarkFile* file = g_bookmark_file_new();
  if (!g_bookmark_file_load_from_file(file, RecentDocumentsFile().c_str(), nullptr))
    Stop("GLib cannot read " + RecentDocumentsFile());
  return file;
}

REALobjectStruct* GLibRecentSnapshot() {
  GBookmarkFile* file = LoadedBookmarks();
  gsize count = 0;
  char** uris = g_bookmark_file_get_uris(file, &count);
  g_strfreev(uris);
  g_bookmark_file_free(file);
  return ArrayOfItems(static_cast<int64_t>(count));
}

int64_t GLibRecentInsert() {
  GBookmarkFile* file = LoadedBookmarks();
  g_bookmark_file_set_title(file, kNewDocument, "Annual report");
  g_bookmark_file_set_mime_type(file, kNewDocument, "application/pdf");
  g_bookmark_file_add_application(file, kNewDocument, "kvt_bench", "kvt_bench %u");
  const bool saved = g_bookmark_file_to_file(file, RecentDocumentsFile().c_str(), nullptr);
  g_bookmark_file_free(file);
  return saved ? 1 : 0;
}

int64_t GLibRecentRemove() {
  GBookmarkFile* file = LoadedBookmarks();
  const bool removed = g_bookmark_file_remove_item(file, kNewDocument, nullptr) &&
                       g_bookmark_file_to_file(file, RecentDocumentsFile().c_str(), nullptr);
  g_bookmark_file_free(file);
  return removed ? 1 : 0;
}

// --- GTK bookmarks --------------------------------------------------------------------------

std::string BookmarksFile() {
  return TemporaryHome() + "/.config/gtk-3.0/bookmarks";
}

void WriteBookmarks(int64_t n) {
  g_mkdir_with_parents((TemporaryHome() + "/.config/gtk-3.0").c_str(), 0700);
  std::string contents;
  for (int64_t i = 0; i < n; ++i)
    contents += "file:///srv/projects/project-" + std::to_string(i) + " Project " +
                std::to_string(i) + "\n";
  if (!g_file_set_contents(BookmarksFile().c_str(), contents.data(),
                           static_cast<gssize>(contents.size()), nullptr))
    Stop("cannot write " + BookmarksFile());
}

// The lines of the file, each split into its URI and its label, as GTK reads them.
struct Lines {
  char* contents = nullptr;
  char** lines = nullptr;
  int64_t entries = 0;
  ~Lines() {
    g_strfreev(lines);
    g_free(contents);
  }
};

void ReadBookmarks(Lines* read) {
  if (!g_file_get_contents(BookmarksFile().c_str(), &read->contents, nullptr, nullptr))
    Stop("GLib cannot read " + BookmarksFile());
  read->lines = g_strsplit(read->contents, "\n", -1);
  for (char** line = read->lines; *line != nullptr; ++line) {
    if (**line == '\0') continue;
    char** parts = g_strsplit(*line, " ", 2);
    if (parts[0] != nullptr && g_uri_is_valid(parts[0], G_URI_FLAGS_NONE, nullptr)) ++read->entries;
    g_strfreev(parts);
  }
}

void WriteLines(char** lines, const char* skip, const char* add) {
  std::string contents;
  for (char** line = lines; *line != nullptr; ++line) {
    if (**line == '\0' || (skip != nullptr && std::string(*line).rfind(skip, 0) == 0)) continue;
    contents += *line;
    contents += '\n';
  }
  if (add != nullptr) contents += std::string(add) + "\n";
  g_file_set_contents(BookmarksFile().c_str(), contents.data(),
                      static_cast<gssize>(contents.size()), nullptr);
}

const char kNewFolder[] = "file:///srv/projects/annual-report";

REALobjectStruct* GLibBookmarksSnapshot() {
  Lines read;
  ReadBookmarks(&read);
  return ArrayOfItems(read.entries);
}

int64_t GLibBookmarksInsert() {
  Lines read;
  ReadBookmarks(&read);
  WriteLines(read.lines, nullptr, (std::string(kNewFolder) + " Annual report").c_str());
  return 1;
}

int64_t GLibBookmarksRemove() {
  Lines read;
  ReadBookmarks(&read);
  WriteLines(read.lines, kNewFolder, nullptr);
  return 1;
}

// --- The autostart folder -------------------------------------------------------------------

std::string AutostartFolder() {
  return TemporaryHome() + "/.config/autostart";
}

constexpr int64_t kMostAutostartEntries = 1000;

// The folder holds helper-0 to helper-(n-1) and no other helper.
void WriteAutostart(int64_t n) {
  g_mkdir_with_parents(AutostartFolder().c_str(), 0700);
  for (int64_t i = n; i < kMostAutostartEntries; ++i)
    g_unlink((AutostartFolder() + "/helper-" + std::to_string(i) + ".desktop").c_str());
  for (int64_t i = 0; i < n; ++i) {
    // Every entry starts a program that exists, so that no entry is a file the store looks for.
    const std::string contents = "[Desktop Entry]\nType=Application\nName=Helper " +
                                 std::to_string(i) +
                                 "\nExec=/usr/bin/true --instance=" + std::to_string(i) + "\n";
    const std::string path = AutostartFolder() + "/helper-" + std::to_string(i) + ".desktop";
    if (!g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                             nullptr))
      Stop("cannot write " + path);
  }
}

REALobjectStruct* GLibAutostartSnapshot() {
  GDir* folder = g_dir_open(AutostartFolder().c_str(), 0, nullptr);
  if (folder == nullptr) Stop("GLib cannot open " + AutostartFolder());
  int64_t entries = 0;
  while (const char* name = g_dir_read_name(folder)) {
    if (!g_str_has_suffix(name, ".desktop")) continue;
    char* path = g_build_filename(AutostartFolder().c_str(), name, nullptr);
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, path, G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
      char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
      char* label = g_key_file_get_locale_string(file, "Desktop Entry", "Name", nullptr, nullptr);
      if (exec != nullptr) ++entries;
      g_free(exec);
      g_free(label);
    }
    g_key_file_free(file);
    g_free(path);
  }
  g_dir_close(folder);
  return ArrayOfItems(entries);
}

const char kNewProgram[] = "file:///usr/bin/true";

std::string NewAutostartEntry() {
  return AutostartFolder() + "/true.desktop";
}

int64_t GLibAutostartInsert() {
  GKeyFile* file = g_key_file_new();
  g_key_file_set_string(file, "Desktop Entry", "Type", "Application");
  g_key_file_set_string(file, "Desktop Entry", "Name", "true");
  g_key_file_set_string(file, "Desktop Entry", "Exec", "/usr/bin/true");
  const bool saved = g_key_file_save_to_file(file, NewAutostartEntry().c_str(), nullptr);
  g_key_file_free(file);
  return saved ? 1 : 0;
}

int64_t GLibAutostartRemove() {
  return g_unlink(NewAutostartEntry().c_str()) == 0 ? 1 : 0;
}

// --- The pairs ------------------------------------------------------------------------------

// The entries each store was last written with.
std::map<std::string, int64_t>& Written() {
  static std::map<std::string, int64_t> written;
  return written;
}

// What GLib does for each pair of a store.
struct GLibSide {
  REALobjectStruct* (*snapshot)();
  int64_t (*insert)();
  int64_t (*remove)();
};

// The list a program holds while it inserts and removes, and the entry it inserted last.
struct Session {
  REALobjectStruct* list = nullptr;
  REALstringStruct* name = nullptr;
  REALstringStruct* url = nullptr;
  REALobjectStruct* item = nullptr;

  int64_t Insert() {
    item = TheCalls().insertURL(list, TheCalls().last, name, nullptr, url);
    return item != nullptr ? 1 : 0;
  }
  int64_t Remove() {
    TheCalls().remove(list, item);
    return 1;
  }
  void Drop() {
    if (item != nullptr) kvthost::ReleaseObject(item);
    item = nullptr;
  }
};

void AddStorePairs(const std::string& store, int64_t type, int64_t entries, void (*write)(int64_t),
                   GLibSide glib, const char* newURL) {
  PairOptions options;
  options.section = kStores;
  options.goal = Goal::Store;
  // Every call reads the store from disk, every change writes and flushes it: a few rounds.
  options.batch = entries > 1000 ? 1 : 4;
  options.rounds = 2;
  options.repetitions = 3;
  options.countedCalls = 0;  // the plug-in's own allocations are measured by the pairs above
  options.before = [store, entries, write] {
    if (write == nullptr) return FillRecentDocuments(entries);
    if (Written()[store] == entries) return;
    write(entries);
    Written()[store] = entries;
  };
  // The service reads every list it has read again whenever any store's folder changes, so a
  // store left full would slow every pair after it: it is emptied once its pair has run.
  options.after = [store, write] {
    if (write == nullptr) return;
    write(0);
    Written()[store] = 0;
  };
  const std::string size = store + ", " + std::to_string(entries) + " entries";
  AddPair(
      size + ": open and snapshot", [type] { return OpenAndSnapshot(type); }, glib.snapshot,
      options);

  // Each insertion is undone, and each removal prepared, outside the timing, so the list keeps
  // its size.
  auto session = std::make_shared<Session>();
  PairOptions change = options;
  change.batch = 1;
  change.before = [options, session, type, newURL] {
    options.before();
    if (session->list == nullptr) {
      session->list = OpenList(type);
      session->name = HostText("Annual report");
      session->url = HostText(newURL);
    }
  };
  AddStepPair(size + ": InsertURL",
              Step{nullptr, [session] { return session->Insert(); },
                   [session] {
                     session->Remove();
                     session->Drop();
                   }},
              Step{nullptr, glib.insert, [glib] { glib.remove(); }}, change);
  AddStepPair(size + ": Remove",
              Step{[session] { session->Insert(); }, [session] { return session->Remove(); },
                   [session] { session->Drop(); }},
              Step{[glib] { glib.insert(); }, glib.remove, nullptr}, change);
}

}  // namespace

void AddRecentDocumentsStorePairs(int64_t entries) {
  AddStorePairs("recently-used.xbel", kRecentDocuments, entries, nullptr,
                {&GLibRecentSnapshot, &GLibRecentInsert, &GLibRecentRemove}, kNewDocument);
}

void AddOtherStorePairs() {
  for (int64_t entries : {int64_t{10}, int64_t{1000}})
    AddStorePairs("GTK bookmarks", kGTKBookmarks, entries, &WriteBookmarks,
                  {&GLibBookmarksSnapshot, &GLibBookmarksInsert, &GLibBookmarksRemove}, kNewFolder);
  AddStorePairs("autostart folder", kSessionLoginItems, 1000, &WriteAutostart,
                {&GLibAutostartSnapshot, &GLibAutostartInsert, &GLibAutostartRemove}, kNewProgram);
}

}  // namespace kvtbench
