// Where the stores' complaints go: standard error, until the list service gives them its log.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "StoreFiles.h"

namespace kvtplatform {

namespace {

// Allocated once and not freed, so threads still running while the process exits can log without
// meeting a destroyed mutex.
std::mutex& LogMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

void ToStandardError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

void (*gLog)(const std::string&) = ToStandardError;

}  // namespace

void SetStoreLog(void (*log)(const std::string& text)) {
  std::lock_guard<std::mutex> lock(LogMutex());
  gLog = log != nullptr ? log : ToStandardError;
}

void Log(const std::string& text) {
  void (*log)(const std::string&) = nullptr;
  {
    // The lock covers only the copy of the pointer: a log function that itself calls Log or
    // SetStoreLog would otherwise deadlock. A call under way may thus still reach the previous
    // function after SetStoreLog returns.
    std::lock_guard<std::mutex> lock(LogMutex());
    log = gLog;
  }
  log(text);
}

void LogOnce(const std::string& text) {
  static auto* logged = new std::set<std::string>;
  void (*log)(const std::string&) = nullptr;
  {
    std::lock_guard<std::mutex> lock(LogMutex());
    // Testing and recording in one step under the lock lets one of several racing threads through;
    // texts differing in any character count as different.
    if (!logged->insert(text).second) return;
    log = gLog;
  }
  log(text);
}

}  // namespace kvtplatform
