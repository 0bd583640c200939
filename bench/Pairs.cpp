#include "bench/Pairs.h"

#include <KVTPlatformTesting.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <optional>

#include "bench/alloc/AllocationCount.h"
#include "bench/common/BenchCommon.h"
#include "host/Arrays.h"
#include "host/Host.h"
#include "host/Objects.h"
#include "host/Strings.h"

namespace kvtbench {
namespace {

std::deque<PairRow>& Rows() {
  static std::deque<PairRow> rows;  // a deque keeps every row where it is as rows are added
  return rows;
}

const void* gPluginCode = nullptr;
bool gRowsOnly = false;  // the table's rows without its heading, to follow another run's

constexpr double kCheapGoalNs = 5.0;
constexpr int64_t kResultsPerRepetition = 40000;
constexpr double kHeavyGoalRatio = 1.10;
constexpr double kStoreGoalRatio = 1.50;

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

const char* GoalText(Goal goal) {
  switch (goal) {
    case Goal::Cheap:
      return "≤ +5 ns";
    case Goal::Heavy:
      return "≤ 1.10×";
    case Goal::Store:
      return "≤ 1.50× GLib";
  }
  return "";
}

// Collects the median of every side and prints the pairs as one table once all have run; while
// they run, a line per side goes to the error stream.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override {
    PrintBasicContext(&GetErrorStream(), context);
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) {
        failed_[name] = run.error_message;
        continue;
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      auto plugin = run.counters.find("plugin");
      auto floor = run.counters.find("floor");
      if (plugin == run.counters.end() || floor == run.counters.end()) continue;
      medians_[name + "/plugin"] = plugin->second.value;
      medians_[name + "/floor"] = floor->second.value;
      GetErrorStream() << name << ": " << Duration(plugin->second.value) << " against "
                       << Duration(floor->second.value) << std::endl;
    }
  }

  void Finalize() override {
    std::ostream& out = GetOutputStream();
    if (!gRowsOnly)
      out << "| pair | plug-in | floor | plug-in − floor | ratio | goal | met | per entry, plug-in "
             "/ floor | plug-in's allocations per call |\n";
    if (!gRowsOnly) out << "|---|---:|---:|---:|---:|---|---|---:|---:|\n";
    std::vector<const PairRow*> rows;
    for (const PairRow& row : Rows()) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const PairRow* a, const PairRow* b) {
      return a->options.section < b->options.section;
    });
    for (const PairRow* shown : rows) {
      const PairRow& row = *shown;
      auto plugin = medians_.find(row.name + "/plugin");
      auto floor = medians_.find(row.name + "/floor");
      if (plugin == medians_.end() || floor == medians_.end()) {
        auto failure = failed_.find(row.name);
        if (failure != failed_.end())
          out << "| " << row.name << " | failed: " << failure->second << " |||||||\n";
        continue;  // filtered out
      }
      const double p = plugin->second;
      const double f = floor->second;
      const Goal goal = row.options.goal;
      const bool met = goal == Goal::Cheap   ? p - f <= kCheapGoalNs
                       : goal == Goal::Heavy ? p <= kHeavyGoalRatio * f
                                             : p <= kStoreGoalRatio * f;
      out << "| " << row.name << " | " << Duration(p) << " | " << Duration(f) << " | "
          << (p >= f ? "+" : "−") << Duration(p >= f ? p - f : f - p) << " | " << Fixed(p / f, 3)
          << " | " << GoalText(goal) << " | " << (met ? "yes" : "no") << " | ";
      if (row.options.entries > 0) {
        const auto n = static_cast<double>(row.options.entries);
        out << Duration(p / n) << " / " << Duration(f / n);
      }
      out << " | ";
      if (row.allocations >= 0) out << Fixed(row.allocations, 2);
      out << " |\n";
    }
    out.flush();
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::string> failed_;
};

}  // namespace

Received::Received(size_t batch) {
  strings_.reserve(batch);
  objects_.reserve(batch);
}

void Received::Take(REALstringStruct* string) {
  if (string != nullptr) strings_.push_back(string);
}

void Received::Take(REALobjectStruct* object) {
  if (object != nullptr) objects_.push_back(object);
}

void Received::GiveBack() {
  for (REALstringStruct* string : strings_) kvthost::ReleaseString(string, "REALUnlockString");
  for (REALobjectStruct* object : objects_) kvthost::ReleaseObject(object);
  strings_.clear();
  objects_.clear();
  // The host's and the platform's call logs grow with every call; kept short, both sides find them
  // alike.
  kvthost::ClearLog();
  kvtplatform::ClearServiceCalls();
}

std::string Compare(REALstringStruct* plugin, REALstringStruct* floor) {
  kvthost::StringRef fromPlugin(plugin);
  kvthost::StringRef fromFloor(floor);
  if (!fromPlugin || !fromFloor) return "a side gave no string";
  if (fromPlugin.bytes() != fromFloor.bytes() || fromPlugin.encoding() != fromFloor.encoding())
    return "the plug-in gives \"" + fromPlugin.bytes() + "\", the floor \"" + fromFloor.bytes() +
           "\"";
  return "";
}

