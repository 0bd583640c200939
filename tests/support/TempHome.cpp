// Every test program runs in a home of its own: before main, HOME and the XDG base directories
// point into a new temporary folder, so no test reads or writes the real desktop's lists. Child
// processes (death tests among them) inherit the folder; the process that made it removes it at
// exit.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <KVTPlatformTesting.h>

#include "tools/Home.h"

namespace {

class TempHome {
 public:
  TempHome() {
    const char* inherited = std::getenv("KVT_TEST_HOME");
    if (inherited != nullptr && std::filesystem::path(inherited).is_absolute()) return;
    root_ = kvthome::MakeTemporaryFolder("kvt-home-");
    if (root_.empty()) std::abort();
    owner_ = kvthome::ProcessId();
    // Before main, when no thread runs yet.
    kvthome::SetVariable("KVT_TEST_HOME", root_);
    kvthome::PointHomeAt(root_, kvthome::Layout{});
    // Which desktop's lists and rules apply follows the session: a test runs in one that names
    // none, whatever desktop its developer runs it in, and names one itself where it is about it.
    kvthome::SetVariable("XDG_CURRENT_DESKTOP", "");
    kvthome::SetVariable("XDG_SESSION_DESKTOP", "");
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    if (kvthome::ProcessId() != owner_) return;
    kvtplatform::StopStoreWatchThreads();  // nothing of the lists' is kept open there
    kvthome::RemoveFolder(root_);
  }

 private:
  std::string root_;
  long owner_ = 0;
};

}  // namespace

// Named, so that every test program links this file in from the support library.
extern "C" {
int kvttest_TempHome = 0;
}
const TempHome kTempHome;
