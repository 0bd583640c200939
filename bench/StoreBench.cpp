// The Linux stores, each against the same work done with GLib on the same file in the same run:
// a program opening the list and taking a snapshot, a snapshot and the seed of a list it holds and
// that nothing changed, inserting an entry, removing one, moving one, and removing all.
//
//   recently-used.xbel   GBookmarkFile: load, list the entries; load, change, save; the emptied
//                        file saved; and GTK's recent-files manager adding an entry and writing
//   GTK bookmarks        the file read and split into lines, as GTK reads it; read and written
//                        whole with g_file_set_contents for a change
//   autostart folder     every desktop entry of the folder read with GKeyFile; a new entry written
//                        with GKeyFile, then deleted
//
// A snapshot's floor also makes what the program receives, as the plug-in's snapshot must: an
// array of one item object per entry read; but for the snapshot of a list that nothing changed,
// which is measured against GLib's parse of the file alone. GLib's writes change the store under
// the plug-in, which reads it again at its next call, as it must; so after every such write the
// plug-in's list is read once outside the timing, and a change is measured on a list that knows its
// store, as a program that holds a list makes it.
#include <CoreServices/CoreServices.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#ifdef KVT_BENCH_GTK
#include <gtk/gtk.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"
#include "bench/alloc/AllocationCount.h"
#include "standin-host/Calls.h"
#include "standin-host/Objects.h"

