// Pairs of benchmarks: the plug-in's path and its floor, the least work that gives the program the
// same result through the same service and host, measured side by side in the same run.
//
// Each side is a callable that does one call and answers what the program receives: a number, a
// host string or a host object (an array, an item). What it receives is kept and given back to
// the host after each batch of calls, outside the timed part, and the host's and the platform's
// call logs are emptied with it; so both sides are timed for the calls alone. After a pair is
// timed, the plug-in's side runs again in a pass of its own that counts the heap allocations the
// plug-in's own code makes per call.
#ifndef KVT_BENCH_PAIRS_H
#define KVT_BENCH_PAIRS_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct REALobjectStruct;
struct REALstringStruct;

namespace kvtbench {

// What a pair's goal is: the plug-in at most `value` ns above its floor, at most `value` times
// its floor, or at most `value` ns in all; or none, for a pair shown for its figures alone.
struct Goal {
  enum Kind { kNone, kAbove, kRatio, kTime };
  Kind kind = kRatio;
  double value = 1.10;
  // What the floor is, as the goal column names it ("GLib's load-change-save").
  std::string floor;

  static Goal Cheap() { return Goal{kAbove, 5.0, ""}; }
  static Goal Heavy() { return Goal{kRatio, 1.10, ""}; }
  static Goal Ratio(double ratio, std::string floor) {
    return Goal{kRatio, ratio, std::move(floor)};
  }
  static Goal Time(double ns) { return Goal{kTime, ns, ""}; }
  static Goal None() { return Goal{kNone, 0, ""}; }
};

// How the plug-in's side of pairs of one operation at several sizes must scale.
enum class Scaling {
  kNone,
  // The time per entry at 10,000 entries within 1.5 times that at 1,000.
  kPerEntry,
  // The time at the largest size within 1.5 times that at the smallest: the cost of a change
  // that touches one file must not grow with the files beside it.
  kSame,
};

struct PairOptions {
  Goal goal = Goal::Heavy();
  // Pairs of the same operation at other sizes, compared as `scaling` says, in a table of their
  // own; `entries` is the size.
  std::string operation;
  Scaling scaling = Scaling::kNone;
  // What `entries` counts, as the table names it.
  std::string unit = "entries";
  // Where the table shows the pair: by section, then in the order pairs were added.
  int section = 0;
  // Entries a call handles, for the time per entry of a snapshot; 0 for none.
  int64_t entries = 0;
  // The calls of one side timed together; what they hand the program is then given back.
  int batch = 256;
  // The host objects and strings one call leaves behind: the host keeps a record of every one it
  // ever freed, so a pair that makes them runs a fixed number of rounds per repetition, enough
  // for some 40,000 of them, rather than for a minimum time. 0 for a call that answers a number.
  int64_t results = 1;
  // Rounds per repetition for a pair whose calls are slow: set, it takes the place of the above.
  int64_t rounds = 0;
  // Repetitions of a pair whose calls are very slow; 0 for as many as the command line asks.
  int repetitions = 0;
  // The calls the allocation pass makes; 0 for none.
  int countedCalls = 1000;
  // Whether the system calls of each side's call are counted, in a traced process of their own.
  bool systemCalls = false;
  // Run before the pair is timed, and after; for state the plug-in keeps per process, such as
  // the host version, and for lists filled only when a pair needs them.
  std::function<void()> before;
  std::function<void()> after;
};

// What a side's calls handed the program, kept until the batch is given back.
class Received {
 public:
  explicit Received(size_t batch);
  void Take(REALstringStruct* string);
  void Take(REALobjectStruct* object);
  template <typename T>
  void Take(T value) {
    benchmark::DoNotOptimize(value);
  }
  // Gives every reference back and forgets the host's call log.
  void GiveBack();

 private:
  std::vector<REALstringStruct*> strings_;
  std::vector<REALobjectStruct*> objects_;
};

// A function of the plug-in's code, for the allocation pass to know which code is the plug-in's.
void SetPluginCode(const void* code);
// The allocation pass; the count per call, or -1 where allocations cannot be counted.
void StartCountingPlugin();
double StopCountingPlugin(int calls);

// Times `calls` calls of one side and gives back what they handed the program, with the clock
// stopped; answers the nanoseconds they took.
template <typename Call>
double TimeBatch(Call& call, int calls, Received& received) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) received.Take(call());
  const auto end = std::chrono::steady_clock::now();
  received.GiveBack();
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// A pair as the table shows it, filled in as its sides run.
struct PairRow {
  std::string name;
  PairOptions options;
  bool checked = false;
  bool counted = false;
  double allocations = -1;  // per call of the plug-in's side; -1 while not counted
  // Makes `calls` calls of each side, each between two marks a trace of the process's system
  // calls can find (MarkSystemCalls), the pair's state made before and undone after as when it
  // is timed; empty for a pair whose system calls are not counted.
  std::function<void(int calls)> traced;
};

// A system call that does nothing but show, in a trace of the program's system calls, where a
// side's call starts ("plugin", "floor") and where it ends ("end").
void MarkSystemCalls(const char* what);

