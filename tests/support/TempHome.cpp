// Every test program runs in a home of its own: before main, HOME and the XDG base directories
// point into a new temporary folder, so no test reads or writes the real desktop's lists. Child
// processes (death tests among them) inherit the folder; the process that made it removes it at
// exit.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TempHome {
 public:
  TempHome() {
    const char* inherited = std::getenv("KVT_TEST_HOME");
    if (inherited != nullptr && inherited[0] == '/') return;
    std::string pattern = (std::filesystem::temp_directory_path() / "kvt-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    owner_ = getpid();
    setenv("KVT_TEST_HOME", root_.c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "/etc-xdg").c_str(), 1);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    if (root_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::string root_;
  pid_t owner_ = 0;
};

}  // namespace

// Named, so that every test program links this file in from the support library.
extern "C" {
int kvttest_TempHome = 0;
}
const TempHome kTempHome;
