#include "bench/common/BenchCommon.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace kvtbench {
namespace {

std::string gHome;

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

void RemoveHome() {
  if (!gHome.empty()) nftw(gHome.c_str(), &RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void UseTemporaryHome(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%s: no temporary folder\n", prefix);
    std::exit(2);
  }
  gHome = pattern;
  std::atexit(&RemoveHome);
  setenv("HOME", gHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (gHome + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (gHome + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (gHome + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (gHome + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (gHome + "/etc-xdg").c_str(), 1);
}

const std::string& TemporaryHome() {
  return gHome;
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
