#include "diagnostics/LogMessageX.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdarg>
#include <cstdio>

// Foundation's NSLog. Its format is an NSString, which is toll-free bridged with CFString, so C++
// code declares it with a CFStringRef; the symbol has C linkage.
extern "C" void NSLog(CFStringRef format, ...);

void LogMessageX(const char* format, ...) {
  char buffer[4096] = {};  // cleared, so it holds a terminated text whatever the formatter writes
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A constant format: the text is never read as a format a second time.
  NSLog(CFSTR("%s\n"), buffer);
}
