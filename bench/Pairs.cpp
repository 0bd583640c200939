#include "bench/Pairs.h"

#include <KVTPlatformTesting.h>

#include <unistd.h>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "bench/alloc/AllocationCount.h"
#include "bench/common/BenchCommon.h"
#include "standin-host/Arrays.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"

namespace kvtbench {
namespace {

std::deque<PairRow>& Rows() {
  // The body that AddStepPair registers holds a pointer to its row until the run, which a vector
  // would leave dangling when it grew.
  static std::deque<PairRow> rows;  // a deque keeps every row where it is as rows are added
  return rows;
}

const void* gPluginCode = nullptr;
bool gRowsOnly = false;  // the table's rows without its heading, to follow another run's
bool gSamples = false;   // each repetition's figures as lines, for the process that runs this one
std::string gTitle;      // a line above the table

constexpr int64_t kResultsPerRepetition = 40000;
// What the marks of a traced process's calls start with.
constexpr const char kMark[] = "/nonexistent/kvt-bench-mark/";
// Pairs of one operation at two sizes: how far the plug-in's time may grow between them.
constexpr double kScalingGoal = 1.20;
// The system calls of a call against the floor's.
constexpr double kSystemCallsGoal = 2.0;

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A ratio of 1.5 without a named floor reads "≤ 1.50×"; a named floor follows after a space.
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
  // Callers pass figures above 1. 1.05 gives "5.0% over", 1.3 gives "30% over", 2.5 gives "2.5×
  // the goal" and 12 gives "12× the goal": small excesses keep a decimal so that they do not round
  // away.
  if (timesTheGoal >= 2) return Fixed(timesTheGoal, timesTheGoal < 10 ? 1 : 0) + "× the goal";
  const double over = timesTheGoal - 1;
  return Fixed(100.0 * over, over < 0.1 ? 1 : 0) + "% over";
}

// "yes", or "no" with how far the figure is past the goal.
std::string MetText(const Goal& goal, double p, double f) {
  // What p and f mean depends on the goal: kAbove limits their difference, kRatio their quotient,
  // and kTime looks at p alone. With a ratio goal of 1.5, p of 200 and f of 100, the quotient is
  // 2.00 and 200 / 150 is a third past the goal: "no: 2.00×, 33% over".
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
  // Working from the right keeps the remaining positions valid after each insertion. "10000" gets
  // its comma at 2, giving "10,000"; "100" starts at 0 and gets none, since the loop stops before
  // the front.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

// What the table is made of: each side's figure in every repetition, the pairs that failed, and
// the system calls per call of both sides where they were counted.
struct Figures {
  std::map<std::string, std::vector<double>> samples;  // by "pair/plugin" and "pair/floor"
  std::map<std::string, std::string> failed;
  std::map<std::string, std::pair<double, double>> systemCalls;  // plug-in, floor
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool Medians(const Figures& figures, const PairRow& row, double* p, double* f) {
  auto plugin = figures.samples.find(row.name + "/plugin");
  auto floor = figures.samples.find(row.name + "/floor");
  if (plugin == figures.samples.end() || floor == figures.samples.end() || plugin->second.empty() ||
      floor->second.empty())
    return false;
  *p = Median(plugin->second);
  *f = Median(floor->second);
  return true;
}

// How far apart the repetitions of a side are: (slowest − fastest) / median; negative without
// two of them.
double Spread(const Figures& figures, const std::string& side) {
  auto found = figures.samples.find(side);
  if (found == figures.samples.end() || found->second.size() < 2) return -1;
  const double median = Median(found->second);
  const auto [least, most] = std::minmax_element(found->second.begin(), found->second.end());
  return median > 0 ? (*most - *least) / median : -1;
}

// The spread of both sides in percent, flagged when either is over 10%: the machine was too busy
// for the row's median to be trusted as it stands.
std::string SpreadText(const Figures& figures, const std::string& name) {
  const double p = Spread(figures, name + "/plugin");
  const double f = Spread(figures, name + "/floor");
  if (p < 0 || f < 0) return "";
  std::string text = Fixed(100 * p, 1) + "% / " + Fixed(100 * f, 1) + "%";
  if (p > 0.10 || f > 0.10) text += " ⚠ over 10%";
  return text;
}

// The system calls a call of each side makes, against the goal of at most twice the floor's.
std::string SystemCallsText(const Figures& figures, const std::string& name) {
  auto found = figures.systemCalls.find(name);
  if (found == figures.systemCalls.end()) return "";
  const auto [p, f] = found->second;
  return Fixed(p, 1) + " / " + Fixed(f, 1) + ": " +
         MetText(Goal::Ratio(kSystemCallsGoal, ""), p, f);
}

// The operations measured at several sizes, a row each: the plug-in's time (per entry, or in
// all) at the larger size against the smaller, and the floor's for comparison. Rows of a run
// that follows another's are marked "S|", so that bench/run can put them under this heading.
void PrintScaling(std::ostream& out, const Figures& figures,
                  const std::vector<const PairRow*>& rows) {
  std::map<std::string, std::map<int64_t, const PairRow*>> sizes;
  std::vector<std::string> operations;
  for (const PairRow* row : rows) {
    if (row->options.scaling == Scaling::kNone) continue;
    double p = 0;
    double f = 0;
    if (!Medians(figures, *row, &p, &f)) continue;
    if (sizes.count(row->options.operation) == 0) operations.push_back(row->options.operation);
    sizes[row->options.operation][row->options.entries] = row;
  }
  if (!gRowsOnly && !operations.empty())
    out << "\n| operation | plug-in at the smaller size | plug-in at the larger | growth | "
           "goal | met | the floor's growth |\n"
           "|---|---:|---:|---:|---|---|---:|\n";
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
    Medians(figures, *small, &ps, &fs);
    Medians(figures, *large, &pl, &fl);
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

// The table of pairs, each with its goal, then the table of growth.
void PrintTable(std::ostream& out, const Figures& figures) {
  if (!gTitle.empty() && !gRowsOnly) out << gTitle << "\n\n";
  if (!gRowsOnly)
    out << "| pair | plug-in | floor | plug-in − floor | ratio | goal | met | per entry, plug-in "
           "/ floor | plug-in's allocations per call | spread, plug-in / floor | system calls "
           "per call, plug-in / floor (goal ≤ "
        << Fixed(kSystemCallsGoal, 0)
        << "×) |\n"
           "|---|---:|---:|---:|---:|---|---|---:|---:|---:|---|\n";
  std::vector<const PairRow*> rows;
  for (const PairRow& row : Rows()) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const PairRow* a, const PairRow* b) {
    return a->options.section < b->options.section;
  });
  for (const PairRow* shown : rows) {
    const PairRow& row = *shown;
    double p = 0;
    double f = 0;
    if (!Medians(figures, row, &p, &f)) {
      auto failure = figures.failed.find(row.name);
      if (failure != figures.failed.end())
        out << "| " << row.name << " | failed: " << failure->second << " ||||||||\n";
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
    out << " | " << SpreadText(figures, row.name) << " | " << SystemCallsText(figures, row.name)
        << " |\n";
  }
  PrintScaling(out, figures, rows);
  out.flush();
}

// Collects each side's figure per repetition; once all have run, prints the table, or with
// --kvt_samples the figures as lines for the process that runs this one. While they run, a line
// per pair goes to the error stream.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override {
    if (!gSamples) PrintBasicContext(&GetErrorStream(), context);
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) {
        figures_.failed[name] = run.error_message;
        continue;
      }
      auto plugin = run.counters.find("plugin");
      auto floor = run.counters.find("floor");
      if (plugin == run.counters.end() || floor == run.counters.end()) continue;
      if (run.run_type == Run::RT_Iteration) {
        figures_.samples[name + "/plugin"].push_back(plugin->second.value);
        figures_.samples[name + "/floor"].push_back(floor->second.value);
      }
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single)
        GetErrorStream() << name << ": " << Duration(plugin->second.value) << " against "
                         << Duration(floor->second.value) << std::endl;
    }
  }

  void Finalize() override {
    std::ostream& out = GetOutputStream();
    if (!gSamples) return PrintTable(out, figures_);
    for (const auto& [side, values] : figures_.samples) {
      const size_t slash = side.rfind('/');
      if (side.compare(slash + 1, std::string::npos, "plugin") != 0) continue;
      const std::vector<double>& floors = figures_.samples[side.substr(0, slash) + "/floor"];
      for (size_t i = 0; i < values.size() && i < floors.size(); ++i)
        out << "R\t" << side.substr(0, slash) << "\t" << Fixed(values[i], 3) << "\t"
            << Fixed(floors[i], 3) << "\n";
    }
    for (const auto& [name, why] : figures_.failed) out << "F\t" << name << "\t" << why << "\n";
    for (const PairRow& row : Rows())
      if (row.counted) out << "A\t" << row.name << "\t" << Fixed(row.allocations, 4) << "\n";
    out.flush();
  }

 private:
  Figures figures_;
};

}  // namespace

