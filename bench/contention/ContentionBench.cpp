// How long one call waits when many processes change one list at once: 50 processes, each
// inserting 60 entries into the favourite items one call after another, every call timed. A call
// may wait at most 5 s in all for the locks the others hold; past that it fails (-36). The line
// printed gives the slowest call, the 99th percentile, the median, and how many calls failed;
// then whether every entry inserted is listed with an identifier of its own.
#include <CoreServices/CoreServices.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/common/BenchCommon.h"

namespace {

constexpr int kProcesses = 50;
constexpr int kEach = 60;
constexpr double kBoundSeconds = 5.0;

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One process's calls; each a line on `out`: whether it gave an item, and how long it took.
[[noreturn]] void Insert(int process, int out) {
  LSSharedFileListRef list =
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr);
  for (int i = 0; i < kEach; ++i) {
    const std::string text =
        "file:///srv/contention/" + std::to_string(process) + "-" + std::to_string(i);
    CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithString(nullptr, string, nullptr);
    const double start = Now();
    LSSharedFileListItemRef item = LSSharedFileListInsertItemURL(
        list, kLSSharedFileListItemLast, nullptr, nullptr, url, nullptr, nullptr);
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%d %.6f\n", item != nullptr ? 1 : 0, Now() - start);
    if (write(out, line, static_cast<size_t>(length)) != length) _exit(1);
    if (item != nullptr) CFRelease(item);
    CFRelease(url);
    CFRelease(string);
  }
  CFRelease(list);
  _exit(0);
}

}  // namespace

int main() {
  kvtbench::UseTemporaryHome("kvtcontention");
  int lines[2];
  if (pipe(lines) != 0) kvtbench::StopRun("kvt_contentionbench", "no pipe");
  // The processes are made before this one opens any list: none inherits a list or a watch.
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = fork();
    if (child < 0) kvtbench::StopRun("kvt_contentionbench", "cannot start a process");
    if (child == 0) {
      close(lines[0]);
      Insert(process, lines[1]);
    }
  }
  close(lines[1]);
  FILE* in = fdopen(lines[0], "r");
  std::vector<double> seconds;
  int failed = 0;
  int gave = 0;
  double took = 0;
  while (in != nullptr && std::fscanf(in, "%d %lf", &gave, &took) == 2) {
    seconds.push_back(took);
    if (gave == 0) ++failed;
  }
  int status = 0;
  while (wait(&status) > 0) {
  }
  if (seconds.size() != static_cast<size_t>(kProcesses) * kEach)
    kvtbench::StopRun("kvt_contentionbench", "a process ended before its calls did");
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();

  LSSharedFileListRef list =
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr);
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, nullptr);
  std::set<UInt32> ids;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot); ++i)
    ids.insert(LSSharedFileListItemGetID(static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot, i)))));
  const long listed = static_cast<long>(CFArrayGetCount(snapshot));
  CFRelease(snapshot);
  CFRelease(list);

  std::printf(
      "%d processes inserting %d entries each into one list at once: slowest call %.2f s, p99 "
      "%.2f s, median %.3f s, %d of %zu calls failed (goal: no call over %.0f s): %s; %ld entries "
      "listed for %zu inserted, %zu identifiers: %s\n",
      kProcesses, kEach, seconds[n - 1], seconds[n * 99 / 100], seconds[n / 2], failed, n,
      kBoundSeconds, seconds[n - 1] <= kBoundSeconds + 0.5 ? "yes" : "no", listed,
      n - static_cast<size_t>(failed), ids.size(),
      listed == static_cast<long>(ids.size()) &&
              listed == static_cast<long>(n - static_cast<size_t>(failed))
          ? "yes"
          : "no");
  std::fflush(stdout);
  // The stores' watch thread may still run: the process ends at once.
  std::_Exit(0);
}
