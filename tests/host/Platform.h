// What tells the platform a host test runs on apart: the stand-in here, Apple's frameworks on a
// Mac. One source file per platform defines these; the tests themselves are the same on both.
#ifndef KVT_TESTS_HOST_PLATFORM_H
#define KVT_TESTS_HOST_PLATFORM_H

#include <string>
#include <utility>
#include <vector>

namespace kvthosttest {

// Whether the lists are the machine's own, kept by the system, rather than the stand-in's.
bool RealFrameworks();

// The platform's live counts by name ("CF objects", ...); Apple's frameworks offer none.
std::vector<std::pair<std::string, long>> PlatformLiveCounts();

// Points the stand-in's stores (the desktop's XDG folders and the home folder) into the folder,
// so a test never reads or writes the real ones. On a Mac the system keeps the lists wherever
// the user's are, and tests put back what they change.
void UseHome(const std::string& folder);

}  // namespace kvthosttest

#endif