Received::Received(size_t batch) {
  // Room for a whole batch is made up front, so that taking up to that many results of a kind
  // allocates nothing on the way.
  strings_.reserve(batch);
  objects_.reserve(batch);
}

void Received::Take(REALstringStruct* string) {
  // Nulls are not kept, so GiveBack has only real strings to release.
  if (string != nullptr) strings_.push_back(string);
}

void Received::Take(REALobjectStruct* object) {
  if (object != nullptr) objects_.push_back(object);
}

void Received::GiveBack() {
  for (REALstringStruct* string : strings_) kvthost::ReleaseString(string, "REALUnlockString");
  for (REALobjectStruct* object : objects_) kvthost::ReleaseObject(object);
  // Clearing keeps the capacity, so the next batch fits without a new allocation.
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
  // The encoding counts too: equal bytes marked with different encodings are a difference. An
  // empty answer means that the sides agree.
  if (fromPlugin.bytes() != fromFloor.bytes() || fromPlugin.encoding() != fromFloor.encoding())
    return "the plug-in gives \"" + fromPlugin.bytes() + "\", the floor \"" + fromFloor.bytes() +
           "\"";
  return "";
}

std::string Compare(REALobjectStruct* plugin, REALobjectStruct* floor) {
  kvthost::ObjectRef fromPlugin(plugin);
  kvthost::ObjectRef fromFloor(floor);
  if (!fromPlugin || !fromFloor) return "a side gave no object";
  // Objects are compared by shape only: both must be arrays or neither, and arrays must have
  // equally many elements. What the elements hold is not looked at.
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
  // An object that is not an array counts as one entry, so single results can be checked with the
  // same function.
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
  // Counting is ended before the check, so it stops even when the figure is then dropped.
  // Otherwise the total is shared out over the calls, which must not be 0: 6 allocations in 3
  // calls give 2.
  const long counted = StopCounting();
  if (!CanCountAllocations() || gPluginCode == nullptr) return -1;
  return static_cast<double>(counted) / calls;
}

