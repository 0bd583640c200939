// InsertURL of a new entry at the end, then Remove of it, on lists of 10 and 10,000 entries;
// against the service's two calls plus the host's conversions of the two texts and the item object
// the program receives.
#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"

namespace kvtbench {
namespace {

struct InsertList {
  int64_t type = 0;
  int64_t entries = 0;
  REALobjectStruct* object = nullptr;
  LSSharedFileListRef ref = nullptr;
  REALstringStruct* url = nullptr;
  REALstringStruct* name = nullptr;

  void Fill() {
    if (object != nullptr) return;
    object = OpenList(type);
    ref = ListOf(object);
    AddFiles(ref, entries);
    url = HostText("https://example.com/reports/2026/quarterly.pdf");
    name = HostText("Quarterly report");
  }
};

REALobjectStruct* FloorInsertRemove(const InsertList& list) {
  const HostEntries& host = Host();
  CFStringRef urlText = host.getCFString(list.url, 0);
  CFURLRef url = CFURLCreateWithString(nullptr, urlText, nullptr);
  CFRelease(urlText);
  CFStringRef name = host.getCFString(list.name, 0);
  LSSharedFileListItemRef entry = LSSharedFileListInsertItemURL(
      list.ref, kLSSharedFileListItemLast, name, nullptr, url, nullptr, nullptr);
  CFRelease(name);
  REALobjectStruct* item = host.newInstance(kItemClass);
  *HandleField(item) = entry;  // the service's reference passes to the object
  LSSharedFileListItemRemove(list.ref, entry);
  CFRelease(url);
  return item;
}

}  // namespace

void AddInsertPairs() {
  using InsertURL = REALobjectStruct* (*)(REALobjectStruct*, REALobjectStruct*, REALstringStruct*,
                                          REALobjectStruct*, REALstringStruct*);
  using Remove = void (*)(REALobjectStruct*, REALobjectStruct*);
  using Last = REALobjectStruct* (*)();
  const auto insertURL = reinterpret_cast<InsertURL>(Method(kListClass, "InsertURL("));
  const auto remove = reinterpret_cast<Remove>(Method(kListClass, "Remove("));
  REALobjectStruct* last =
      reinterpret_cast<Last>(SharedMethod(kListClass, "kLSSharedFileListItemLast"))();

  // Session and global login items.
  const int64_t sizes[][2] = {{10, 6}, {10000, 7}};
  for (const auto& size : sizes) {
    auto list = std::make_shared<InsertList>();
    list->entries = size[0];
    list->type = size[1];
    PairOptions options;
    options.before = [list] { list->Fill(); };
    options.batch = list->entries > 1000 ? 8 : 256;
    if (list->entries > 1000) options.rounds = 40;
    options.countedCalls = list->entries > 1000 ? 20 : 1000;
    AddPair(
        "InsertURL + Remove, " + std::to_string(list->entries) + " entries",
        [list, insertURL, remove, last] {
          REALobjectStruct* item = insertURL(list->object, last, list->name, nullptr, list->url);
          remove(list->object, item);
          return item;
        },
        [list] { return FloorInsertRemove(*list); }, options);
  }
}

}  // namespace kvtbench