// Empty when the two sides handed the program the same result (the same text in the same
// encoding, arrays of as many elements, the same number), else what differs. Gives both back.
std::string Compare(REALstringStruct* plugin, REALstringStruct* floor);
std::string Compare(REALobjectStruct* plugin, REALobjectStruct* floor);
// An array of as many elements as the floor counted entries, or any object where it counted one.
std::string Compare(REALobjectStruct* plugin, int64_t floorEntries);
template <typename T>
std::string Compare(T plugin, T floor) {
  if (plugin == floor) return "";
  return "the plug-in answers " + std::to_string(plugin) + ", the floor " + std::to_string(floor);
}

// Before a pair is first timed, both sides are called once and must agree.
template <typename Plugin, typename Floor>
bool Agree(benchmark::State& state, PairRow& row, Plugin& plugin, Floor& floor) {
  if (row.checked) return true;
  row.checked = true;
  auto fromPlugin = plugin();
  const std::string problem = Compare(fromPlugin, floor());
  if (problem.empty()) return true;
  state.SkipWithError(problem.c_str());
  row.checked = false;
  return false;
}

PairRow& AddPairRow(const std::string& pair, const PairOptions& options);
void AddBenchmark(const std::string& name, const PairOptions& options,
                  const std::function<void(benchmark::State&)>& body);

// Counts the plug-in's own allocations per call, over calls of their own.
template <typename Call>
void CountSide(PairRow& row, Call& call) {
  const int calls = row.options.countedCalls;
  Received received(static_cast<size_t>(calls));
  StartCountingPlugin();
  for (int i = 0; i < calls; ++i) received.Take(call());
  row.allocations = StopCountingPlugin(calls);
  row.counted = true;
  received.GiveBack();
}

// The time per call of each side, over the rounds of one repetition.
void ReportSides(benchmark::State& state, double pluginNs, double floorNs, double calls);

// Registers the pair as one benchmark. Each of its iterations is a round: a batch of calls of one
// side, then a batch of the other, the side that goes first changing every round. So both sides
// meet the host and the platform in the same state, however that state drifts over a run; the
// table's figures are the medians over the repetitions of each side's time per call.
template <typename Plugin, typename Floor>
void AddPair(const std::string& pair, Plugin plugin, Floor floor, PairOptions options = {}) {
  PairRow* row = &AddPairRow(pair, options);
  AddBenchmark(pair, options, [plugin, floor, row](benchmark::State& state) mutable {
    const PairOptions& o = row->options;
    if (o.before) o.before();
    if (Agree(state, *row, plugin, floor)) {
      Received received(static_cast<size_t>(o.batch));
      double pluginNs = 0;
      double floorNs = 0;
      bool pluginFirst = true;
      for (auto _ : state) {
        if (pluginFirst) pluginNs += TimeBatch(plugin, o.batch, received);
        floorNs += TimeBatch(floor, o.batch, received);
        if (!pluginFirst) pluginNs += TimeBatch(plugin, o.batch, received);
        pluginFirst = !pluginFirst;
      }
      ReportSides(state, pluginNs, floorNs, static_cast<double>(state.iterations()) * o.batch);
      if (!row->counted && o.countedCalls > 0) CountSide(*row, plugin);
    }
    if (o.after) o.after();
  });
  if (!options.systemCalls) return;
  row->traced = [plugin, floor, row](int calls) mutable {
    const PairOptions& o = row->options;
    if (o.before) o.before();
    Received received(1);
    auto traced = [&received, calls](auto& side, const char* name) {
      received.Take(side());  // once before, as before the timing
      received.GiveBack();
      for (int i = 0; i < calls; ++i) {
        MarkSystemCalls(name);
        received.Take(side());
        MarkSystemCalls("end");
        received.GiveBack();
      }
    };
    traced(plugin, "plugin");
    traced(floor, "floor");
    if (o.after) o.after();
  };
}

// A side whose call needs the list in a state of its own: `prepare` runs before each call and
// `finish` after it, both outside the timing, so that `call` is timed alone. The call answers a
// number, compared once between the sides before the pair is timed.
struct Step {
  std::function<void()> prepare;
  std::function<int64_t()> call;
  std::function<void()> finish;
};

// Registers a pair of steps as one benchmark: each round makes `options.batch` calls of one side
// and as many of the other, the side that goes first changing every round.
void AddStepPair(const std::string& pair, const Step& plugin, const Step& floor,
                 const PairOptions& options);

// Runs what was registered with the command line's options and prints the table of pairs; with
// --kvt_rows_only, its rows only, to follow the table of another run. With --kvt_pair_processes,
// each pair the filter leaves runs in a process of its own (this program again, with
// --kvt_samples: its figures as lines, "R<TAB>pair<TAB>plug-in ns<TAB>floor ns" a repetition), so
// that no pair meets what another left behind in the host, the service or the ledger; with
// --kvt_system_calls, the system calls of the pairs that count them are counted too, in a process
// of their own under strace (--kvt_trace=PAIR). --kvt_title=TEXT heads the table.
int RunPairs(int argc, char** argv);

}  // namespace kvtbench

#endif
