#include "tests/support/ItemObjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/Calls.h"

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

int64_t LasterrorOf(REALobjectStruct* itemObject) {
  return kvthost::Get<int64_t>(itemObject, "Lasterror");
}

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvtXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no temporary folder: " << std::generic_category().message(errno);
    return;
  }
  char* real = realpath(pattern.c_str(), nullptr);
  path_ = real != nullptr ? real : pattern;
  std::free(real);
}

TempFolder::~TempFolder() {
  for (const std::string& file : files_) std::remove(file.c_str());
  if (!path_.empty()) rmdir(path_.c_str());
}

std::string TempFolder::AddFile(const std::string& name) {
  std::string file = path_ + "/" + name;
  std::FILE* made = std::fopen(file.c_str(), "w");
  if (made == nullptr) {
    ADD_FAILURE() << "cannot make " << file;
  } else {
    std::fclose(made);
    files_.push_back(file);
  }
  return file;
}

}  // namespace kvttest
