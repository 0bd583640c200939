// The pairs of each part of the plug-in, registered once the plug-in has started.
#ifndef KVT_BENCH_BENCHES_H
#define KVT_BENCH_BENCHES_H

namespace kvtbench {

void AddMemberPairs();
void AddSnapshotPairs();
void AddInsertPairs();
void AddTextPairs();
void AddStoreBenchPairs();

}  // namespace kvtbench

#endif
