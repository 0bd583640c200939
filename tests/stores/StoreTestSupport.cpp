/*
 * Gives store tests a throwaway directory, whole-file access, ready-made changes and a record of
 * what the stores log. A Folder creates its directory on construction and deletes it on
 * destruction, and tests place their stores inside it. Append and Toggle build functions to hand
 * to a store's Apply, and Entries and Urls read the outcome back. Logged lines collect in one
 * process-wide list behind a mutex. TakeLogged both installs the capture and empties that list, so
 * a test calls it once before the step whose lines it wants.
 */
#include "tests/stores/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "stores/StoreFiles.h"
#include "tests/platform/Support.h"

namespace kvtstoretest {
namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}

void Capture(const std::string& text) {
  std::lock_guard<std::mutex> lock(LogMutex());
  Logged().push_back(text);
}

}  // namespace

Folder::Folder() {
  // HOME must be set, since a std::string cannot be built from null. mkdtemp overwrites the six X
  // characters in place, so the same buffer then holds the real path.
  std::string pattern = std::string(std::getenv("HOME")) + "/store-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

Folder::~Folder() {
  // With an error code passed in, a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadAll(const std::string& path) {
  return kvttest::ReadFile(path);
}

void WriteAll(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TakeLogged() {
  kvtplatform::SetStoreLog(Capture);
  std::lock_guard<std::mutex> lock(LogMutex());
  std::vector<std::string> lines;
  lines.swap(Logged());
  return lines;
}

std::vector<kvtplatform::StoredEntry> Entries(const kvtplatform::Store& store) {
  std::vector<kvtplatform::StoredEntry> entries;
  const kvtplatform::StoreError read = store.Read(&entries);
  EXPECT_FALSE(read.failed()) << read.why;
  return entries;
}

kvtplatform::Store::Change Append(const std::string& url, const char* name) {
  // The closure owns copies of both strings, so the caller's may be gone when the change runs. A
  // null name means no name at all, while "" is a name that happens to be empty.
  return [url, name = std::string(name ? name : ""), named = name != nullptr](auto* entries) {
    kvtplatform::StoredEntry entry;
    entry.url = url;
    entry.name = name;
    entry.hasName = named;
    entries->push_back(entry);
    return OSStatus{0};
  };
}

kvtplatform::Store::Change Toggle(const std::string& url, const char* name) {
  return [url, add = Append(url, name)](std::vector<kvtplatform::StoredEntry>* entries) {
    for (auto e = entries->begin(); e != entries->end(); ++e) {
      if (e->url == url) {
        // Erasing invalidates the iterator, so the function returns at once; a second entry with
        // the same URL would stay.
        entries->erase(e);
        return OSStatus{0};
      }
    }
    return add(entries);
  };
}

std::vector<std::string> Urls(const std::vector<kvtplatform::StoredEntry>& entries) {
  std::vector<std::string> urls;
  urls.reserve(entries.size());
  for (const kvtplatform::StoredEntry& e : entries) urls.push_back(e.url);
  return urls;
}

std::vector<std::string> Urls(const kvtplatform::Store& store) {
  return Urls(Entries(store));
}

}  // namespace kvtstoretest
