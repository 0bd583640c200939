#include "bench/common/BenchCommon.h"

#include <cstdio>
#include <cstdlib>

#include "tools/Home.h"

namespace kvtbench {
namespace {

std::string gHome;

void RemoveHome() {
  kvthome::RemoveFolder(gHome);
}

}  // namespace

void UseTemporaryHome(const char* prefix, bool dataDirs) {
  // The test build reads a list's files afresh after every change to check them: not here.
  setenv("KVT_SKIP_FRESH_READ_CHECK", "1", 1);  // NOLINT(concurrency-mt-unsafe): one thread yet
  gHome = kvthome::MakeTemporaryFolder(prefix);
  if (gHome.empty()) {
    std::fprintf(stderr, "%s: no temporary folder\n", prefix);
    std::_Exit(2);
  }
  std::atexit(&RemoveHome);
  kvthome::Layout layout;
  layout.dataDirs = dataDirs;
  kvthome::PointHomeAt(gHome, layout);
}

const std::string& TemporaryHome() {
  return gHome;
}

void StopRun(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::fflush(stderr);
  RemoveHome();
  std::_Exit(2);
}

std::string Duration(double ns) {
  char text[32];
  if (ns < 1e3) {
    std::snprintf(text, sizeof text, "%.1f ns", ns);
  } else if (ns < 1e6) {
    std::snprintf(text, sizeof text, "%.2f µs", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  }
  return text;
}

}  // namespace kvtbench
