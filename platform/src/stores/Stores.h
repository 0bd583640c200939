// The stores the seven lists live in, one kind per file format: the GTK bookmarks file, the
// desktop bookmark (XBEL) files, a folder of autostart desktop entries, and the mounted volumes.
// Each reads its format with what it does not understand kept, and writes a change back
// atomically with the store's lock held around reading, changing and writing. A store knows
// nothing of CF objects: entries are UTF-8 text.
#ifndef KVT_PLATFORM_STORES_H
#define KVT_PLATFORM_STORES_H

#include <CoreFoundation/CFBase.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoreFiles.h"

namespace kvtplatform {

struct StoredEntry {
  // What names the entry in its store: the URI of a bookmark, the file name of a desktop entry,
  // the mount point of a volume. Empty for an entry a change adds; the store chooses it.
  std::string key;
  std::string url;       // the entry's absolute URL
  std::string name;      // its label or title
  bool hasName = false;  // false: it has none of its own, and is named after its URL
  // The properties the store's format itself carries, by their LSSharedFileList key.
  std::map<std::string, bool> flags;
  // Set by a change that inserts what the store holds: a store that keeps times and counts of
  // use records one. Not part of what the entry is.
  bool used = false;
};

bool operator==(const StoredEntry& a, const StoredEntry& b);
inline bool operator!=(const StoredEntry& a, const StoredEntry& b) {
  return !(a == b);
}

// The status of a change a store refuses because it is read-only, and because only a process
// with the rights to write there may change it (the status macOS gives without authorization).
constexpr OSStatus kStoreReadOnly = -61;               // wrPermErr
constexpr OSStatus kStoreNeedsAuthorization = -60005;  // errAuthorizationDenied
// The status of a change to a store that exists but cannot be read or written.
constexpr OSStatus kStoreFailed = -36;  // ioErr
// The status of an insertion of what the store cannot hold as the desktop would use it.
constexpr OSStatus kStoreCannotHold = -50;  // paramErr
// What ApplyLocked answers when another program replaced the store's file after it was read, so
// that nothing was written: Apply makes the change again from what is there now. Never answered
// by Apply itself.
constexpr OSStatus kStoreReplacedMeanwhile = 1;
// How many times Apply makes one change before it gives up on a file that other programs keep
// replacing under it.
constexpr int kStoreAttempts = 16;

// What a store answers for a read or a change: the status (noErr when it did what it was asked)
// and, when it did not, the line for the log, which names the file and says why; empty when the
// status says all there is to say.
struct StoreError {
  // Made from a status alone where no more is to be said.
  StoreError(OSStatus status = noErr, std::string why = "") : status(status), why(std::move(why)) {}
  bool failed() const { return status != noErr; }

  OSStatus status;
  std::string why;
};

// One change named by what it does, so that a store that keeps what it parsed can make it there
// without handing every entry out and taking them all back: the entry `key` taken out (none when
// the key is empty), then `entry` put in (when `put`): first, after the entry `afterKey`, last
// when that is empty, or, `inPlace`, where the entry taken out was. `clear`: every entry taken
// out. Where an entry is among the entries as the list last had them (`from`, `afterFrom`) is
// only a hint: it is looked up by its key when the hint is wrong.
struct EntryEdit {
  bool clear = false;
  std::string key;
  size_t from = 0;
  bool put = false;
  StoredEntry entry;  // with an empty key for a new entry: the store chooses it
  bool first = false;
  bool inPlace = false;
  std::string afterKey;
  size_t afterFrom = 0;
  // Set by the change: where the entry put was put among the entries, and, when the store can
  // say so, the entry as a reader reads what it wrote (`written`), with the key it was given.
  size_t placedAt = 0;
  bool written = false;
  StoredEntry writtenEntry;
};

// Makes the edit in the entries: noErr, or fnfErr when an entry it names is not among them.
OSStatus ApplyEdit(EntryEdit* edit, std::vector<StoredEntry>* entries);
// Where the entry of this key is among the entries, looked for first at `hint`; `npos` when none.
size_t FindEntry(const std::vector<StoredEntry>& entries, const std::string& key, size_t hint);
// Where the edit puts its entry among `count` entries of which the one at `from` (`npos`: none) is
// taken out first, and not in place: `find` looks an entry up by its key and a hint. `npos` when
// the entry it is to follow is not there, or is the one taken out.
size_t PlaceOfEdit(const EntryEdit& edit, size_t from, size_t count,
                   const std::function<size_t(const std::string&, size_t)>& find);

class Store {
 public:
  // Edits the store's entries; given null, the store makes the edit given to Apply itself, on what
  // it kept, and the change is told so before the store is written (it may still refuse it).
  using Change = std::function<OSStatus(std::vector<StoredEntry>* entries)>;

  virtual ~Store() = default;