PairRow& AddPairRow(const std::string& pair, const PairOptions& options) {
  PairRow& row = Rows().emplace_back();
  row.name = pair;
  row.options = options;
  return row;
}

void ReportSides(benchmark::State& state, double pluginNs, double floorNs, double calls) {
  if (calls <= 0) return;
  state.counters["plugin"] = pluginNs / calls;
  state.counters["floor"] = floorNs / calls;
}

namespace {

// One call of the step, the time of the call alone.
double TimeStep(const Step& step, int64_t* answer) {
  // Preparing and finishing stay outside the two clock readings, and either may be left empty.
  if (step.prepare) step.prepare();
  const auto start = std::chrono::steady_clock::now();
  *answer = step.call();
  const auto end = std::chrono::steady_clock::now();
  // Keeps the compiler from dropping a call whose answer nobody reads.
  benchmark::DoNotOptimize(*answer);
  if (step.finish) step.finish();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// One call of the step between the marks of its side.
void TraceStep(const Step& step, const char* side) {
  if (step.prepare) step.prepare();
  MarkSystemCalls(side);
  const int64_t answer = step.call();
  MarkSystemCalls("end");
  benchmark::DoNotOptimize(answer);
  if (step.finish) step.finish();
}

double TimeSteps(const Step& step, int calls) {
  double ns = 0;
  int64_t answer = 0;
  // The sum of the single calls is returned, not their mean; ReportSides divides by the number of
  // calls at the end.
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
  if (!options.systemCalls) return;
  row->traced = [plugin, floor, row](int calls) {
    const PairOptions& o = row->options;
    if (o.before) o.before();
    int64_t answer = 0;
    TimeStep(plugin, &answer);  // once before, as before the timing
    for (int i = 0; i < calls; ++i) TraceStep(plugin, "plugin");
    TimeStep(floor, &answer);
    for (int i = 0; i < calls; ++i) TraceStep(floor, "floor");
    if (o.after) o.after();
  };
}

void AddBenchmark(const std::string& name, const PairOptions& options,
                  const std::function<void(benchmark::State&)>& body) {
  benchmark::internal::Benchmark* benchmark =
      benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); });
  benchmark->Unit(benchmark::kNanosecond);
  // A number set here for one pair takes precedence over the repetitions given on the command
  // line.
  if (options.repetitions > 0) benchmark->Repetitions(options.repetitions);
  // A fixed number of rounds goes first, then one worked out from the results per call. With
  // neither, the library chooses the iterations itself from the minimum time.
  if (options.rounds > 0) {
    benchmark->Iterations(options.rounds);
  } else if (options.results > 0) {
    // Both sides produce results, hence the 2. A batch of 10 with 1,000 results makes 20,000 a
    // round, so 2 rounds; with 10,000 results the division gives 0, which is raised to 1.
    const int64_t perRound = int64_t{2} * options.batch * options.results;
    benchmark->Iterations(std::max<int64_t>(1, kResultsPerRepetition / perRound));
  }
}

