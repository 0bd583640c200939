// The lists on Linux: in the stores GTK, KDE and the file managers use, and this library's own file
// of recent applications.
#include "lists/SystemLists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "cf/CFURLInternal.h"
#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/posix/PlacesStore.h"

namespace kvtplatform {

void MakeListStores(List (&lists)[kListTypes]) {
  lists[0].store = MakeVolumesStore("/proc/self/mountinfo");
  // A KDE session's favourites are its places, which Dolphin and KDE's file dialogs show; a place
  // added there goes into GTK's bookmarks too, for GTK programs' file dialogs.
  const std::string bookmarks = ConfigHome() + "/gtk-3.0/bookmarks";
  const std::string places = DataHome() + "/user-places.xbel";
  if (FavouritesAreKdePlaces(std::getenv("XDG_CURRENT_DESKTOP"), places, bookmarks))
    lists[1].store = MakePlacesStore(places, bookmarks);
  else
    lists[1].store = MakeBookmarksStore(bookmarks);
  lists[2].store = MakeXbelStore(OwnStateDir() + "/recent-applications.xbel", "recent-applications",
                                 "application/x-executable");
  lists[3].store = MakeXbelStore(DataHome() + "/recently-used.xbel", "recently-used",
                                 "application/octet-stream");
  lists[4].store = MakeXbelStore(ConfigHome() + "/gtk-3.0/servers", "servers", "inode/directory");
  // The session reads the user's autostart folder first, then every system one, and starts the
  // first file of each name: the session's items are the user's files, the global ones the
  // system's the user's do not override. A global item is inserted into the first system folder.
  const std::vector<std::string> user{ConfigHome() + "/autostart"};
  std::vector<std::string> system;
  for (const std::string& dir : ConfigDirs()) system.push_back(dir + "/autostart");
  lists[5].store = MakeAutostartStore({{}, user, system}, "autostart", false);
  lists[6].store = MakeAutostartStore({user, system, {}}, "global-autostart", true);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool FolderHoldsLink(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_type == DT_LNK ||
        (entry->d_type == DT_UNKNOWN && IsSymbolicLink(folder + "/" + entry->d_name))) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// A local file's URL as macOS gives it.
CFURLRef ProgramURL(const std::string& stored) {
  std::string path;
  if (!PathOfFileURI(stored, &path)) return MakeURLFromText(stored);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  const bool isDirectory =
      stat(path.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : stored.back() == '/';
  return MakeURLFromText(FileURLText(path, isDirectory));
}

// Every store here keys its entries by what does not change when the entry does.
std::vector<std::pair<std::string, std::string>> TakeRenamedKeys(Store& /*store*/) {
  return {};
}

// inotify's watches hold no folder open: there is nothing to stop.
void StopWatchThreads() {}

void NoObserverLeft() {}

}  // namespace kvtplatform
