// The stores the seven lists live in on Windows: folders of shell links (favourite items, recent
// documents, recent servers, recent applications, login items), the Run keys of the registry
// beside the Startup folders, and the drives. Entries are UTF-8 text, as every store hands them
// to the list service; URLs of files are file:///C:/… and file://server/share/….
#ifndef KVT_PLATFORM_STORES_WINDOWS_WIN_STORES_H
#define KVT_PLATFORM_STORES_WINDOWS_WIN_STORES_H

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../Stores.h"

namespace kvtplatform {

// A registry key a store reads, in a view of its own (KEY_WOW64_64KEY for the machine's keys,
// which a 32-bit process would otherwise be redirected from).
struct RegistryPlace {
  HKEY root = nullptr;
  std::wstring subkey;
  REGSAM view = 0;
};

// A store of Windows' own, which may also read registry keys its watcher must wait on.
class WindowsStore : public Store {
 public:
  virtual std::vector<RegistryPlace> WatchKeys() const { return {}; }

  // The keys the changes made since the last call renamed, from the old key to the new, in the
  // order made: a link renamed is a file renamed, as Explorer renames it, and its entry is keyed
  // by its file name. The list service takes them after each Apply and moves the entries'
  // records in its ledger (Ledger::Rename), so that a renamed entry keeps its identifier and
  // place. Guarded, as Apply is, by the lock of whoever changes the store.
  std::vector<std::pair<std::string, std::string>> TakeRenamedKeys() {
    std::vector<std::pair<std::string, std::string>> renamed;
    renamed.swap(renamed_);
    return renamed;
  }

 protected:
  void Renamed(const std::string& from, const std::string& to) { renamed_.emplace_back(from, to); }

 private:
  std::vector<std::pair<std::string, std::string>> renamed_;
};

// A Run key, whose values Windows starts at sign-in, and the key where Task Manager and Settings ›
// Apps › Startup switch each value off (Explorer\StartupApproved\Run, or Run32 for the 32-bit
// programs' key), a value of the same name whose first byte is odd.
struct RunKeyPlace {
  RegistryPlace key;
  RegistryPlace approved;
  std::string prefix;  // before the value's name in its entry's key: "run:", "run32:"
};

// The boolean property of a login item that a link keeps as its show command
// (SW_SHOWMINNOACTIVE: started minimized, not activated).
extern const char kLoginItemHiddenKey[];

struct LinksStoreOptions {
  std::string folder;    // the folder of links, UTF-8
  std::string lockName;  // the name of its lock file in the library's own folder
  // Login items: the hidden flag is the link's show command.
  bool keepsHidden = false;
  // The shell's recent documents: a file inserted without a name of its own is added through
  // SHAddToRecentDocs, so that jump lists hear of it, and clearing the list tells the shell too.
  // Only for the real Recent folder, which is where the shell writes.
  bool shellRecent = false;
  // A list of what was used lately: an entry inserted again (StoredEntry::used) makes its link
  // the latest written.
  bool recordsUse = false;
  // The network locations: a folder or share inserted is a folder shortcut, as Explorer's "Add
  // a network location" makes one, and an smb URL is taken as the UNC path Windows names.
  bool folderShortcuts = false;
  // Where NoRecentDocsHistory is looked up (Policies\Explorer under HKCU and HKLM); while the
  // policy is on, insertions are refused with kStoreReadOnly. Empty: no policy applies.
  std::vector<RegistryPlace> recentPolicies;
  // The Run keys whose values are listed beside the links (login items), the 64-bit view's
  // first.
  std::vector<RunKeyPlace> runKeys;
  // A Startup folder, which Windows opens every file and folder of at sign-in: each is listed,
  // not only the links, unless its switch in `approvedFiles` (StartupApproved\StartupFolder)
  // is off. Such an item is kept untouched and out of the list; removing a file
  // that is no link switches it off there, as Task Manager does, and keeps the file.
  bool startupFolder = false;
  RegistryPlace approvedFiles;
  // A list only a process with the rights to write there may change (the machine's login items).
  bool global = false;
  // Whether this process may change the store: kStoreNeedsAuthorization when not. Empty: the
  // rights on the folder and the Run key are asked. Tests set it, since Wine runs every process
  // as an administrator.
  std::function<OSStatus()> mayChange;
};

// A folder of shell links, one per entry (.lnk through IShellLinkW, and .url Internet shortcuts
// for what is no file), keyed by file name; Run key values are keyed "run:" + the value name.
std::unique_ptr<WindowsStore> MakeLinksStore(const LinksStoreOptions& options);

// The status of a change that reorders what the store keeps in an order of its own, which it
// offers no way to change (the shell's pins): unimpErr.
constexpr OSStatus kStoreKeepsItsOwnOrder = -4;

// The items pinned to Quick Access (Windows 10) or Home (Windows 11), as the shell keeps them and
// changes them (its pintohome and unpinfromhome verbs): the seam between the favourite items and
// the shell, so that the list's logic is tested against a stand-in of the pins.
class ShellPins {
 public:
  struct Pinned {
    std::wstring path;  // the item's file system path (C:\…, \\server\share)
    std::wstring name;  // what the shell shows
    bool folder = false;
  };
  virtual ~ShellPins() = default;
  // The pinned items in the shell's order; false with why when the shell cannot tell.
  virtual bool List(std::vector<Pinned>* pins, std::string* why) const = 0;
  // Pins a file or folder, at the end: noErr, kStoreCannotHold where the shell offers no pin
  // for it (Windows 10 pins folders only), kStoreFailed where it fails, with why. Unpins one:
  // false with why when the shell refuses.
  virtual OSStatus Pin(const std::wstring& path, std::string* why) = 0;
  virtual bool Unpin(const std::wstring& path, std::string* why) = 0;
  // The folders whose changes may change the pins, and what the log calls them.
  virtual std::vector<std::string> WatchFolders() const = 0;
  virtual std::string Name() const = 0;
};

// The shell's own pins; null where the shell has no namespace of pinned items (Wine, Windows
// before 10).
std::unique_ptr<ShellPins> MakeShellPins();

// The favourite items as the pins: in the shell's order (a change that reorders them answers
// kStoreKeepsItsOwnOrder, one that renames them kStoreCannotHold), named as the shell names them;
// an insertion pins a file or folder (a URL that names none answers kStoreCannotHold), a removal
// unpins it.
std::unique_ptr<WindowsStore> MakePinsStore(std::unique_ptr<ShellPins> pins,
                                            const std::string& lockName);

// The drives Explorer shows, read-only. `drives`, when given, lists the roots to look at instead
// of GetLogicalDriveStringsW's (for the tests).
std::unique_ptr<WindowsStore> MakeDrivesStore(std::vector<std::wstring> drives = {});

// Waits on folders (overlapped ReadDirectoryChangesW) and registry keys
// (RegNotifyChangeKeyValue) on a thread of its own, and calls `changed` there whenever something
// in one of them may have changed. A folder that is missing is waited on through the nearest
// folder above it that exists, so that its making is noticed too (and nothing else there is); so
// is a missing key. With `drives`, the drives are looked at every kDrivePollMilliseconds too
// (DrivesState, or `look` where given: the tests' stand-in), and a notice told when what is seen
// changed: no notice of Windows tells of a volume relabelled, and only a top-level window hears
// of a drive or medium coming or going.
constexpr DWORD kDrivePollMilliseconds = 2000;
// What the watch compares of the drives: the letters in use, and for each local drive its
// medium (the volume's serial number, none while a drive has no medium) and its label. A network
// drive gives its letter only, since asking a share that is gone takes seconds, and so does a
// floppy drive, which every look would make seek.
std::string DrivesState();
class ChangeWatch {
 public:
  // Whether a change of the file `name` in `folder` (one of the folders watched, with
  // backslashes) may matter; called on the watch's thread. Without one, every name does. A
  // notice whose names all do not is not told.
  using NameFilter = std::function<bool(const std::wstring& folder, const std::wstring& name)>;

