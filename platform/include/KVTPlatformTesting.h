// What only the stand-in platform offers: live counts and captured log lines, for tests and for
// the stand-in host. Nothing of the plug-in includes this header.
#ifndef KVT_PLATFORM_TESTING_H
#define KVT_PLATFORM_TESTING_H

#include <string>
#include <vector>

#define KVT_PLATFORM_API __attribute__((visibility("default")))

namespace kvtplatform {

// CF objects made and not yet freed; constant strings and other process-long objects not counted.
KVT_PLATFORM_API long LiveObjects();

// Every line NSLog wrote since the last clear, as formatted (no time stamp or process prefix).
KVT_PLATFORM_API std::vector<std::string> LoggedLines();
KVT_PLATFORM_API void ClearLoggedLines();

}  // namespace kvtplatform

#endif
