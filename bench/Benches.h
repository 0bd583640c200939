// The pairs of each part of the plug-in, registered once the plug-in has started.
#ifndef KVT_BENCH_BENCHES_H
#define KVT_BENCH_BENCHES_H

#include <cstdint>
#include <string>
#include <vector>

namespace kvtbench {

// The table shows the pairs by section, in the order they were added; they run in that order.
enum Section { kMembers = 1, kSnapshots, kInsertions, kTexts, kStores };

void AddMemberPairs();
void AddTextPairs();
// The pairs on GTK's recent documents at one size: its file is written anew whenever the size
// changes, and a list that shrinks makes the ledger forget every entry that went, so they are
// added with the sizes growing.
void AddSnapshotPairs(int64_t entries);
void AddInsertPairs(int64_t entries);
// The recent documents against GLib, and up to 1,000 entries against GTK's recent-files manager.
void AddRecentDocumentsStorePairs(int64_t entries);
// The other stores: GTK's bookmarks of 10, 1,000 and 10,000 entries, and the autostart folder of
// 10 and 1,000 files.
void AddOtherStorePairs();

// The library's memory per entry of a list it holds: in a process of its own for each list and
// size (MeasureMemory, "GTK bookmarks:10000", prints "M<TAB>bytes held<TAB>bytes with the host's
// items"), printed as a table with each list's goal. `passOn` is what those processes are run
// with besides.
int MeasureMemory(const std::string& which);
int PrintMemory(const std::vector<std::string>& passOn);

// A line saying how soon Changed reaches a program after another process rewrites a store.
std::string MeasureChanged();

}  // namespace kvtbench

#endif