std::string Compare(REALobjectStruct* plugin, REALobjectStruct* floor) {
  kvthost::ObjectRef fromPlugin(plugin);
  kvthost::ObjectRef fromFloor(floor);
  if (!fromPlugin || !fromFloor) return "a side gave no object";
  if (kvthost::IsObjectArray(plugin) != kvthost::IsObjectArray(floor))
    return "one side gave an array, the other none";
  if (kvthost::IsObjectArray(plugin)) {
    const size_t p = kvthost::ArrayElements(plugin).size();
    const size_t f = kvthost::ArrayElements(floor).size();
    if (p != f)
      return "the plug-in's array has " + std::to_string(p) + " elements, the floor's " +
             std::to_string(f);
  }
  return "";
}

std::string Compare(REALobjectStruct* plugin, int64_t floorEntries) {
  kvthost::ObjectRef fromPlugin(plugin);
  if (!fromPlugin) return "the plug-in gave no object";
  const int64_t entries = kvthost::IsObjectArray(plugin)
                              ? static_cast<int64_t>(kvthost::ArrayElements(plugin).size())
                              : 1;
  if (entries != floorEntries)
    return "the plug-in gives " + std::to_string(entries) + " entries, GLib " +
           std::to_string(floorEntries);
  return "";
}

void SetPluginCode(const void* code) {
  gPluginCode = code;
}

void StartCountingPlugin() {
  StartCounting(gPluginCode);
}

double StopCountingPlugin(int calls) {
  const long counted = StopCounting();
  if (!CanCountAllocations() || gPluginCode == nullptr) return -1;
  return static_cast<double>(counted) / calls;
}

PairRow& AddPairRow(const std::string& pair, const PairOptions& options) {
  Rows().push_back(PairRow{pair, options});
  return Rows().back();
}

void ReportSides(benchmark::State& state, double pluginNs, double floorNs, double calls) {
  if (calls <= 0) return;
  state.counters["plugin"] = pluginNs / calls;
  state.counters["floor"] = floorNs / calls;
}

namespace {

// One call of the step, the time of the call alone.
double TimeStep(const Step& step, int64_t* answer) {
  if (step.prepare) step.prepare();
  const auto start = std::chrono::steady_clock::now();
  *answer = step.call();
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(*answer);
  if (step.finish) step.finish();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

double TimeSteps(const Step& step, int calls) {
  double ns = 0;
  int64_t answer = 0;
  for (int i = 0; i < calls; ++i) ns += TimeStep(step, &answer);
  return ns;
}

}  // namespace

void AddStepPair(const std::string& pair, const Step& plugin, const Step& floor,
                 const PairOptions& options) {
  PairRow* row = &AddPairRow(pair, options);
  AddBenchmark(pair, options, [plugin, floor, row](benchmark::State& state) {
    const PairOptions& o = row->options;
    if (o.before) o.before();
    bool agree = true;
    if (!row->checked) {
      int64_t fromPlugin = 0;
      int64_t fromFloor = 0;
      TimeStep(plugin, &fromPlugin);
      TimeStep(floor, &fromFloor);
      const std::string problem = Compare(fromPlugin, fromFloor);
      agree = problem.empty();
      row->checked = agree;
      if (!agree) state.SkipWithError(problem.c_str());
    }
    if (agree) {
      double pluginNs = 0;
      double floorNs = 0;
      bool pluginFirst = true;
      for (auto _ : state) {
        if (pluginFirst) pluginNs += TimeSteps(plugin, o.batch);
        floorNs += TimeSteps(floor, o.batch);
        if (!pluginFirst) pluginNs += TimeSteps(plugin, o.batch);
        pluginFirst = !pluginFirst;
      }
      ReportSides(state, pluginNs, floorNs, static_cast<double>(state.iterations()) * o.batch);
    }
    if (o.after) o.after();
  });
}

void AddBenchmark(const std::string& name, const PairOptions& options,
                  const std::function<void(benchmark::State&)>& body) {
  benchmark::internal::Benchmark* benchmark =
      benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); });
  benchmark->Unit(benchmark::kNanosecond);
  if (options.repetitions > 0) benchmark->Repetitions(options.repetitions);
  if (options.rounds > 0) {
    benchmark->Iterations(options.rounds);
  } else if (options.results > 0) {
    const int64_t perRound = int64_t{2} * options.batch * options.results;
    benchmark->Iterations(std::max<int64_t>(1, kResultsPerRepetition / perRound));
  }
}

int RunPairs(int argc, char** argv) {
  // The defaults of a run that the table is made of; options on the command line come later and
  // win.
  std::vector<char*> args{argv[0]};
  std::string defaults[] = {"--benchmark_repetitions=5", "--benchmark_min_time=0.1"};
  for (std::string& option : defaults) args.push_back(option.data());
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--kvt_rows_only") {
      gRowsOnly = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kvtbench