  // The file or folder the store is, for the log.
  virtual std::string Path() const = 0;
  // The folder whose changes may change what the store reads.
  virtual std::string WatchFolder() const { return Path(); }
  // Every such folder, for a store that reads more than one.
  virtual std::vector<std::string> WatchFolders() const { return {WatchFolder()}; }
  // The name of its lock file.
  virtual std::string LockName() const = 0;
  // Whether the order of the entries is kept in the store (otherwise it reads in name order).
  virtual bool KeepsOrder() const { return true; }
  // Whether the store's format carries this boolean property of an entry.
  virtual bool KeepsFlag(const std::string& /*key*/) const { return false; }
  // noErr when this process may change the store, otherwise the status a change answers.
  virtual OSStatus MayChange() const { return noErr; }

  // A short text that changes whenever what Read finds may have changed, taken cheaply (a stat
  // of the files, not a read); empty when the store cannot answer so, and then every read must be
  // a full one. Taken before a Read, it stands for what that Read found.
  virtual std::string Signature() const { return ""; }

  // The entries; none when the store is missing. kStoreFailed, with which file and why, when it
  // exists but cannot be read. Reads without the lock: every write replaces the whole file at
  // once.
  virtual StoreError Read(std::vector<StoredEntry>* entries) const = 0;
  // The same, and the keys of what the store holds but does not list (`unlisted`): an entry
  // another program switched off, whose file is still there. Their records are kept.
  virtual StoreError ReadAll(std::vector<StoredEntry>* entries,
                             std::vector<std::string>* unlisted) const {
    unlisted->clear();
    return Read(entries);
  }

  // With the lock held: reads the store, lets `change` edit its entries (remove, reorder, add
  // entries with an empty key, rename, set flags), and writes the outcome when `change` answers
  // noErr; otherwise nothing is written and its status is answered. A store that cannot be read
  // is left untouched and answers kStoreFailed, logging once which file and why. Other programs
  // take no lock of ours: when one replaced the file after it was read, the change is made again
  // (`change` called again, on what that program wrote), up to kStoreAttempts times, after which
  // it answers kStoreFailed and logs so. `written`, when given, is called once the change is
  // written, with the lock still held: no other process of this library has read the store since.
  // `vouched`: the store's watch vouches that its files are as this process last read or wrote
  // them, so that a store that keeps what it parsed may make the change in that without reading
  // the file first; a file another program replaced meanwhile is still found by the write, and the
  // change then made again from what is there.
  // `edit`: the same change named, which a store that keeps what it parsed makes there while the
  // watch vouches for it (`change` is then called with null before the write); where it cannot,
  // `change` is called on the entries as the other path does.
  OSStatus Apply(const Change& change, const std::function<void()>& written = nullptr,
                 bool vouched = false, EntryEdit* edit = nullptr);

  // The entries as a reader reads what the last change wrote, with the keys the store gave those
  // it added; false for a store that cannot tell without reading it again. Meaningful with the
  // lock still held (in Apply's `written`).
  virtual bool WrittenEntries(std::vector<StoredEntry>* /*entries*/) const { return false; }
  // The same for the entry at one place alone.
  virtual bool WrittenEntryAt(size_t /*index*/, StoredEntry* /*entry*/) const { return false; }
  // For a store that is a folder of files: the paths of the files the last change wrote or
  // removed, when each is still as the change left it (written, or gone); false when one is not,
  // or the store cannot tell.
  virtual bool ChangedFilesAsWritten(std::vector<std::string>* /*paths*/) const { return false; }
  // For a store that is a folder of files: whether its folders held a symbolic link when it last
  // listed them (a read, or a change that kept what a read found up to date); none when it cannot
  // tell.
  virtual std::optional<bool> HeldLinks() const { return std::nullopt; }

  // Whether the file the last change wrote is no longer there as written: another program has
  // replaced or rewritten it since. False after a change that wrote nothing.
  bool ReplacedSinceWritten() const;
  // Set around the change that empties the list on purpose (RemoveAllItems): a store whose
  // system keeps a record of its own beside the entries (the shell's usage data of recent
  // documents) has that forgotten only then, never when a change removes the last entry left.
  void SetClearing(bool clearing) { clearing_ = clearing; }

 protected:
  // Apply's work, with the lock held: its status, and the line Apply logs once when there is
  // one; kStoreReplacedMeanwhile from WriteStoreFile comes back as it is.
  virtual StoreError ApplyLocked(const Change& change) = 0;
  // The edit made on what the store kept, with the lock held and the watch vouching: `made`
  // false, with nothing done, where the store cannot make it so (Apply then makes the change
  // through ApplyLocked); otherwise as ApplyLocked, `change` called with null before the write.
  virtual StoreError EditLocked(EntryEdit* /*edit*/, const Change& /*change*/, bool* made) {
    *made = false;
    return noErr;
  }

