// Foundation's NSLog: one line to standard error behind a time stamp and "process[pid:tid]", as
// NSLog writes it.
#include <CoreFoundation/CFString.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "CFStringInternal.h"
#include "LogInternal.h"
#include "Object.h"
#include "ProcessFacts.h"

namespace kvtplatform {
namespace {

std::mutex& LogMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::string Stamp() {
  using std::chrono::system_clock;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local = LocalTime(seconds);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char full[96];
  std::snprintf(full, sizeof full, "%s.%03d %s[%d:%ld] ", text, static_cast<int>(millis),
                ProgramName().c_str(), static_cast<int>(ProcessID()), ThreadID());
  return full;
}

}  // namespace

void LogLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(LogMutex());
  KeepLogLine(text);
  // NSLog ends every entry with a newline, adding one only when the text has none.
  std::string line = Stamp() + text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
  // Windows' C library buffers standard error when it is no console (a file, a pipe): a line left
  // in the buffer would come late, or never when the process is ended.
  std::fflush(stderr);
}

}  // namespace kvtplatform

extern "C" __attribute__((visibility("default"))) void NSLog(CFStringRef format, ...) {
  std::string pattern = kvtplatform::Utf8FromUnits(kvtplatform::StringUnits(format, "NSLog"));
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int size = std::vsnprintf(nullptr, 0, pattern.c_str(), args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, pattern.c_str(), again);
#pragma GCC diagnostic pop
  va_end(again);
  va_end(args);
  kvtplatform::LogLine(text);
}
