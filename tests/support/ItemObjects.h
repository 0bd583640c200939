// Entries of a shared file list made through the service, and item objects that hold them as the
// list operations make them; and a folder of files for them to name.
#ifndef KVT_TESTS_ITEMOBJECTS_H
#define KVT_TESTS_ITEMOBJECTS_H

#include <CoreServices/CoreServices.h>

#include <string>
#include <vector>

#include "standin-host/Objects.h"

namespace kvttest {

constexpr const char* kItemClass = "LSSharedFileListItemKVT";

// A new LSSharedFileListItemKVT object holding the item: Handle set, and one reference retained
// unless the item is null or one of the sentinels as they stand now.
kvthost::ObjectRef WrapItem(LSSharedFileListItemRef item);

LSSharedFileListItemRef HandleOf(REALobjectStruct* itemObject);

// A new entry of the URL at the list's end, inserted through the service as another program
// would; one reference for the caller, or null.
LSSharedFileListItemRef InsertURLEntry(LSSharedFileListRef list, const std::string& url);

// The entries of the list as the service's snapshot has them, in order, without a reference.
std::vector<LSSharedFileListItemRef> EntriesOf(LSSharedFileListRef list);
int64_t LasterrorOf(REALobjectStruct* itemObject);

// A folder of its own under the system's temporary folder, by its real path, with the files a test
// makes in it; all removed when it goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Makes an empty file of that name and answers its path.
  std::string AddFile(const std::string& name);

 private:
  std::string path_;
  std::vector<std::string> files_;
};

}  // namespace kvttest

#endif
