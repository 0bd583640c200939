// The platform's log lines as written, for tests that check what a failure logged.
#include <KVTPlatformTesting.h>

#include <mutex>
#include <string>
#include <vector>

#include "cf/LogInternal.h"

namespace kvtplatform {
namespace {

struct Kept {
  std::mutex mutex;
  std::vector<std::string> lines;
};

Kept& TheKept() {
  static auto* kept = new Kept;
  return *kept;
}

}  // namespace

void KeepLogLine(const std::string& text) {
  Kept& kept = TheKept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.lines.push_back(text);
}

std::vector<std::string> LoggedLines() {
  Kept& kept = TheKept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  return kept.lines;
}

void ClearLoggedLines() {
  Kept& kept = TheKept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.lines.clear();
}

}  // namespace kvtplatform
