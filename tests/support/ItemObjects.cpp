/*
 * Makes the entries, item objects and files that tests work on. An item travels as an integer in
 * the object's Handle property, written by WrapItem and cast back by HandleOf, which adds no
 * reference. TempFolder records the files it creates so that its destructor can empty the folder
 * before removing it.
 */
#include "tests/support/ItemObjects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "standin-host/Calls.h"
#include "tools/Home.h"

namespace kvttest {

kvthost::ObjectRef WrapItem(LSSharedFileListItemRef item) {
  kvthost::ObjectRef object(kvthost::NewObject(kItemClass));
  if (!object) return object;
  kvthost::Set(object.get(), "Handle", reinterpret_cast<int64_t>(item));
  if (item != nullptr && item != kLSSharedFileListItemBeforeFirst &&
      item != kLSSharedFileListItemLast)
    CFRetain(item);
  return object;
}

LSSharedFileListItemRef HandleOf(REALobjectStruct* itemObject) {
  return reinterpret_cast<LSSharedFileListItemRef>(kvthost::Get<int64_t>(itemObject, "Handle"));
}

LSSharedFileListItemRef InsertURLEntry(LSSharedFileListRef list, const std::string& url) {
  CFStringRef text = CFStringCreateWithCString(nullptr, url.c_str(), kCFStringEncodingUTF8);
  CFURLRef location = CFURLCreateWithString(nullptr, text, nullptr);
  LSSharedFileListItemRef item = LSSharedFileListInsertItemURL(
      list, kLSSharedFileListItemLast, nullptr, nullptr, location, nullptr, nullptr);
  // Both came from Create functions and are released here; the item keeps the reference the insert
  // gave it, now the caller's.
  CFRelease(location);
  CFRelease(text);
  return item;
}

std::vector<LSSharedFileListItemRef> EntriesOf(LSSharedFileListRef list) {
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, nullptr);
  std::vector<LSSharedFileListItemRef> entries;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot); ++i)
    entries.push_back(static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot, i))));
  // This ends the snapshot's hold on the items, so the returned pointers are good only while
  // something else, such as the list, keeps the entries.
  CFRelease(snapshot);
  return entries;
}

int64_t LasterrorOf(REALobjectStruct* itemObject) {
  return kvthost::Get<int64_t>(itemObject, "Lasterror");
}

TempFolder::TempFolder() {
  std::string made = kvthome::MakeTemporaryFolder("kvt");
  if (made.empty()) {
    ADD_FAILURE() << "no temporary folder: " << std::generic_category().message(errno);
    // path_ stays empty, which tells the destructor there is no folder to remove.
    return;
  }
  std::error_code failed;
  std::filesystem::path real = std::filesystem::canonical(made, failed);
  path_ = failed ? made : real.string();
}

TempFolder::~TempFolder() {
  for (const std::string& file : files_) std::remove(file.c_str());
  std::error_code ignored;
  // This removes only an empty folder, so the files go first; a file not made through AddFile
  // leaves the folder behind.
  if (!path_.empty()) std::filesystem::remove(path_, ignored);
}

std::string TempFolder::AddFile(const std::string& name) {
  std::string file = (std::filesystem::path(path_) / name).string();
  std::FILE* made = std::fopen(file.c_str(), "w");
  if (made == nullptr) {
    ADD_FAILURE() << "cannot make " << file;
  } else {
    std::fclose(made);
    // Only a file that was opened is recorded, though the path is returned either way.
    files_.push_back(file);
  }
  return file;
}

}  // namespace kvttest
