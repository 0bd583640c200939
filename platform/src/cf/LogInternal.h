// The platform's own lines in the log, written as NSLog writes its lines.
#ifndef KVT_PLATFORM_LOG_INTERNAL_H
#define KVT_PLATFORM_LOG_INTERNAL_H

#include <string>

#include "Object.h"

namespace kvtplatform {

void LogLine(const std::string& text);

#if KVT_TEST_HOOKS
// Keeps a line as written, without its time stamp, for the tests; called with the log locked, so
// that lines are kept in the order they were written.
void KeepLogLine(const std::string& text);
#else
__attribute__((always_inline)) inline void KeepLogLine(const std::string&) {}
#endif

}  // namespace kvtplatform

#endif
