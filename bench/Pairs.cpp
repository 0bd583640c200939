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
#include "standin-host/Arrays.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"

namespace kvtbench {
namespace {

std::deque<PairRow>& Rows() {
  static std::deque<PairRow> rows;  // a deque keeps every row where it is as rows are added
  return rows;
}

const void* gPluginCode = nullptr;
bool gRowsOnly = false;  // the table's rows without its heading, to follow another run's

constexpr int64_t kResultsPerRepetition = 40000;
// Pairs of one operation at two sizes: how far the plug-in's time may grow between them.
constexpr double kScalingGoal = 1.50;

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string GoalText(const Goal& goal) {
  switch (goal.kind) {
    case Goal::kNone:
      return "";
    case Goal::kAbove:
      return "≤ +" + Duration(goal.value);
    case Goal::kRatio:
      return "≤ " + Fixed(goal.value, 2) + "×" + (goal.floor.empty() ? "" : " " + goal.floor);
    case Goal::kTime:
      return "≤ " + Duration(goal.value);
  }
  return "";
}

// How far past its goal a figure is: a share of the goal, or for a figure twice the goal and more,
// how many times the goal it is.
std::string Over(double timesTheGoal) {
  if (timesTheGoal >= 2) return Fixed(timesTheGoal, timesTheGoal < 10 ? 1 : 0) + "× the goal";
  const double over = timesTheGoal - 1;
  return Fixed(100.0 * over, over < 0.1 ? 1 : 0) + "% over";
}

// "yes", or "no" with how far the figure is past the goal.
std::string MetText(const Goal& goal, double p, double f) {
  switch (goal.kind) {
    case Goal::kNone:
      return "";
    case Goal::kAbove:
      if (p - f <= goal.value) return "yes";
      return "no: " + Duration(p - f - goal.value) + " over";
    case Goal::kRatio:
      if (p <= goal.value * f) return "yes";
      return "no: " + Fixed(p / f, 2) + "×, " + Over(p / (goal.value * f));
    case Goal::kTime:
      if (p <= goal.value) return "yes";
      return "no: " + Over(p / goal.value);
  }
  return "";
}

std::string Entries(int64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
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
      auto plugin = run.counters.find("plugin");
      auto floor = run.counters.find("floor");
      if (plugin == run.counters.end() || floor == run.counters.end()) continue;
      if (run.run_type == Run::RT_Iteration) {
        samples_[name + "/plugin"].push_back(plugin->second.value);
        samples_[name + "/floor"].push_back(floor->second.value);
      }
      if (!median && !single) continue;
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
             "/ floor | plug-in's allocations per call | spread, plug-in / floor |\n"
             "|---|---:|---:|---:|---:|---|---|---:|---:|---:|\n";
    std::vector<const PairRow*> rows;
    for (const PairRow& row : Rows()) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const PairRow* a, const PairRow* b) {
      return a->options.section < b->options.section;
    });
    for (const PairRow* shown : rows) {
      const PairRow& row = *shown;
      double p = 0;
      double f = 0;
      if (!Medians(row, &p, &f)) {
        auto failure = failed_.find(row.name);
        if (failure != failed_.end())
          out << "| " << row.name << " | failed: " << failure->second << " |||||||\n";
        continue;  // filtered out
      }
      const Goal& goal = row.options.goal;
      out << "| " << row.name << " | " << Duration(p) << " | " << Duration(f) << " | "
          << (p >= f ? "+" : "−") << Duration(p >= f ? p - f : f - p) << " | " << Fixed(p / f, 3)
          << " | " << GoalText(goal) << " | " << MetText(goal, p, f) << " | ";
      if (row.options.entries > 0 && row.options.scaling != Scaling::kSame) {
        const auto n = static_cast<double>(row.options.entries);
        out << Duration(p / n) << " / " << Duration(f / n);
      }
      out << " | ";
      if (row.allocations >= 0) out << Fixed(row.allocations, 2);
      out << " | " << SpreadText(row.name) << " |\n";
    }
    FinalizeScaling(out, rows);
    out.flush();
  }

 private:
  // How far apart the repetitions of a side are: (slowest − fastest) / median; negative without
  // two of them.
  double Spread(const std::string& side) const {
    auto found = samples_.find(side);
    if (found == samples_.end() || found->second.size() < 2) return -1;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 == 1
                              ? values[values.size() / 2]
                              : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    return median > 0 ? (values.back() - values.front()) / median : -1;
  }

  // The spread of both sides in percent, flagged when either is over 10%: the machine was too busy
  // for the row's median to be trusted as it stands.
  std::string SpreadText(const std::string& name) const {
    const double p = Spread(name + "/plugin");
    const double f = Spread(name + "/floor");
    if (p < 0 || f < 0) return "";
    std::string text = Fixed(100 * p, 1) + "% / " + Fixed(100 * f, 1) + "%";
    if (p > 0.10 || f > 0.10) text += " ⚠ over 10%";
    return text;
  }

  bool Medians(const PairRow& row, double* p, double* f) const {
    auto plugin = medians_.find(row.name + "/plugin");
    auto floor = medians_.find(row.name + "/floor");
    if (plugin == medians_.end() || floor == medians_.end()) return false;
    *p = plugin->second;
    *f = floor->second;
    return true;
  }

  // The operations measured at several sizes, a row each: the plug-in's time (per entry, or in
  // all) at the larger size against the smaller, and the floor's for comparison. Rows of a run
  // that follows another's are marked "S|", so that bench/run can put them under this heading.
  void FinalizeScaling(std::ostream& out, const std::vector<const PairRow*>& rows) const {
    if (!gRowsOnly)
      out << "\n| operation | plug-in at the smaller size | plug-in at the larger | growth | "
             "goal | met | the floor's growth |\n"
             "|---|---:|---:|---:|---|---|---:|\n";
    std::map<std::string, std::map<int64_t, const PairRow*>> sizes;
    std::vector<std::string> operations;
    for (const PairRow* row : rows) {
      if (row->options.scaling == Scaling::kNone) continue;
      double p = 0;
      double f = 0;
      if (!Medians(*row, &p, &f)) continue;
      if (sizes.count(row->options.operation) == 0) operations.push_back(row->options.operation);
      sizes[row->options.operation][row->options.entries] = row;
    }
    for (const std::string& operation : operations) {
      const auto& bySize = sizes[operation];
      const PairRow* small = nullptr;
      const PairRow* large = nullptr;
      const Scaling scaling = bySize.begin()->second->options.scaling;
      if (scaling == Scaling::kPerEntry) {
        if (bySize.count(1000) == 0 || bySize.count(10000) == 0) continue;
        small = bySize.at(1000);
        large = bySize.at(10000);
      } else {
        if (bySize.size() < 2) continue;
        small = bySize.begin()->second;
        large = bySize.rbegin()->second;
      }
      double ps = 0;
      double fs = 0;
      double pl = 0;
      double fl = 0;
      Medians(*small, &ps, &fs);
      Medians(*large, &pl, &fl);
      const bool perEntry = scaling == Scaling::kPerEntry;
      const double ns = perEntry ? static_cast<double>(small->options.entries) : 1.0;
      const double nl = perEntry ? static_cast<double>(large->options.entries) : 1.0;
      const double growth = (pl / nl) / (ps / ns);
      const double floorGrowth = (fl / nl) / (fs / ns);
      const std::string unit = perEntry ? " per entry" : "";
      const Goal goal = Goal::Ratio(kScalingGoal, "");
      if (gRowsOnly) out << "S";
      out << "| " << operation << ", " << Entries(large->options.entries) << " against "
          << Entries(small->options.entries) << " " << small->options.unit
          << (perEntry ? ", per entry" : "") << " | " << Duration(ps / ns) << unit << " | "
          << Duration(pl / nl) << unit << " | " << Fixed(growth, 3) << "× | " << GoalText(goal)
          << (perEntry ? "" : " (the same)") << " | " << MetText(goal, growth, 1.0) << " | "
          << Fixed(floorGrowth, 3) << "× |\n";
    }
  }

  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> samples_;  // each repetition's figure, by side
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
