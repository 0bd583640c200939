// What every fuzz target shares: the plug-in started once on the stand-in host, and a scope that
// stops the run when an input leaves a host value or a CF object behind, or gives one back twice
// (the stand-ins stop the process on their own for that).
#ifndef KVT_FUZZ_FUZZSUPPORT_H
#define KVT_FUZZ_FUZZSUPPORT_H

#include <KVTPlatformTesting.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "plugin/PluginMain.h"
#include "standin-host/Exceptions.h"
#include "standin-host/Host.h"

namespace kvtfuzz {

// Host versions on both sides of every threshold the plug-in compares with, and none at all.
constexpr double kHostVersions[] = {0.0,    2010.028, 2010.029, 2011.04, 2012.0,  2012.01,
                                    2013.0, 2013.03,  2013.04,  2019.02, 2020.02, 2024.01};

inline double HostVersion(FuzzedDataProvider& input) {
  return input.PickValueInArray(kHostVersions);
}

// Starts the plug-in on a current host, as Xojo does once after loading it.
inline void StartPlugin() {
  kvthost::SetVersion(2020.02);
  kvthost::Start(&REALPluginMain);
}

// [[noreturn]] rather than a failed assertion: libFuzzer keeps the input that got here.
[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Counts what is live when an input starts and compares when it ends; forgets the host's call log
// and the debug lines, which would otherwise grow with every input.
class Balanced {
 public:
  Balanced() : hostReferences_(kvthost::LiveReferences()), objects_(kvtplatform::LiveObjects()) {}
  Balanced(const Balanced&) = delete;
  Balanced& operator=(const Balanced&) = delete;
  ~Balanced() {
    kvthost::ClearPendingException();
    kvthost::ClearLog();
    kvtplatform::ClearLoggedLines();
    if (kvthost::LiveReferences() != hostReferences_) Finding("host references left live");
    if (kvtplatform::LiveObjects() != objects_) Finding("CF objects left live");
  }

 private:
  long hostReferences_;
  long objects_;
};

}  // namespace kvtfuzz

#endif
