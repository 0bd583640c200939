// How long one call waits for the locks of its list, whatever other processes do with them: at
// most five seconds in all, over every lock it takes and every time it takes one again, after
// which the change fails with -36 and says so in the log. The processes here hold a lock and
// keep the lock file busy (opened and closed again and again, as many processes taking turns at
// it would), or hold one lock and then another: neither may make a call wait longer.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::Str;

std::string LockFile(const std::string& name) {
  return Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist/" + name + ".lock";
}

double SecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// What another process does with a lock: holds it for its time (0: until the process is stopped),
// opening and closing its file all the while.
struct Hold {
  const char* lock;  // the lock file's name
  double seconds;
};

struct WaitCase {
  const char* name;
  std::vector<Hold> holds;  // all taken at once
  const char* logged;       // what the failed call's log line names
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c) {
  return out << c.name;
}

// A process that holds the locks as the case says; it holds them all once this returns.
pid_t StartHolder(const std::vector<Hold>& holds) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t holder = fork();
  if (holder != 0) {
    char held = 0;
    close(ready[1]);
    const bool ok = holder > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
    close(ready[0]);
    return ok ? holder : -1;
  }
  close(ready[0]);
  std::vector<int> fds;
  for (const Hold& hold : holds) {
    const int fd = open(LockFile(hold.lock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    fds.push_back(fd);
  }
  if (write(ready[1], "y", 1) != 1) _exit(1);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (getppid() == parent) {  // never outlives the test
    for (size_t i = 0; i < holds.size(); ++i) {
      if (fds[i] < 0) continue;
      if (holds[i].seconds > 0 && SecondsSince(start) >= holds[i].seconds) {
        close(fds[i]);
        fds[i] = -1;
        continue;
      }
      // Every close of the lock file is what a waiter hears when a process lets the lock go.
      close(open(LockFile(holds[i].lock).c_str(), O_RDONLY | O_CLOEXEC));
    }
    usleep(20000);
  }
  _exit(0);
}

class LockWaits : public kvttest::LeakFreeTest, public ::testing::WithParamInterface<WaitCase> {};

// Longer than the bound by what a loaded machine may add to the call's own work.
constexpr double kMostSeconds = 6.5;

TEST_P(LockWaits, ACallWaitsAtMostTheBoundInAllAndThenFails) {
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  ASSERT_TRUE(list);
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, Str("file:///tmp/waited"), nullptr));
  {
    // Read once, so that the call below is the change alone.
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  }
  kvtplatform::LoggedLines();
  const pid_t holder = StartHolder(GetParam().holds);
  ASSERT_GT(holder, 0);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  CF<LSSharedFileListItemRef> item(LSSharedFileListInsertItemURL(
      list.get(), kLSSharedFileListItemLast, nullptr, nullptr, url.get(), nullptr, nullptr));
  const double waited = SecondsSince(start);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_FALSE(item);
  EXPECT_LE(waited, kMostSeconds);
  EXPECT_GE(waited, 4.5) << "gave up before the bound";
  std::string logged;
  for (const std::string& line : kvtplatform::LoggedLines()) logged += line + "\n";
  EXPECT_NE(logged.find(std::string(GetParam().logged) + ": another process has held its lock"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("(status -36)"), std::string::npos) << logged;
  std::printf("%s: the call returned after %.2f s\n", GetParam().name, waited);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LockWaits,
    ::testing::Values(WaitCase{"store_lock_busy", {{"bookmarks", 0}}, "gtk-3.0/bookmarks"},
                      WaitCase{
                          "ledger_lock_busy", {{"ledger-FavoriteItems", 0}}, "FavoriteItems.ids"},
                      // The store's lock is let go within the bound, the ledger's is not: the wait
                      // for the second lock has only what the first left.
                      WaitCase{"store_lock_for_3_s_and_ledger_lock_busy",
                               {{"bookmarks", 3}, {"ledger-FavoriteItems", 0}},
                               "FavoriteItems.ids"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
