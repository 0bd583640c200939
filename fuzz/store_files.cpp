// The Linux stores' parsers on arbitrary file contents: the GTK bookmarks file, an XBEL file, a
// desktop entry in the autostart folder and a mountinfo file, each of the input's bytes. A store
// that reads the file lists entries; a change that adds one then keeps every entry read before
// as it was. A store that cannot read the file refuses the change and leaves the file alone.
// The input also chooses what the store's path holds besides a file of its bytes: a FIFO, a link
// to one or to a device of zeros, a socket, a file one byte over the size limit that starts with
// the bytes. None of those is read (no read may block), changed or listed. Everything happens in
// a temporary home, never the real one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "tests/support/NotFiles.h"
#include "tools/Home.h"

namespace {

using kvtplatform::Store;
using kvtplatform::StoredEntry;

std::string gHome;

const char kAdded[] = "file:///tmp/kvt-fuzz-added-entry";

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Entries in an order of their own, to compare stores that keep no order.
std::vector<StoredEntry> Sorted(std::vector<StoredEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const StoredEntry& a, const StoredEntry& b) {
    return std::tie(a.key, a.url, a.name) < std::tie(b.key, b.url, b.name);
  });
  return entries;
}

// A text with every byte outside printable ASCII as \xNN.
std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    shown += escaped;
  }
  return shown;
}

void Print(const char* title, const std::vector<StoredEntry>& entries) {
  std::fprintf(stderr, "%s:\n", title);
  for (const StoredEntry& e : Sorted(entries)) {
    std::fprintf(stderr, "  key \"%s\" url \"%s\" name \"%s\"%s", Shown(e.key).c_str(),
                 Shown(e.url).c_str(), Shown(e.name).c_str(), e.hasName ? "" : " (none)");
    for (const auto& flag : e.flags)
      std::fprintf(stderr, " %s=%d", flag.first.c_str(), flag.second);
    std::fprintf(stderr, "\n");
  }
}

bool Holds(const std::vector<StoredEntry>& entries, const std::string& url) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const StoredEntry& e) { return e.url == url; });
}

OSStatus RemoveAdded(Store& store) {
  return store.Apply([](std::vector<StoredEntry>* entries) {
    entries->erase(std::remove_if(entries->begin(), entries->end(),
                                  [](const StoredEntry& e) { return e.url == kAdded; }),
                   entries->end());
    return OSStatus{noErr};
  });
}

// The added entry removed by the store that added it, which starts from what it keeps of the file,
// and by a store that reads the file afresh: both must write the same bytes.
void RemoveAgain(Store& store, const std::function<std::unique_ptr<Store>()>& make,
                 const std::string& file) {
  const std::string added = ReadFile(file);
  const OSStatus kept = RemoveAdded(store);
  const std::string fromKept = ReadFile(file);
  WriteFile(file, added);
  const OSStatus fresh = RemoveAdded(*make());
  if (kept != fresh) kvtfuzz::Finding("removing the entry answers two statuses");
  if (ReadFile(file) != fromKept) {
    std::fprintf(stderr, "written by the store that added it:\n%s\nby a fresh store:\n%s\n",
                 fromKept.c_str(), ReadFile(file).c_str());
    kvtfuzz::Finding(
        "a change from what the store keeps writes other bytes than one from the file");
  }
}

// Adds one entry before all others, and checks that the store then holds it beside all it held, and
// that what the store keeps in memory of what it wrote is what a reader of the file finds.
void AddOne(const std::function<std::unique_ptr<Store>()>& make, const std::string& file) {
  std::unique_ptr<Store> made = make();
  Store& store = *made;
  std::vector<StoredEntry> before;
  const bool readable = !store.Read(&before).failed();
  const std::string bytes = ReadFile(file);
  const OSStatus status = store.Apply([](std::vector<StoredEntry>* entries) {
    StoredEntry entry;
    entry.url = kAdded;
    entry.name = "Added";
    entry.hasName = true;
    // First: a store that keeps the order must then move what it holds, not only append.
    entries->insert(entries->begin(), entry);
    return OSStatus{noErr};
  });
  if (!readable) {
    if (status == noErr) kvtfuzz::Finding("a store it could not read took a change");
    if (ReadFile(file) != bytes) kvtfuzz::Finding("a store it could not read was rewritten");
    return;
  }
  if (status != noErr) kvtfuzz::Finding("a store it read refused a change");
  std::vector<StoredEntry> after;
  if (store.Read(&after).failed()) kvtfuzz::Finding("a store it wrote cannot be read");
  std::vector<StoredEntry> fresh;
  if (make()->Read(&fresh).failed()) kvtfuzz::Finding("a store it wrote cannot be read afresh");
  if (fresh != after) {
    Print("read by the store that wrote it", after);
    Print("read by a store that did not", fresh);
    kvtfuzz::Finding("the writer's memory of the store is not what the file holds");
  }
  if (Holds(before, kAdded)) return;  // the input named the added entry itself
  auto added = std::find_if(after.begin(), after.end(),
                            [](const StoredEntry& e) { return e.url == kAdded; });
  if (added == after.end()) kvtfuzz::Finding("the added entry is not there");
  after.erase(added);
  if (Sorted(after) != Sorted(before)) {
    Print("read before the change", before);
    Print("read after it, less the entry it added", after);
    kvtfuzz::Finding("an entry read before changed");
  }
  RemoveAgain(store, make, file);
}

