// kvt_bench: every pair of the plug-in's path and its floor, run with repetitions, printed as one
// table of medians. Options are Google Benchmark's (--benchmark_filter=Snapshot, ...).
#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"
#include "plugin/PluginMain.h"

int main(int argc, char** argv) {
  kvtbench::UseTemporaryHome();
  kvtbench::StartPlugin();
  kvtbench::SetPluginCode(reinterpret_cast<const void*>(&REALPluginMain));
  kvtbench::AddMemberPairs();
  kvtbench::AddSnapshotPairs();
  kvtbench::AddInsertPairs();
  kvtbench::AddTextPairs();
  kvtbench::AddStoreBenchPairs();
  return kvtbench::RunPairs(argc, argv);
}
