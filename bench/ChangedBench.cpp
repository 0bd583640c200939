// How soon "Changed" reaches a program after another process rewrites the store: a child process
// adds a line to GTK's bookmarks file as GTK does (the whole file written anew and renamed into
// place, by g_file_set_contents), and the time is taken from the moment it has finished to the
// moment the list object's handler runs on the main run loop.
#include <CoreFoundation/CoreFoundation.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "standin-host/Events.h"
#include "standin-host/Objects.h"

namespace kvtbench {
namespace {

constexpr int kRewrites = 9;
constexpr double kGoalMs = 50.0;
constexpr double kGiveUpSeconds = 2.0;

int gChanges = 0;

void OnChanged(REALobjectStruct*) {
  ++gChanges;
}

std::string BookmarksFile() {
  return TemporaryHome() + "/.config/gtk-3.0/bookmarks";
}

// Another program's rewrite, in a process of its own.
void RewriteInAnotherProcess(int n) {
  const pid_t child = fork();
  if (child == 0) {
    char* contents = nullptr;
    gsize length = 0;
    std::string text;
    if (g_file_get_contents(BookmarksFile().c_str(), &contents, &length, nullptr))
      text.assign(contents, length);
    g_free(contents);
    text += "file:///srv/elsewhere/folder-" + std::to_string(n) + " Written elsewhere\n";
    _exit(g_file_set_contents(BookmarksFile().c_str(), text.data(),
                              static_cast<gssize>(text.size()), nullptr)
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

std::string MeasureChanged() {
  using Clock = std::chrono::steady_clock;
  g_mkdir_with_parents((TemporaryHome() + "/.config/gtk-3.0").c_str(), 0700);
  using Constructor = void (*)(REALobjectStruct*, int64_t);
  using Snapshot = REALobjectStruct* (*)(REALobjectStruct*);
  const auto construct = reinterpret_cast<Constructor>(Method(kListClass, "Constructor("));
  const auto snapshot = reinterpret_cast<Snapshot>(Method(kListClass, "Snapshot as"));
  REALobjectStruct* list = kvthost::NewObject(kListClass);
  kvthost::AttachHandler(list, "Changed", &OnChanged);
  construct(list, 2);                      // the sidebar's favourite items, GTK's bookmarks
  kvthost::ReleaseObject(snapshot(list));  // the list has been read once
  // Whatever is pending from before is delivered first.
  while (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true) == kCFRunLoopRunHandledSource) {
  }

  std::vector<double> delays;
  for (int n = 0; n < kRewrites; ++n) {
    gChanges = 0;
    RewriteInAnotherProcess(n);
    const Clock::time_point written = Clock::now();
    while (gChanges == 0 &&
           std::chrono::duration<double>(Clock::now() - written).count() < kGiveUpSeconds)
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.001, true);
    if (gChanges == 0) break;
    delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
  }
  kvthost::ReleaseObject(list);

  char line[256];
  if (delays.size() < kRewrites) {
    std::snprintf(line, sizeof line,
                  "Changed did not reach the program within %.0f s of another process's rewrite "
                  "of GTK's bookmarks (goal ≤ %.0f ms): no\n",
                  kGiveUpSeconds, kGoalMs);
    return line;
  }
  std::sort(delays.begin(), delays.end());
  const double median = delays[delays.size() / 2];
  std::snprintf(line, sizeof line,
                "Changed reached the program %.1f ms after another process rewrote "
                "GTK's bookmarks (median of %d rewrites, slowest %.1f ms; goal ≤ %.0f ms): %s\n",
                median, kRewrites, delays.back(), kGoalMs, median <= kGoalMs ? "yes" : "no");
  return line;
}

}  // namespace kvtbench