void MarkSystemCalls(const char* what) {
  // A path that cannot exist, written without allocating, so that the marks alone stand between
  // a call's own system calls.
  char path[64];
  std::snprintf(path, sizeof path, "%s%s", kMark, what);
  benchmark::DoNotOptimize(access(path, F_OK));
}

namespace {

// The calls of each side a traced process makes.
constexpr int kTracedCalls = 4;

// The pair's name as a filter of Google Benchmark that matches it alone.
std::string FilterFor(const std::string& name) {
  std::string pattern = "^";
  for (char c : name) {
    if (std::strchr(".[]{}()\\*+?|^$", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern + "(/|$)";
}

// The system calls per call of each side, from a trace of a process that made kTracedCalls calls
// of each between marks (strace writes a line per call, and one per signal: "--- SIG...").
bool ReadTrace(const std::string& trace, std::pair<double, double>* perCall) {
  std::FILE* file = std::fopen(trace.c_str(), "r");
  if (file == nullptr) return false;
  long counts[2] = {0, 0};
  long calls[2] = {0, 0};
  int side = -1;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const char* mark = std::strstr(line, kMark);
    if (mark != nullptr) {
      mark += std::strlen(kMark);
      if (std::strncmp(mark, "plugin", 6) == 0) {
        side = 0;
      } else if (std::strncmp(mark, "floor", 5) == 0) {
        side = 1;
      } else if (side >= 0) {
        ++calls[side];
        side = -1;
      }
      continue;
    }
    // A line of a call strace could not finish writing at once goes on a line that says so.
    if (side >= 0 && std::strncmp(line, "---", 3) != 0 && std::strncmp(line, "+++", 3) != 0 &&
        std::strstr(line, "resumed>") == nullptr)
      ++counts[side];
  }
  std::fclose(file);
  if (calls[0] == 0 || calls[1] == 0) return false;
  *perCall = {static_cast<double>(counts[0]) / static_cast<double>(calls[0]),
              static_cast<double>(counts[1]) / static_cast<double>(calls[1])};
  return true;
}

// Runs each pair the filter leaves in a process of its own, then, where the pair counts them and
// strace is there, its system calls in a traced one; prints the table of them all.
int RunInProcesses(const std::string& filter, const std::vector<std::string>& passOn,
                   bool systemCalls) {
  const std::string self = ThisProgram();
  const std::regex pattern(filter.empty() ? "." : filter, std::regex::extended);
  const bool strace = std::system("strace -V >/dev/null 2>&1") == 0;
  Figures figures;
  for (PairRow& row : Rows()) {
    if (!std::regex_search(row.name, pattern)) continue;
    std::vector<std::string> command{self, "--kvt_samples",
                                     "--benchmark_filter=" + FilterFor(row.name)};
    command.insert(command.end(), passOn.begin(), passOn.end());
    std::string out;
    const bool ran = RunProgram(command, &out) == 0;
    std::istringstream lines(out);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      if (fields.size() == 4 && fields[0] == "R") {
        figures.samples[fields[1] + "/plugin"].push_back(std::strtod(fields[2].c_str(), nullptr));
        figures.samples[fields[1] + "/floor"].push_back(std::strtod(fields[3].c_str(), nullptr));
        any = true;
      } else if (fields.size() == 3 && fields[0] == "F") {
        figures.failed[fields[1]] = fields[2];
      } else if (fields.size() == 3 && fields[0] == "A" && fields[1] == row.name) {
        row.allocations = std::strtod(fields[2].c_str(), nullptr);
      }
    }
    if (!ran && !any && figures.failed.count(row.name) == 0)
      figures.failed[row.name] = "its process failed";
    if (!any || !row.options.systemCalls || !systemCalls || !strace) continue;
    std::fprintf(stderr, "%s: its system calls\n", row.name.c_str());
    const std::string trace = TemporaryHome() + "/trace";
    std::vector<std::string> traced{
        "strace", "-qq", "-o", trace, "--", self, "--kvt_trace=" + row.name};
    traced.insert(traced.end(), passOn.begin(), passOn.end());
    std::string ignored;
    std::pair<double, double> perCall;
    if (RunProgram(traced, &ignored) == 0 && ReadTrace(trace, &perCall))
      figures.systemCalls[row.name] = perCall;
    std::remove(trace.c_str());
  }
  PrintTable(std::cout, figures);
  return 0;
}

// In a traced process: the calls of the pair of that name, between their marks.
int Trace(const std::string& name) {
  for (const PairRow& row : Rows()) {
    if (row.name != name || !row.traced) continue;
    row.traced(kTracedCalls);
    return 0;
  }
  std::fprintf(stderr, "no pair %s counts its system calls\n", name.c_str());
  return 1;
}

}  // namespace

int RunPairs(int argc, char** argv) {
  // The defaults of a run that the table is made of; options on the command line come later and
  // win.
  std::vector<char*> args{argv[0]};
  std::string defaults[] = {"--benchmark_repetitions=5", "--benchmark_min_time=0.1"};
  for (std::string& option : defaults) args.push_back(option.data());
  bool processes = false;
  bool systemCalls = false;
  std::string filter;
  std::vector<std::string> passOn;  // what a pair's own process is run with
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--kvt_rows_only") {
      gRowsOnly = true;
    } else if (option == "--kvt_samples") {
      gSamples = true;
    } else if (option == "--kvt_pair_processes") {
      processes = true;
    } else if (option == "--kvt_system_calls") {
      systemCalls = true;
    } else if (option.rfind("--kvt_title=", 0) == 0) {
      gTitle = option.substr(12);
    } else if (option.rfind("--kvt_trace=", 0) == 0) {
      return Trace(option.substr(12));
    } else if (option.rfind("--kvt_", 0) == 0) {
      passOn.push_back(option);  // the program's own, read before
    } else if (option.rfind("--benchmark_filter=", 0) == 0) {
      filter = option.substr(19);
      args.push_back(argv[i]);
    } else {
      passOn.push_back(option);
      args.push_back(argv[i]);
    }
  }
  if (processes) return RunInProcesses(filter, passOn, systemCalls);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kvtbench
