// Snapshots of lists of 10, 1,000 and 100,000 entries, both forms, each against the service's
// snapshot plus what every program must receive: an array, and per entry one item object that
// holds a reference to its entry, inserted into the array (ServiceSnapshot).
#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"

namespace kvtbench {
void AddSnapshotPairs(int64_t entries) {
  using Snapshot = REALobjectStruct* (*)(REALobjectStruct*);
  using SeededSnapshot = REALobjectStruct* (*)(REALobjectStruct*, uint32_t*);
  const auto snapshot = reinterpret_cast<Snapshot>(Method(kListClass, "Snapshot as"));
  const auto seeded = reinterpret_cast<SeededSnapshot>(Method(kListClass, "Snapshot(byref"));

  // The recent documents, as GTK keeps them.
  {
    PairOptions options;
    options.section = kSnapshots;
    options.entries = entries;
    options.batch = static_cast<int>(std::max<int64_t>(1, 2000 / entries));
    options.results = entries;
    options.countedCalls = static_cast<int>(std::max<int64_t>(1, 1000 / entries));
    options.before = [entries] { FillRecentDocuments(entries); };
    if (entries > 10000) options.repetitions = 3;  // each call reads the whole file: seconds
    const std::string count = std::to_string(entries) + " entries";
    const auto list = [] { return RecentDocuments().object; };
    AddPair(
        "Snapshot, " + count, [list, snapshot] { return snapshot(list()); },
        [] {
          UInt32 seed = 0;
          return ServiceSnapshot(RecentDocuments().ref, &seed);
        },
        options);
    AddPair(
        "Snapshot(seed), " + count,
        [list, seeded] {
          uint32_t seed = 0;
          REALobjectStruct* array = seeded(list(), &seed);
          benchmark::DoNotOptimize(seed);
          return array;
        },
        [] {
          UInt32 seed = 0;
          REALobjectStruct* array = ServiceSnapshot(RecentDocuments().ref, &seed);
          benchmark::DoNotOptimize(seed);
          return array;
        },
        options);
  }
}

}  // namespace kvtbench
