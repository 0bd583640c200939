// kvt_removeall_bench: RemoveAllItems on GTK bookmarks of n entries, each known to the ledger,
// against GLib writing the emptied file; the list is filled again outside the timed part.
//
//   build/bench/out/kvt_removeall_bench [Google Benchmark's options]
#include <CoreServices/CoreServices.h>
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdint>
#include <string>

#include "bench/common/BenchCommon.h"

namespace {

std::string BookmarksFile() {
  return kvtbench::TemporaryHome() + "/.config/gtk-3.0/bookmarks";
}

// Replaces the whole file, so nothing from an earlier iteration stays. Each line is a bare URI
// without a label; an n of 2 gives entry-0 and entry-1.
void WriteBookmarks(int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += "file:///srv/projects/entry-" + std::to_string(i) + "\n";
  g_mkdir_with_parents((kvtbench::TemporaryHome() + "/.config/gtk-3.0").c_str(), 0700);
  if (!g_file_set_contents(BookmarksFile().c_str(), text.data(), static_cast<gssize>(text.size()),
                           nullptr))
    kvtbench::StopRun("kvt_removeall_bench", "cannot write " + BookmarksFile());
}

// One list reference serves all iterations. Each timed call leaves the store empty, so the file
// has to be filled again before the next one.
void RemoveAllItems(benchmark::State& state) {
  LSSharedFileListRef list =
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    WriteBookmarks(state.range(0));
    CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, nullptr);  // the ledger knows them
    // A list that read fewer entries than were written would have less to remove, and the time
    // would be reported for the wrong size.
    if (CFArrayGetCount(snapshot) != state.range(0))
      kvtbench::StopRun("kvt_removeall_bench", "the list does not hold what was written");
    CFRelease(snapshot);
    state.ResumeTiming();
    if (LSSharedFileListRemoveAllItems(list) != noErr)
      kvtbench::StopRun("kvt_removeall_bench", "RemoveAllItems failed");
  }
  CFRelease(list);
}

// The file is filled here too, so that the timed write replaces one of the same size as the
// plug-in's side meets.
void GLibWritesTheEmptiedFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    WriteBookmarks(state.range(0));
    state.ResumeTiming();
    if (!g_file_set_contents(BookmarksFile().c_str(), "", 0, nullptr))
      kvtbench::StopRun("kvt_removeall_bench", "cannot write " + BookmarksFile());
  }
}

// The argument reaches the function as state.range(0), the number of entries.
BENCHMARK(RemoveAllItems)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(GLibWritesTheEmptiedFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Comes before any benchmark runs, because the bookmarks path is built from TemporaryHome().
  kvtbench::UseTemporaryHome("kvtremoveall");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