namespace kvtbench {
namespace {

constexpr int64_t kGTKBookmarks = 2;
constexpr int64_t kRecentDocuments = 4;
constexpr int64_t kSessionLoginItems = 6;

using Snapshot = REALobjectStruct* (*)(REALobjectStruct*);
using InsertURL = REALobjectStruct* (*)(REALobjectStruct*, REALobjectStruct*, REALstringStruct*,
                                        REALobjectStruct*, REALstringStruct*);
using Remove = void (*)(REALobjectStruct*, REALobjectStruct*);
using Move = void (*)(REALobjectStruct*, REALobjectStruct*, REALobjectStruct*);
using RemoveAll = void (*)(REALobjectStruct*);
using Seed = uint32_t (*)(REALobjectStruct*);

struct Calls {
  Snapshot snapshot;
  InsertURL insertURL;
  Remove remove;
  Move move;
  RemoveAll removeAll;
  Seed seed;
  REALobjectStruct* last;
};

const Calls& TheCalls() {
  static const Calls calls = [] {
    using Last = REALobjectStruct* (*)();
    return Calls{reinterpret_cast<Snapshot>(Method(kListClass, "Snapshot as")),
                 reinterpret_cast<InsertURL>(Method(kListClass, "InsertURL(")),
                 reinterpret_cast<Remove>(Method(kListClass, "Remove(")),
                 reinterpret_cast<Move>(Method(kListClass, "Move(")),
                 reinterpret_cast<RemoveAll>(Method(kListClass, "RemoveAllItems")),
                 reinterpret_cast<Seed>(Method(kListClass, "GetSeedValue as")),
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

// The entries GLib read.
int64_t GLibRecentParse() {
  GBookmarkFile* file = LoadedBookmarks();
  gsize count = 0;
  char** uris = g_bookmark_file_get_uris(file, &count);
  g_strfreev(uris);
  g_bookmark_file_free(file);
  return static_cast<int64_t>(count);
}

REALobjectStruct* GLibRecentSnapshot() {
  return ArrayOfItems(GLibRecentParse());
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

// The first entry moved to the end, with what it holds, as the plug-in's Move to the end keeps it.
int64_t GLibRecentMove() {
  GBookmarkFile* file = LoadedBookmarks();
  gsize count = 0;
  char** uris = g_bookmark_file_get_uris(file, &count);
  bool moved = false;
  if (count > 1) {
    const char* uri = uris[0];
    char* title = g_bookmark_file_get_title(file, uri, nullptr);
    char* mime = g_bookmark_file_get_mime_type(file, uri, nullptr);
    GDateTime* added = g_bookmark_file_get_added_date_time(file, uri, nullptr);
    GDateTime* modified = g_bookmark_file_get_modified_date_time(file, uri, nullptr);
    GDateTime* visited = g_bookmark_file_get_visited_date_time(file, uri, nullptr);
    if (added != nullptr) g_date_time_ref(added);
    if (modified != nullptr) g_date_time_ref(modified);
    if (visited != nullptr) g_date_time_ref(visited);
    gsize apps = 0;
    char** names = g_bookmark_file_get_applications(file, uri, &apps, nullptr);
    struct App {
      char* exec;
      unsigned count;
      GDateTime* stamp;
    };
    std::vector<App> info(apps);
    for (gsize i = 0; i < apps; ++i) {
      info[i] = App{nullptr, 0, nullptr};
      g_bookmark_file_get_application_info(file, uri, names[i], &info[i].exec, &info[i].count,
                                           &info[i].stamp, nullptr);
      if (info[i].stamp != nullptr) g_date_time_ref(info[i].stamp);
    }
    const std::string key = uri;
    g_bookmark_file_remove_item(file, key.c_str(), nullptr);
    if (title != nullptr) g_bookmark_file_set_title(file, key.c_str(), title);
    if (mime != nullptr) g_bookmark_file_set_mime_type(file, key.c_str(), mime);
    for (gsize i = 0; i < apps; ++i) {
      g_bookmark_file_set_application_info(file, key.c_str(), names[i], info[i].exec,
                                           static_cast<int>(info[i].count), info[i].stamp, nullptr);
      g_free(info[i].exec);
      if (info[i].stamp != nullptr) g_date_time_unref(info[i].stamp);
    }
    if (added != nullptr) g_bookmark_file_set_added_date_time(file, key.c_str(), added);
    if (modified != nullptr) g_bookmark_file_set_modified_date_time(file, key.c_str(), modified);
    if (visited != nullptr) g_bookmark_file_set_visited_date_time(file, key.c_str(), visited);
    for (GDateTime* time : {added, modified, visited})
      if (time != nullptr) g_date_time_unref(time);
    g_strfreev(names);
    g_free(mime);
    g_free(title);
    moved = g_bookmark_file_to_file(file, RecentDocumentsFile().c_str(), nullptr);
  }
  g_strfreev(uris);
  g_bookmark_file_free(file);
  return moved ? 1 : 0;
}

int64_t GLibRecentEmpty() {
  GBookmarkFile* file = g_bookmark_file_new();
  const bool saved = g_bookmark_file_to_file(file, RecentDocumentsFile().c_str(), nullptr);
  g_bookmark_file_free(file);
  return saved ? 1 : 0;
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

int64_t GLibBookmarksParse() {
  Lines read;
  ReadBookmarks(&read);
  return read.entries;
}

REALobjectStruct* GLibBookmarksSnapshot() {
  return ArrayOfItems(GLibBookmarksParse());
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

int64_t GLibBookmarksMove() {
  Lines read;
  ReadBookmarks(&read);
  char** first = read.lines;
  while (*first != nullptr && **first == '\0') ++first;
  if (*first == nullptr) return 0;
  const std::string moved = *first;
  WriteLines(first + 1, nullptr, moved.c_str());
  return 1;
}

int64_t GLibBookmarksEmpty() {
  return g_file_set_contents(BookmarksFile().c_str(), "", 0, nullptr) ? 1 : 0;
}

// --- The autostart folder -------------------------------------------------------------------

std::string AutostartFolder() {
  return TemporaryHome() + "/.config/autostart";
}

constexpr int64_t kMostAutostartEntries = 1000;

// The programs the entries start: each entry its own, so that an insertion of another program
// makes a new entry and a removal takes out the one inserted. Files that exist, so that no entry
// is one the store must look for.
std::string ProgramFolder() {
  return TemporaryHome() + "/programs";
}

std::string Program(const std::string& name) {
  std::string path = ProgramFolder() + "/" + name;
  static std::map<std::string, bool> made;
  if (!made[path]) {
    g_mkdir_with_parents(ProgramFolder().c_str(), 0700);
    if (!g_file_set_contents(path.c_str(), "#!/bin/sh\n", -1, nullptr) ||
        g_chmod(path.c_str(), 0700) != 0)
      Stop("cannot write " + path);
    made[path] = true;
  }
  return path;
}

// The folder holds helper-0 to helper-(n-1) and no other helper.
void WriteAutostart(int64_t n) {
  g_mkdir_with_parents(AutostartFolder().c_str(), 0700);
  for (int64_t i = n; i < kMostAutostartEntries; ++i)
    g_unlink((AutostartFolder() + "/helper-" + std::to_string(i) + ".desktop").c_str());
  for (int64_t i = 0; i < n; ++i) {
    const std::string contents = "[Desktop Entry]\nType=Application\nName=Helper " +
                                 std::to_string(i) +
                                 "\nExec=" + Program("helper-" + std::to_string(i)) + "\n";
    const std::string path = AutostartFolder() + "/helper-" + std::to_string(i) + ".desktop";
    if (!g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                             nullptr))
      Stop("cannot write " + path);
  }
}

int64_t GLibAutostartParse() {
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
  return entries;
}

REALobjectStruct* GLibAutostartSnapshot() {
  return ArrayOfItems(GLibAutostartParse());
}

// A program none of the entries starts; the store names its entry after it.
const char kNewProgramName[] = "annual-report";

std::string NewProgramURL() {
  return "file://" + Program(kNewProgramName);
}

std::string NewAutostartEntry() {
  return AutostartFolder() + "/" + kNewProgramName + ".desktop";
}

int64_t GLibAutostartInsert() {
  GKeyFile* file = g_key_file_new();
  g_key_file_set_string(file, "Desktop Entry", "Type", "Application");
  g_key_file_set_string(file, "Desktop Entry", "Name", "Annual report");
  g_key_file_set_string(file, "Desktop Entry", "Exec", Program(kNewProgramName).c_str());
  const bool saved = g_key_file_save_to_file(file, NewAutostartEntry().c_str(), nullptr);
  g_key_file_free(file);
  return saved ? 1 : 0;
}

int64_t GLibAutostartRemove() {
  return g_unlink(NewAutostartEntry().c_str()) == 0 ? 1 : 0;
}

#ifdef KVT_BENCH_GTK
// --- GTK's recent-files manager -------------------------------------------------------------

// What a GTK program does to add a recent document: the manager it holds (read when it was made)
// adds the entry, and writes the file. The manager writes 250 ms after the last change; that wait
// is left out by asking it at once, with the signal its timer emits.
struct RecentManager {
  GtkRecentManager* manager = nullptr;

  void Make() {
    manager = GTK_RECENT_MANAGER(
        g_object_new(GTK_TYPE_RECENT_MANAGER, "filename", RecentDocumentsFile().c_str(), nullptr));
  }
  int64_t AddAndWrite() {
    GtkRecentData data = {};
    data.display_name = const_cast<char*>("Annual report");
    data.mime_type = const_cast<char*>("application/pdf");
    data.app_name = const_cast<char*>("kvt_bench");
    data.app_exec = const_cast<char*>("kvt_bench %u");
    const bool added = gtk_recent_manager_add_full(manager, kNewDocument, &data);
    g_signal_emit_by_name(manager, "changed");
    return added ? 1 : 0;
  }
  void Drop() {
    g_object_unref(manager);
    manager = nullptr;
  }
};

// GTK reads its settings (the age and number of entries it keeps) from the display: without one
// the manager cannot be measured as a program meets it.
bool HaveDisplay() {
  static const bool display = gtk_init_check(nullptr, nullptr);
  return display;
}
#endif

// --- The pairs ------------------------------------------------------------------------------

// The entries each store was last written with.
std::map<std::string, int64_t>& Written() {
  static std::map<std::string, int64_t> written;
  return written;
}

// What GLib does for each pair of a store.
struct GLibSide {
  REALobjectStruct* (*snapshot)();
  int64_t (*parse)();  // the entries read, and nothing made of them
  int64_t (*insert)();
  int64_t (*remove)();
  int64_t (*move)();   // nullptr for a store without an order of its own
  int64_t (*empty)();  // nullptr where RemoveAllItems is not measured
};

// The answer of a call that gives the program nothing: 1 when Lasterror says it succeeded.
int64_t Succeeded(REALobjectStruct* list) {
  return kvthost::Get<int64_t>(list, "Lasterror") == noErr ? 1 : 0;
}

// The list a program holds while it changes it, and the entry it inserted or moves.
struct Session {
  REALobjectStruct* list = nullptr;
  REALstringStruct* name = nullptr;
  REALstringStruct* url = nullptr;
  REALobjectStruct* item = nullptr;

  void Open(int64_t type, const std::string& newURL) {
    if (list != nullptr) return;
    list = OpenList(type);
    name = HostText("Annual report");
    url = HostText(newURL);
  }
  // The list reads what another program wrote, as a program's next call would.
  void CatchUp() const {
    UInt32 seed = 0;
    Service().release(Service().copySnapshot(ListOf(list), &seed));
  }
  int64_t Insert() {
    item = TheCalls().insertURL(list, TheCalls().last, name, nullptr, url);
    return item != nullptr ? 1 : 0;
  }
  int64_t Remove() {
    TheCalls().remove(list, item);
    return Succeeded(list);
  }
  // The list's first entry, to be moved to the end.
  void TakeFirst() {
    const ServiceCalls& service = Service();
    UInt32 seed = 0;
    CFArrayRef entries = service.copySnapshot(ListOf(list), &seed);
    if (service.count(entries) < 2) Stop("no entries to move");
    item = NewItemObject(
        static_cast<LSSharedFileListItemRef>(const_cast<void*>(service.valueAt(entries, 0))));
    service.release(entries);
  }
  int64_t MoveToEnd() {
    TheCalls().move(list, item, TheCalls().last);
    return Succeeded(list);
  }
  int64_t RemoveAll() {
    TheCalls().removeAll(list);
    return Succeeded(list);
  }
  void Drop() {
    if (item != nullptr) kvthost::ReleaseObject(item);
    item = nullptr;
  }
};

struct Store {
  std::string name;
  int64_t type;
  void (*write)(int64_t);  // nullptr for the recent documents, which the fixture fills
  GLibSide glib;
  std::string newURL;
  const char* entries;  // what the sizes count: "entries", "files"
  Scaling scaling;      // how a change may grow with the size
  // A change against GLib's: at 10 entries, and from 1,000 on, where the list already holds what
  // GLib must parse again.
  double smallChangeGoal;
  double changeGoal;
  const char* changeFloor;
  // The snapshot of the unchanged list against the least a snapshot can cost (the service's
  // snapshot and the host's items), rather than against GLib's parse: for a store whose parse
  // costs less than making the host's items.
  bool unchangedAgainstSnapshotFloor;
};

void Fill(const Store& store, int64_t entries) {
  if (store.write == nullptr) return FillRecentDocuments(entries);
  if (Written()[store.name] == entries) return;
  store.write(entries);
  Written()[store.name] = entries;
}

// Writes the store anew, as another program rewrites it.
void Rewrite(const Store& store, int64_t entries) {
  if (store.write == nullptr) return WriteRecentDocuments(entries);
  store.write(entries);
  Written()[store.name] = entries;
}

void AddStorePairs(const Store& store, int64_t entries) {
  PairOptions options;
  options.section = kStores;
  options.entries = entries;
  options.unit = store.entries;
  // Every call reads the store from disk, every change writes and flushes it: a few rounds.
  options.batch = entries > 1000 ? 1 : 4;
  options.rounds = 2;
  options.repetitions = 5;   // at least five, for the spread the table shows
  options.countedCalls = 0;  // the plug-in's own allocations are measured by the pairs above
  options.systemCalls = true;
  auto session = std::make_shared<Session>();
  options.before = [store, entries, session] {
    Fill(store, entries);
    session->Open(store.type, store.newURL);
  };
  // The service reads every list it has read again whenever any store's folder changes, so a
  // store left full would slow every pair after it: it is emptied once its pair has run.
  options.after = [store] {
    if (store.write == nullptr) return;
    store.write(0);
    Written()[store.name] = 0;
  };
  const std::string size = store.name + ", " + std::to_string(entries) + " " + store.entries + ": ";
  auto named = [&](const std::string& operation, Goal goal, Scaling scaling) {
    PairOptions named = options;
    named.operation = store.name + ": " + operation;
    named.goal = std::move(goal);
    named.scaling = scaling;
    return named;
  };

  const GLibSide glib = store.glib;
  const int64_t type = store.type;
  AddPair(
      size + "open and snapshot", [type] { return OpenAndSnapshot(type); }, glib.snapshot,
      named("open and snapshot", Goal::Ratio(1.5, "GLib's read"), Scaling::kPerEntry));
  // A list that nothing changed for a while, as a program that holds one mostly finds it.
  const auto settled = [store, entries, session] {
    Fill(store, entries);
    session->Open(store.type, store.newURL);
    session->CatchUp();
    g_usleep(G_USEC_PER_SEC / 5);
  };
  if (store.unchangedAgainstSnapshotFloor) {
    PairOptions unchanged =
        named("Snapshot of the unchanged list",
              entries == 1000 ? Goal::Ratio(1.1, "the snapshot floor") : Goal::None(),
              Scaling::kPerEntry);
    unchanged.before = settled;
    AddPair(
        size + "Snapshot of the unchanged list",
        [session] { return TheCalls().snapshot(session->list); },
        [session] {
          UInt32 seed = 0;
          return ServiceSnapshot(ListOf(session->list), &seed);
        },
        unchanged);
  } else {
    PairOptions unchanged = named("Snapshot of the unchanged list",
                                  entries == 1000 ? Goal::Ratio(0.2, "GLib's parse") : Goal::None(),
                                  Scaling::kPerEntry);
    unchanged.before = settled;
    AddPair(
        size + "Snapshot of the unchanged list",
        [session] { return TheCalls().snapshot(session->list); }, glib.parse, unchanged);
  }
  {
    PairOptions seed = named("GetSeedValue", Goal::Time(1000), Scaling::kNone);
    seed.before = settled;
    seed.entries = 0;
    seed.batch = 256;
    seed.rounds = 0;
    seed.results = 0;
    AddPair(
        size + "GetSeedValue of the unchanged list",
        [session] { return TheCalls().seed(session->list); },
        [session] { return Service().seed(ListOf(session->list)); }, seed);
  }

  // Each insertion is undone, and each removal prepared, outside the timing, so the list keeps
  // its size.
  PairOptions change = named(
      "", Goal::Ratio(entries < 1000 ? store.smallChangeGoal : store.changeGoal, store.changeFloor),
      store.scaling);
  change.batch = 1;
  // The list has read what the fixture wrote before the first call, as after every floor's call.
  change.before = [store, entries, session] {
    Fill(store, entries);
    session->Open(store.type, store.newURL);
    session->CatchUp();
  };
  auto changeNamed = [&](const std::string& operation) {
    PairOptions named = change;
    named.operation = store.name + ": " + operation;
    return named;
  };
  auto catchUp = [session] { session->CatchUp(); };
  AddStepPair(size + "InsertURL",
              Step{nullptr, [session] { return session->Insert(); },
                   [session] {
                     session->Remove();
                     session->Drop();
                   }},
              Step{nullptr, glib.insert,
                   [glib, session] {
                     glib.remove();
                     session->CatchUp();
                   }},
              changeNamed("InsertURL"));
  AddStepPair(size + "Remove",
              Step{[session] { session->Insert(); }, [session] { return session->Remove(); },
                   [session] { session->Drop(); }},
              Step{[glib] { glib.insert(); }, glib.remove, catchUp}, changeNamed("Remove"));
  if (glib.move != nullptr) {
    // The first entry moved to the end: the list keeps its entries, in another order.
    AddStepPair(size + "Move",
                Step{[session] { session->TakeFirst(); },
                     [session] { return session->MoveToEnd(); }, [session] { session->Drop(); }},
                Step{nullptr, glib.move, catchUp}, changeNamed("Move"));
  }
  if (glib.empty != nullptr && entries >= 1000) {
    // The store written full again, and read by the list (whose ledger then knows every entry),
    // before each call.
    PairOptions all = changeNamed("RemoveAllItems");
    all.scaling = Scaling::kPerEntry;
    all.goal = entries == 10000 ? Goal::Ratio(1.5, "GLib writing the emptied file") : Goal::None();
    const auto after = options.after;
    all.after = [store, entries, after] {
      Rewrite(store, entries);
      if (after) after();
    };
    AddStepPair(size + "RemoveAllItems",
                Step{[store, entries, session] {
                       Rewrite(store, entries);
                       session->CatchUp();
                     },
                     [session] { return session->RemoveAll(); }, nullptr},
                Step{[store, entries] { Rewrite(store, entries); }, glib.empty, nullptr}, all);
  }
}

const Store& RecentDocumentsStore() {
  static const Store store{"recently-used.xbel",
                           kRecentDocuments,
                           nullptr,
                           {&GLibRecentSnapshot, &GLibRecentParse, &GLibRecentInsert,
                            &GLibRecentRemove, &GLibRecentMove, &GLibRecentEmpty},
                           kNewDocument,
                           "entries",
                           Scaling::kPerEntry,
                           1.1,
                           1.0,
                           "GLib's load-change-save",
                           false};
  return store;
}

// The plug-in's insertion against GTK's recent-files manager adding the same entry and writing
// the file. The manager is made (and reads the file) before the call and dropped after it; it
// keeps at most 1,000 entries, so at 1,000 it also drops the oldest. The file is written anew
// after each of its calls, and read by the plug-in's list.
void AddRecentManagerPairs(int64_t entries) {
  PairOptions options;
  options.section = kStores;
  options.entries = entries;
  options.batch = 1;
  options.rounds = 2;
  options.repetitions = 5;  // at least five, for the spread the table shows
  options.countedCalls = 0;
  options.systemCalls = true;
  options.goal = Goal::Ratio(1.2, "GTK's recent-files manager");
  const std::string name = "recently-used.xbel, " + std::to_string(entries) +
                           " entries: InsertURL against GTK's recent-files manager";
#ifdef KVT_BENCH_GTK
  if (HaveDisplay()) {
    auto session = std::make_shared<Session>();
    options.before = [entries, session] {
      FillRecentDocuments(entries);
      session->Open(kRecentDocuments, kNewDocument);
    };
    auto gtk = std::make_shared<RecentManager>();
    AddStepPair(name,
                Step{nullptr, [session] { return session->Insert(); },
                     [session] {
                       session->Remove();
                       session->Drop();
                     }},
                Step{[gtk] { gtk->Make(); }, [gtk] { return gtk->AddAndWrite(); },
                     [gtk, session, entries] {
                       gtk->Drop();
                       WriteRecentDocuments(entries);
                       session->CatchUp();
                     }},
                options);
    return;
  }
  const char* why = "no display for GTK (bench/run runs this under xvfb-run)";
#else
  const char* why = "built without GTK 3's development files (libgtk-3-dev)";
#endif
  AddPairRow(name, options);
  AddBenchmark(name, options, [why](benchmark::State& state) {
    state.SkipWithError(why);
    for (auto _ : state) {
    }
  });
}

// --- The memory a list holds ----------------------------------------------------------------

struct MemoryCase {
  const char* store;
  int64_t type;
  void (*write)(int64_t);
  double goal;  // bytes per entry held by the library
};

const MemoryCase kMemoryCases[] = {
    {"GTK bookmarks", kGTKBookmarks, &WriteBookmarks, 600},
    {"recently-used.xbel", kRecentDocuments, &WriteRecentDocuments, 1536},
};
constexpr int64_t kMemorySizes[] = {1000, 10000};

const MemoryCase* MemoryCaseNamed(const std::string& store) {
  for (const MemoryCase& memory : kMemoryCases)
    if (store == memory.store) return &memory;
  return nullptr;
}

std::string Bytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, bytes < 10240 ? "%.0f bytes" : "%.1f KB",
                bytes < 10240 ? bytes : bytes / 1024);
  return text;
}

}  // namespace

int MeasureMemory(const std::string& which) {
  const size_t colon = which.rfind(':');
  const MemoryCase* memory = MemoryCaseNamed(which.substr(0, colon));
  if (memory == nullptr || colon == std::string::npos) Stop("no list " + which + " to measure");
  const int64_t entries = std::strtoll(which.c_str() + colon + 1, nullptr, 10);
  memory->write(entries);
  g_usleep(G_USEC_PER_SEC / 4);  // a file whose times are some 100 ms old is trusted unchanged
  const long long before = LiveHeapBytes();
  if (before < 0) Stop("this build cannot read the heap's size");
  // The library's own: the list opened and read through the service's snapshot, given back. (The
  // host keeps the memory of every object it freed, so the plug-in's snapshot, whose items the
  // host makes, is taken only after.)
  REALobjectStruct* list = OpenList(memory->type);
  UInt32 seed = 0;
  Service().release(Service().copySnapshot(ListOf(list), &seed));
  const long long held = LiveHeapBytes() - before;
  // What a program holding the plug-in's snapshot has in all: the host's items as well.
  REALobjectStruct* array = TheCalls().snapshot(list);
  const long long withItems = LiveHeapBytes() - before;
  kvthost::ReleaseObject(array);
  kvthost::ReleaseObject(list);
  std::printf("M\t%lld\t%lld\n", held, withItems);
  return 0;
}

int PrintMemory(const std::vector<std::string>& passOn) {
  std::printf(
      "| list held (opened and read, its snapshot given back) | the library's memory per entry | "
      "with "
      "the host's items held | goal | met |\n|---|---:|---:|---|---|\n");
  for (const MemoryCase& memory : kMemoryCases) {
    for (int64_t entries : kMemorySizes) {
      std::vector<std::string> command{ThisProgram(), "--kvt_memory=" + std::string(memory.store) +
                                                          ":" + std::to_string(entries)};
      command.insert(command.end(), passOn.begin(), passOn.end());
      std::string out;
      long long held = -1;
      long long withItems = -1;
      const std::string name =
          std::string(memory.store) + ", " + std::to_string(entries) + " entries";
      if (RunProgram(command, &out) != 0 ||
          std::sscanf(out.c_str(), "M\t%lld\t%lld", &held, &withItems) != 2) {
        std::printf("| %s | failed ||||\n", name.c_str());
        continue;
      }
      const double perEntry = static_cast<double>(held) / static_cast<double>(entries);
      const double withItemsPerEntry =
          static_cast<double>(withItems) / static_cast<double>(entries);
      const double times = perEntry / memory.goal;
      std::string met = "yes";
      if (times > 1) {
        char text[64];
        std::snprintf(text, sizeof text, "no: %.2f× the goal", times);
        met = text;
      }
      std::printf("| %s | %s | %s | ≤ %s | %s |\n", name.c_str(), Bytes(perEntry).c_str(),
                  Bytes(withItemsPerEntry).c_str(), Bytes(memory.goal).c_str(), met.c_str());
    }
  }
  return 0;
}

void AddRecentDocumentsStorePairs(int64_t entries) {
  AddStorePairs(RecentDocumentsStore(), entries);
  if (entries <= 1000) AddRecentManagerPairs(entries);
}

void AddOtherStorePairs() {
  const Store bookmarks{"GTK bookmarks",
                        kGTKBookmarks,
                        &WriteBookmarks,
                        {&GLibBookmarksSnapshot, &GLibBookmarksParse, &GLibBookmarksInsert,
                         &GLibBookmarksRemove, &GLibBookmarksMove, &GLibBookmarksEmpty},
                        kNewFolder,
                        "entries",
                        Scaling::kPerEntry,
                        1.1,
                        1.0,
                        "GLib's load-change-save",
                        true};
  for (int64_t entries : {int64_t{10}, int64_t{1000}, int64_t{10000}})
    AddStorePairs(bookmarks, entries);
  // GLib writes or deletes the one file; the plug-in's change must cost the same whatever the
  // folder holds beside it.
  const Store autostart{"autostart folder",
                        kSessionLoginItems,
                        &WriteAutostart,
                        {&GLibAutostartSnapshot, &GLibAutostartParse, &GLibAutostartInsert,
                         &GLibAutostartRemove, nullptr, nullptr},
                        NewProgramURL(),
                        "files",
                        Scaling::kSame,
                        2.0,
                        2.0,
                        "GLib writing or deleting the one file",
                        false};
  for (int64_t entries : {int64_t{10}, int64_t{1000}}) AddStorePairs(autostart, entries);
}

}  // namespace kvtbench