  using DrivesLook = std::function<std::string()>;

  ChangeWatch(const std::vector<std::string>& folders, const std::vector<RegistryPlace>& keys,
              std::function<void()> changed, bool drives = false, NameFilter matters = {},
              DrivesLook look = {});
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  // Stops the thread; no call of `changed` runs once it returns.
  ~ChangeWatch();
  // False when the thread could not be started: no notice comes then.
  bool Started() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether a file name is that of the file MayWriteIn makes and removes at once to ask whether a
// folder may be written in.
bool IsOwnProbe(const std::string& name);

// The registry keys the stores' watch waits on beside the folders it is named, and whether it
// looks at the drives too (StoreWatch.h has the rest of the watch).
void WatchStoreKeys(const std::vector<RegistryPlace>& keys, bool drives);
// Stops the watch's threads for good: nothing is watched in the process afterwards.
void StopStoreWatch();
// Stops and joins the watch's threads until the next StartStoreWatchThread, which starts them
// again with every folder named so far.
void PauseStoreWatch();

// The lists, in the order the list service numbers them.
enum class WindowsList {
  kFavoriteVolumes,
  kFavoriteItems,
  kRecentApplications,
  kRecentDocuments,
  kRecentServers,
  kSessionLoginItems,
  kGlobalLoginItems
};

// The store of a list where this user's Windows keeps it. The known folders honour the test
// setting KVT_KNOWN_FOLDER_<name> (LINKS, RECENT, NETHOOD, STARTUP, COMMONSTARTUP,
// LOCALAPPDATA), and KVT_REGISTRY_ROOT, a key under HKEY_CURRENT_USER, stands in for both
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (as its subkeys "HKCU" and "HKLM"); where either is
// set the shell is not told of recent documents, since it writes to the real Recent folder.
// Null when a folder cannot be found.
std::unique_ptr<WindowsStore> MakeWindowsListStore(WindowsList list);

}  // namespace kvtplatform

#endif
