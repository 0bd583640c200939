// kvt_bench: every pair of the plug-in's path and its floor, run with repetitions, printed as one
// table of medians, then how soon Changed reaches the program after another process's rewrite.
// Options are Google Benchmark's (--benchmark_filter=Snapshot, ...).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"
#include "plugin/PluginMain.h"

// The library's ledger keeps every list's entries in one file that every list reads on every call,
// so the small stores are measured first, while it is small, and the recent documents after them,
// growing. The delay of Changed is no pair: it is measured before all of them and printed after
// the table, unless a filter leaves it out.
bool ChangedWanted(int argc, char** argv) {
  bool wanted = true;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--benchmark_filter=", 0) == 0)
      wanted = option.find("Changed") != std::string::npos;
  }
  return wanted;
}

// The option's value, or empty without it.
std::string Option(int argc, char** argv, const std::string& name) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind(name + "=", 0) == 0) return option.substr(name.size() + 1);
  }
  return "";
}

int main(int argc, char** argv) {
  kvtbench::UseTemporaryHome("kvtbench");
  // --kvt_plugin=FILE: the stores' pairs on the plug-in file a Linux Xojo app loads, loaded by the
  // host, rather than on the plug-in linked in (the test build, on the stand-in platform).
  const std::string file = Option(argc, argv, "--kvt_plugin");
  if (file.empty()) {
    kvtbench::StartPlugin();
    kvtbench::SetPluginCode(reinterpret_cast<const void*>(&REALPluginMain));
  } else {
    kvtbench::StartPluginFile(file);
  }
  // --kvt_memory: the table of the library's memory per entry held; --kvt_memory=LIST:N, one
  // list's figure, in a process of its own.
  const std::string memory = Option(argc, argv, "--kvt_memory");
  if (!memory.empty()) return kvtbench::MeasureMemory(memory);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--kvt_memory") continue;
    return kvtbench::PrintMemory(file.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"--kvt_plugin=" + file});
  }
  if (!file.empty()) {
    kvtbench::AddOtherStorePairs();
    for (int64_t entries : {int64_t{10}, int64_t{1000}, int64_t{10000}})
      kvtbench::AddRecentDocumentsStorePairs(entries);
    return kvtbench::RunPairs(argc, argv);
  }
  const std::string changed = ChangedWanted(argc, argv) ? kvtbench::MeasureChanged() : "";
  kvtbench::AddMemberPairs();
  kvtbench::AddTextPairs();
  kvtbench::AddOtherStorePairs();
  kvtbench::AddSnapshotPairs(10);
  kvtbench::AddInsertPairs(10);
  kvtbench::AddRecentDocumentsStorePairs(10);
  kvtbench::AddSnapshotPairs(1000);
  kvtbench::AddRecentDocumentsStorePairs(1000);
  kvtbench::AddInsertPairs(10000);
  kvtbench::AddRecentDocumentsStorePairs(10000);
  kvtbench::AddSnapshotPairs(100000);
  const int status = kvtbench::RunPairs(argc, argv);
  if (status == 0) std::fputs(changed.c_str(), stdout);
  return status;
}