  // Writes a store's file with the outcome of a change made from what a read found (see
  // WriteFileReadFrom): noErr; kStoreReplacedMeanwhile, nothing written, when another program
  // replaced the file since; kStoreFailed, with which file and why, when it cannot be written.
  StoreError WriteStoreFile(const std::string& path, const std::string& contents, mode_t newMode,
                            const FileState& readFrom);
  // The file the last WriteStoreFile wrote, as it wrote it.
  const FileState& WrittenState() const { return written_; }
  // Whether this attempt of Apply may take what the store kept for what the file holds.
  bool Vouched() const { return vouched_; }
  bool Clearing() const { return clearing_; }

 private:
  // The file the last change wrote, as it wrote it; guarded by the lock of whoever changes the
  // store (the list service's).
  std::string writtenPath_;
  FileState written_;
  bool vouched_ = false;
  bool clearing_ = false;  // guarded as a change is
};

// The GTK bookmarks file: a line per entry, the URI, then optionally a space and the label.
std::unique_ptr<Store> MakeBookmarksStore(const std::string& path);

// A desktop bookmark file (XBEL) through GLib's GBookmarkFile. New entries carry a MIME type, the
// three times and this program's application record; `fallbackMime` is the type of an entry whose
// URL suggests none.
std::unique_ptr<Store> MakeXbelStore(const std::string& path, const std::string& lockName,
                                     const std::string& fallbackMime);

// The autostart folders as the session reads them, most important first, split into those a list
// holds (`own`) and those before and after it: the user's folder, then every folder of
// $XDG_CONFIG_DIRS. A file name found in one folder overrides it in every later one.
struct AutostartFolders {
  std::vector<std::string> above;  // read for their file names only: they override `own`
  std::vector<std::string> own;    // listed and changed; a new entry goes into the first
  std::vector<std::string> below;  // read for their file names only: `own` overrides them
};

// Who starts a session's login items, and so by whose rules the autostart lists are read.
enum class AutostartStarter {
  kGnomeSession,     // gnome-session without systemd (GNOME, Unity, Budgie): GLib's rules
  kGnomeSystemd,     // gnome-session under systemd, which leaves its own services to systemd
  kSystemd,          // systemd's autostart generator and service manager: Plasma's systemd start-up
  kPlasmaSession,    // Plasma's plasma_session without systemd
  kXfceSession,      // xfce4-session
  kMateSession,      // mate-session
  kCinnamonSession,  // cinnamon-session
  kOther,            // any other: the Desktop Entry standard as GLib reads it
};

// The starter of a session whose $XDG_CURRENT_DESKTOP (a list joined by ':') and
// $XDG_SESSION_DESKTOP are given, on a system where systemd's user generator for autostart
// entries is installed or not: the first desktop of the list that names one of them, else the
// session's name.
AutostartStarter StarterOf(const std::string& currentDesktop, const std::string& sessionDesktop,
                           bool systemdGenerator);
// The starter of this process's session, from its environment and the system.
AutostartStarter SessionStarter();

// Autostart desktop entries, one file per entry, read and written through GLib's GKeyFile with
// comments and translations kept. Listed are the entries the session's starter would start, by
// its rules: a file that is hidden, disabled, meant for other desktops, whose TryExec program is
// missing, that has no Exec, or whose name an earlier folder holds, is kept untouched and not
// listed. Removing an entry
// whose name a later folder also holds marks the file Hidden, so that the later one stays
// overridden. `global`: system folders, changed only by a process that may write there.
std::unique_ptr<Store> MakeAutostartStore(const AutostartFolders& folders,
                                          const std::string& lockName, bool global);
// The same, listing what the given starter starts, whatever the session is.
std::unique_ptr<Store> MakeAutostartStore(const AutostartFolders& folders,
                                          const std::string& lockName, bool global,
                                          AutostartStarter starter);
// The same for one folder alone.
std::unique_ptr<Store> MakeAutostartStore(const std::string& dir, const std::string& lockName,
                                          bool global);

// The mounted file systems a file manager shows, read from a mountinfo file; read-only.
std::unique_ptr<Store> MakeVolumesStore(const std::string& mountinfo);

// The login item's hidden flag, kept in its desktop entry under a key of this library's own.
extern const char kHideOnLaunchKey[];
// The key that keeps the URL of an entry written here.
extern const char kEntryURLKey[];

// An argument of an Exec line, quoted as freedesktop.org's Desktop Entry standard says: in double
// quotes when it holds a reserved character (or is empty), with `"`, `` ` ``, `$` and `\` escaped
// inside them, and every `%` doubled so that nothing in it reads as a field code.
std::string QuoteExecArgument(const std::string& argument);

// A file name for a new desktop entry from outside text: only letters, digits, '.', '-' and '_'
// kept, never starting with '.', never empty, ending in ".desktop".
std::string DesktopFileNameFor(const std::string& text);

}  // namespace kvtplatform

#endif
