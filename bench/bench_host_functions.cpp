// The cost of a call through a filled host-function cache: one load and one indirect call.
#include <benchmark/benchmark.h>

#include "host/Host.h"
#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"

namespace {

uint32_t StringEncoding(REALstringStruct*) {
  return 0x08000100;
}

void BM_FilledCache(benchmark::State& state) {
  kvthost::AddEntry("REALGetStringEncoding", reinterpret_cast<void*>(&StringEncoding));
  kvthost::Start(&REALPluginMain);
  for (auto _ : state) benchmark::DoNotOptimize(REALGetStringEncoding(nullptr));
}
BENCHMARK(BM_FilledCache);

}  // namespace

BENCHMARK_MAIN();
