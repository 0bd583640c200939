// KDE's places ($XDG_DATA_HOME/user-places.xbel), which Dolphin's sidebar and every KDE file
// dialog show, and the rule that says whether a session's favourite items are those places or
// GTK's bookmarks.
#ifndef KVT_PLATFORM_STORES_PLACES_STORE_H
#define KVT_PLATFORM_STORES_PLACES_STORE_H

#include <memory>
#include <string>

#include "stores/Stores.h"

namespace kvtplatform {

// KDE's places file as KDE Frameworks' places model reads and writes it: its places listed in the
// order the model shows them (by group: places, remote, recent, searches, devices, tags; in each
// group in the file's order), separators, device entries and places meant for one program alone
// kept untouched and unlisted, every byte of what a change is not about kept. A place's hidden
// flag is KDE's own `IsHidden`. A place inserted here of a local file or of a location GTK's
// file chooser opens (sftp, smb, ftp, dav, afp, nfs) also gets a line in the GTK bookmarks file
// at `gtkBookmarks`, unless that file names it already; "" for none.
std::unique_ptr<Store> MakePlacesStore(const std::string& path, const std::string& gtkBookmarks);

// Whether the favourite items of a session are KDE's places rather than GTK's bookmarks:
// `currentDesktop` ($XDG_CURRENT_DESKTOP, a list split by ':') names KDE; or it names none of the
// desktops of GTK's family and the places file exists while the bookmarks file does not.
bool FavouritesAreKdePlaces(const char* currentDesktop, const std::string& placesPath,
                            const std::string& bookmarksPath);

}  // namespace kvtplatform

#endif
