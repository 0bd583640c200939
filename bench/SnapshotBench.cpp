// Snapshots of lists of 10, 1,000 and 100,000 entries, both forms, each against the service's
// snapshot plus what every program must receive: an array, and per entry one item object that
// holds a reference to its entry, inserted into the array.
#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"

namespace kvtbench {
namespace {

constexpr int32_t kObjectArray = 4;
constexpr int64_t kEmpty = -1;

REALobjectStruct* FloorSnapshot(LSSharedFileListRef list, UInt32* seed) {
  const HostEntries& host = Host();
  REALobjectStruct* array = host.createArray(kObjectArray, kEmpty);
  CFArrayRef entries = LSSharedFileListCopySnapshot(list, seed);
  const auto insert = host.insertProcOf(array);
  const CFIndex count = CFArrayGetCount(entries);
  for (CFIndex i = 0; i < count; ++i) {
    auto entry =
        static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFArrayGetValueAtIndex(entries, i)));
    REALobjectStruct* item = host.newInstance(kItemClass);
    *HandleField(item) = static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFRetain(entry)));
    insert(array, i, item);
    host.unlockObject(item);
  }
  CFRelease(entries);
  return array;
}

// A list filled when its pairs first run, so that a filtered run builds only what it measures.
struct FilledList {
  int64_t type = 0;
  int64_t entries = 0;
  REALobjectStruct* object = nullptr;
  LSSharedFileListRef ref = nullptr;

  void Fill() {
    if (object != nullptr) return;
    object = OpenList(type);
    ref = ListOf(object);
    AddFiles(ref, entries);
  }
};

}  // namespace

void AddSnapshotPairs() {
  using Snapshot = REALobjectStruct* (*)(REALobjectStruct*);
  using SeededSnapshot = REALobjectStruct* (*)(REALobjectStruct*, uint32_t*);
  const auto snapshot = reinterpret_cast<Snapshot>(Method(kListClass, "Snapshot as"));
  const auto seeded = reinterpret_cast<SeededSnapshot>(Method(kListClass, "Snapshot(byref"));

  // Recent applications, recent documents and recent servers.
  const int64_t sizes[][2] = {{10, 3}, {1000, 4}, {100000, 5}};
  for (const auto& size : sizes) {
    auto list = std::make_shared<FilledList>();
    list->entries = size[0];
    list->type = size[1];
    PairOptions options;
    options.entries = list->entries;
    options.batch = static_cast<int>(std::max<int64_t>(1, 2000 / list->entries));
    options.results = list->entries;
    options.countedCalls = static_cast<int>(std::max<int64_t>(1, 1000 / list->entries));
    options.before = [list] { list->Fill(); };
    const std::string entries = std::to_string(list->entries) + " entries";
    AddPair(
        "Snapshot, " + entries, [list, snapshot] { return snapshot(list->object); },
        [list] {
          UInt32 seed = 0;
          return FloorSnapshot(list->ref, &seed);
        },
        options);
    AddPair(
        "Snapshot(seed), " + entries,
        [list, seeded] {
          uint32_t seed = 0;
          REALobjectStruct* array = seeded(list->object, &seed);
          benchmark::DoNotOptimize(seed);
          return array;
        },
        [list] {
          UInt32 seed = 0;
          REALobjectStruct* array = FloorSnapshot(list->ref, &seed);
          benchmark::DoNotOptimize(seed);
          return array;
        },
        options);
  }
}

}  // namespace kvtbench
