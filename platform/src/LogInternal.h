// The platform's own lines in the log, written as NSLog writes its lines.
#ifndef KVT_PLATFORM_LOG_INTERNAL_H
#define KVT_PLATFORM_LOG_INTERNAL_H

#include <string>

namespace kvtplatform {

void LogLine(const std::string& text);

}  // namespace kvtplatform

#endif
