// What the store tests share: a folder of their own, files read and written whole, and the lines
// the stores logged.
#ifndef KVT_TESTS_STORES_SUPPORT_H
#define KVT_TESTS_STORES_SUPPORT_H

#include <string>
#include <vector>

#include "stores/Stores.h"

namespace kvtstoretest {

// A new folder under the temporary home, removed with everything in it at the end.
class Folder {
 public:
  Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();
  const std::string& path() const { return path_; }
  std::string At(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& contents);
// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir);

// The lines the stores logged since the last call (captured from the first call on).
std::vector<std::string> TakeLogged();

// The entries a store reads; fails the test when it cannot.
std::vector<kvtplatform::StoredEntry> Entries(const kvtplatform::Store& store);

// A change that adds an entry at the end.
kvtplatform::Store::Change Append(const std::string& url, const char* name = nullptr);

// A change that adds the entry when it is missing and removes it when it is there: one change, so
// that the store holds the old entries or the new ones.
kvtplatform::Store::Change Toggle(const std::string& url, const char* name = nullptr);

// The entries' URLs in order: of entries, or of what a store reads (failing the test when it
// cannot).
std::vector<std::string> Urls(const std::vector<kvtplatform::StoredEntry>& entries);
std::vector<std::string> Urls(const kvtplatform::Store& store);

}  // namespace kvtstoretest

#endif