// What a store's path may hold in place of a file of the input's bytes.
enum class Shape { kFile, kFifo, kLinkToFifo, kLinkToZeros, kSocket, kTooLarge, kLast = kTooLarge };

// Puts the shape at the path (the bytes written first where it holds them).
void Make(Shape shape, const std::string& path, const std::string& contents) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  switch (shape) {
    case Shape::kFile:
      WriteFile(path, contents);
      break;
    case Shape::kFifo:
      if (mkfifo(path.c_str(), 0600) != 0) std::abort();
      break;
    case Shape::kLinkToFifo: {
      const std::string fifo = gHome + "/fifo";
      std::filesystem::remove(fifo, ignored);
      if (mkfifo(fifo.c_str(), 0600) != 0 || symlink(fifo.c_str(), path.c_str()) != 0) std::abort();
      break;
    }
    case Shape::kLinkToZeros: {
      if (!kvttest::LinkToZeros(path, gHome + "/zeros")) std::abort();
      break;
    }
    case Shape::kSocket:
      if (!kvttest::MakeSocket(path)) std::abort();
      break;
    case Shape::kTooLarge:
      WriteFile(path, contents);
      if (truncate(path.c_str(), kvtplatform::kMostStoreBytes + 1) != 0) std::abort();
      break;
  }
}

// What is at the path, its links not followed, and what its link names.
std::string Described(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "none";
  std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                     std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
                     "." + std::to_string(info.st_mtim.tv_nsec);
  std::error_code ignored;
  if (S_ISLNK(info.st_mode)) text += " -> " + std::filesystem::read_symlink(path, ignored).string();
  return text;
}

// A store whose path holds no readable file: it reads as unreadable (the autostart folder, which
// skips a file it cannot read, lists nothing of it), takes no change that would need it, and
// leaves it as it was.
void NotAFile(const std::function<std::unique_ptr<Store>()>& make, const std::string& file,
              bool skipsIt) {
  const std::string before = Described(file);
  std::unique_ptr<Store> store = make();
  std::vector<StoredEntry> entries;
  const bool readable = !store->Read(&entries).failed();
  if (readable != skipsIt) kvtfuzz::Finding("a store read what is no file it may read");
  if (!entries.empty()) kvtfuzz::Finding("a store listed entries of what is no file it may read");
  const OSStatus status = store->Apply([](std::vector<StoredEntry>* entries) {
    StoredEntry entry;
    entry.url = kAdded;
    entries->push_back(entry);
    return OSStatus{noErr};
  });
  if (!skipsIt && status == noErr) kvtfuzz::Finding("a store took a change it could not read");
  if (Described(file) != before) kvtfuzz::Finding("what is no file a store may read was changed");
  if (skipsIt && status == noErr) RemoveAdded(*store);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHome = kvthome::MakeTemporaryFolder("kvt-fuzz-home-");
  if (gHome.empty()) std::abort();
  kvthome::PointHomeAt(gHome, kvthome::Layout{});
  std::filesystem::create_directories(gHome + "/autostart");
  kvtplatform::SetStoreLog([](const std::string&) {});
  std::atexit([] { kvthome::RemoveFolder(gHome); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int kind = input.ConsumeIntegralInRange<int>(0, 3);
  // Most inputs are files of their bytes: the parsers are what most needs fuzzing.
  const int chosen = input.ConsumeIntegralInRange<int>(0, 15);
  const Shape shape =
      chosen <= static_cast<int>(Shape::kLast) ? static_cast<Shape>(chosen) : Shape::kFile;
  const std::string contents = input.ConsumeRemainingBytesAsString();
  switch (kind) {
    case 0: {
      const std::string file = gHome + "/bookmarks";
      Make(shape, file, contents);
      auto make = [&] { return kvtplatform::MakeBookmarksStore(file); };
      if (shape == Shape::kFile)
        AddOne(make, file);
      else
        NotAFile(make, file, false);
      break;
    }
    case 1: {
      const std::string file = gHome + "/recently-used.xbel";
      Make(shape, file, contents);
      auto make = [&] {
        return kvtplatform::MakeXbelStore(file, "fuzz-xbel", "application/octet-stream");
      };
      if (shape == Shape::kFile)
        AddOne(make, file);
      else
        NotAFile(make, file, false);
      break;
    }
    case 2: {
      const std::string folder = gHome + "/autostart";
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      std::filesystem::create_directories(folder);
      const std::string file = folder + "/entry.desktop";
      Make(shape, file, contents);
      auto make = [&] { return kvtplatform::MakeAutostartStore(folder, "fuzz-autostart", false); };
      if (shape == Shape::kFile)
        AddOne(make, file);
      else
        NotAFile(make, file, true);
      break;
    }
    default: {
      const std::string file = gHome + "/mountinfo";
      Make(shape, file, contents);
      auto store = kvtplatform::MakeVolumesStore(file);
      std::vector<StoredEntry> entries;
      if (!store->Read(&entries).failed() && shape != Shape::kFile)
        kvtfuzz::Finding("the volumes read what is no file they may read");
      if (store->Apply([](std::vector<StoredEntry>*) { return OSStatus{noErr}; }) == noErr) {
        kvtfuzz::Finding("the volumes took a change");
      }
      break;
    }
  }
  return 0;
}
