// Stores and the ledger as a user's home may hold them: a FIFO, a device, a socket or a file far
// too large in a store's place, a lock another process holds and never lets go, a file size limit
// the next write cannot stay under. One table over every kind of store, each case in a process
// and a home of its own, run at once; a case that has not ended well after the longest wait for a
// lock counts as a hang. No call may block, crash or change a file; the list reads what it still
// can. The test prints its figure.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/NotFiles.h"

namespace {

using kvttest::CF;
using kvttest::Str;

// A home of its own, as the stores find it.
struct Home {
  std::string root;
  std::string config() const { return root + "/config"; }
  std::string data() const { return root + "/data"; }
  std::string state() const { return root + "/state/kvt-lssharedfilelist"; }
  std::string file(const std::string& name) const { return root + "/files/" + name; }
};

// In a process just forked, where no other thread runs.
void EnterHome(const Home& home) {
  const std::pair<const char*, std::string> variables[] = {
      {"HOME", home.root},
      {"XDG_CONFIG_HOME", home.config()},
      {"XDG_DATA_HOME", home.data()},
      {"XDG_STATE_HOME", home.root + "/state"},
      {"XDG_CONFIG_DIRS", home.root + "/etc-xdg"}};
  for (const auto& variable : variables)
    setenv(variable.first, variable.second.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

void Write(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The entries a case starts from; many, for the file size limit.
constexpr int kFewEntries = 2;
constexpr int kManyEntries = 3000;

std::string EntryName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "entry-%04d", n);
  return name;
}

struct StoreKind {
  const char* name;
  CFStringRef const* list;  // the list whose store it is
  // The file a case makes hostile.
  std::function<std::string(const Home&)> file;
  // The store a lock guards, as its log line names it, and the lock's name.
  std::function<std::string(const Home&)> guarded;
  const char* lock;
  // Many entries written straight into the store, as another program would.
  std::function<void(const Home&, int count)> fill;
  // The session skips a desktop entry it cannot read, and so do the login items: the rest of the
  // folder is listed and the bad file kept.
  bool skipsBadFile = false;
  // A bad ledger takes no list down: its entries are listed without the ledger's identifiers.
  bool listsAroundIt = false;
  // A file of this library's own, which a bad one of is set aside under a name of its own and
  // made anew from the store: the list takes changes, and only the set-aside file and what the
  // change writes (the store, the ledger's files) differ afterwards.
  bool rebuilt = false;
  std::string (*store)(const Home&) = nullptr;  // the store the list's changes write
};

void FillBookmarks(const Home& home, int count) {
  std::string lines;
  for (int n = 0; n < count; ++n)
    lines += "file://" + home.file(EntryName(n)) + " " + EntryName(n) + "\n";
  Write(home.config() + "/gtk-3.0/bookmarks", lines);
}

void FillXbel(const Home& home, int count) {
  const char kTime[] = "2026-01-01T00:00:00.000000Z";
  std::string xbel =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
      "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
      "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (int n = 0; n < count; ++n) {
    xbel += std::string("  <bookmark href=\"file://") + home.file(EntryName(n)) + "\" added=\"" +
            kTime + "\" modified=\"" + kTime + "\" visited=\"" + kTime +
            "\">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
            "        <mime:mime-type type=\"text/plain\"/>\n        <bookmark:applications>\n"
            "          <bookmark:application name=\"other\" exec=\"&apos;other %u&apos;\" "
            "modified=\"" +
            kTime +
            "\" count=\"1\"/>\n        </bookmark:applications>\n      </metadata>\n"
            "    </info>\n  </bookmark>\n";
  }
  Write(home.data() + "/recently-used.xbel", xbel + "</xbel>\n");
}

void FillAutostart(const Home& home, int count) {
  for (int n = 0; n < count; ++n)
    Write(home.config() + "/autostart/" + EntryName(n) + ".desktop",
          "[Desktop Entry]\nType=Application\nName=" + EntryName(n) + "\nExec=/bin/true " +
              EntryName(n) + "\n");
}

const StoreKind kKinds[] = {
    {"bookmarks", &kLSSharedFileListFavoriteItems,
     [](const Home& h) { return h.config() + "/gtk-3.0/bookmarks"; },
     [](const Home& h) { return h.config() + "/gtk-3.0/bookmarks"; }, "bookmarks", FillBookmarks},
    {"xbel", &kLSSharedFileListRecentDocumentItems,
     [](const Home& h) { return h.data() + "/recently-used.xbel"; },
     [](const Home& h) { return h.data() + "/recently-used.xbel"; }, "recently-used", FillXbel},
    {"autostart", &kLSSharedFileListSessionLoginItems,
     [](const Home& h) { return h.config() + "/autostart/hostile.desktop"; },
     [](const Home& h) { return h.config() + "/autostart"; }, "autostart", FillAutostart, true},
    {"ledger", &kLSSharedFileListFavoriteItems,
     [](const Home& h) { return h.state() + "/FavoriteItems.ids"; },
     [](const Home& h) { return h.state() + "/FavoriteItems.ids"; }, "ledger-FavoriteItems",
     FillBookmarks, false, true, true,
     [](const Home& h) { return h.config() + "/gtk-3.0/bookmarks"; }},
};

enum class Hostility { kFile, kLockHeld, kFileSizeLimit };

struct HostileCase {
  const char* name;
  Hostility hostility;
  // Puts the hostile file in place of `path`; false when this machine cannot make it.
  std::function<bool(const std::string& path, const Home& home)> make;
  bool regular = false;  // a regular file, which a store that skips bad files logs
};

bool Replace(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// One byte more than a store may hold, most of it a hole, after what the store held.
bool MakeTooLarge(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return false;
  bool made = ftruncate(fd, 64LL * 1024 * 1024 + 1) == 0;
  close(fd);
  return made;
}

const HostileCase kCases[] = {
    {"fifo", Hostility::kFile,
     [](const std::string& path, const Home&) {
       return Replace(path) && mkfifo(path.c_str(), 0600) == 0;
     }},
    {"link to a fifo", Hostility::kFile,
     [](const std::string& path, const Home& home) {
       const std::string fifo = home.root + "/elsewhere-fifo";
       return Replace(path) && mkfifo(fifo.c_str(), 0600) == 0 &&
              symlink(fifo.c_str(), path.c_str()) == 0;
     }},
    {"link to /dev/zero", Hostility::kFile,
     [](const std::string& path, const Home& home) {
       return Replace(path) && kvttest::LinkToZeros(path, home.root + "/zero");
     }},
    {"socket", Hostility::kFile,
     [](const std::string& path, const Home&) {
       return Replace(path) && kvttest::MakeSocket(path);
     }},
    {"64 MiB and a byte", Hostility::kFile,
     [](const std::string& path, const Home&) { return MakeTooLarge(path); }, true},
    {"lock held by a process that hangs", Hostility::kLockHeld, nullptr},
    {"file size limit of 64 KiB", Hostility::kFileSizeLimit, nullptr},
};

// What a home holds, to compare before and after: every file's kind, a link's target, a regular
// file's bytes (a large one's size and inode), lock files left out.
void Describe(const std::string& dir, std::map<std::string, std::string>* all) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string path = entry.path().string();
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".lock") == 0) continue;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    std::ostringstream text;
    text << std::oct << info.st_mode << std::dec << " ";
    if (S_ISDIR(info.st_mode)) {
      Describe(path, all);
    } else if (S_ISLNK(info.st_mode)) {
      text << std::filesystem::read_symlink(path, error).string();
    } else if (S_ISREG(info.st_mode) && info.st_size <= 4L * 1024 * 1024) {
      text << kvttest::ReadFile(path);
    } else {
      text << info.st_size << " " << info.st_ino << " " << info.st_mtim.tv_sec << "."
           << info.st_mtim.tv_nsec;
    }
    (*all)[path] = text.str();
  }
}

std::map<std::string, std::string> Contents(const Home& home) {
  std::map<std::string, std::string> all;
  Describe(home.root, &all);
  return all;
}

// Inserts a file of the home at the end of the list: the item, or null.
LSSharedFileListItemRef Insert(LSSharedFileListRef list, const std::string& path) {
  CF<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
  return LSSharedFileListInsertItemURL(list, kLSSharedFileListItemLast, nullptr, nullptr, url.get(),
                                       nullptr, nullptr);
}

CFIndex Count(LSSharedFileListRef list) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  return snapshot ? CFArrayGetCount(snapshot.get()) : -1;
}

// The entries a case starts from, written as this library writes them (a few) or as another
// program would (many, then read once so that the ledger knows them).
void Seed(const StoreKind& kind, const Home& home, int count) {
  for (int n = 0; n < count; ++n) Write(home.file(EntryName(n)), "");
  pid_t child = fork();
  if (child == 0) {
    EnterHome(home);
    if (count > kFewEntries) kind.fill(home, count);
    CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *kind.list, nullptr));
    for (int n = 0; count <= kFewEntries && n < count; ++n)
      CF<LSSharedFileListItemRef> item(Insert(list.get(), home.file(EntryName(n))));
    _exit(Count(list.get()) == count ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind.name << ": seeding failed";
}

// The case itself, in the child: answers what went wrong, empty when nothing did.
std::string RunCase(const StoreKind& kind, const HostileCase& hostile, const Home& home,
                    int seeded) {
  EnterHome(home);
  if (hostile.hostility == Hostility::kFileSizeLimit) {
    rlimit limit{rlim_t{64} * 1024,
                 rlim_t{64} * 1024};  // SIGXFSZ left as it is: it would stop the process
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot set the file size limit";
  }
  kvtplatform::ClearLoggedLines();
  const bool hostileFile = hostile.hostility == Hostility::kFile;
  const bool skipped = hostileFile && kind.skipsBadFile;
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *kind.list, nullptr));
  const CFIndex listed = Count(list.get());
  if ((!hostileFile || kind.skipsBadFile || kind.listsAroundIt) && listed != seeded)
    return "lists " + std::to_string(listed) + " of the " + std::to_string(seeded) + " entries";
  // A store that skips the bad file takes changes, which would add a file beside it.
  if (!skipped) {
    CF<LSSharedFileListItemRef> item(Insert(list.get(), home.file("new")));
    if (hostileFile && kind.rebuilt) {
      if (!item) return "refused an insertion once its bad file was set aside";
    } else if (item) {
      // Under the file size limit too, where a login item's own file would be small: its
      // identifier could not be kept, and so the change was refused before a file was written.
      return "took an insertion";
    }
  }
  std::string wanted;
  switch (hostile.hostility) {
    case Hostility::kFile:
      if (!kind.skipsBadFile || hostile.regular) wanted = kind.file(home) + ": ";
      break;
    case Hostility::kLockHeld:
      wanted = kind.guarded(home) + ": another process has held its lock";
      break;
    case Hostility::kFileSizeLimit:
      wanted = "RLIMIT_FSIZE";
      break;
  }
  std::string logged;
  for (const std::string& line : kvtplatform::LoggedLines()) logged += line + "\n";
  if (!wanted.empty() && logged.find(wanted) == std::string::npos)
    return "logged no line with \"" + wanted + "\"; logged:\n" + logged;
  return "";
}

// Longer than any case takes: a few waits for a lock that is never let go.
constexpr int kHangSeconds = 90;

struct Running {
  const StoreKind* kind;
  const HostileCase* hostile;
  Home home;
  std::map<std::string, std::string> before;
  pid_t child = -1;
  pid_t holder = -1;  // the process that holds the lock and hangs
  int reportFd = -1;  // where the child says what went wrong
  int status = 0;
  bool hung = false;
  std::string report;  // what the child said went wrong
};

TEST(HostileStores, NoStoreBlocksCrashesOrChangesAndTheListsReadWhatTheyCan) {
  std::vector<Running> runs;
  for (const StoreKind& kind : kKinds) {
    for (const HostileCase& hostile : kCases) {
      Running run;
      run.kind = &kind;
      run.hostile = &hostile;
      std::string root = kvttest::Env("HOME") + "/hostile-XXXXXX";
      ASSERT_NE(mkdtemp(root.data()), nullptr);
      run.home.root = root;
      runs.push_back(std::move(run));
    }
  }
  for (Running& run : runs) {
    const int seeded =
        run.hostile->hostility == Hostility::kFileSizeLimit ? kManyEntries : kFewEntries;
    Seed(*run.kind, run.home, seeded);
    if (run.hostile->make) {
      ASSERT_TRUE(run.hostile->make(run.kind->file(run.home), run.home))
          << run.kind->name << ", " << run.hostile->name << ": "
          << std::generic_category().message(errno);
    }
    if (run.hostile->hostility == Hostility::kLockHeld) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      run.holder = fork();
      ASSERT_GE(run.holder, 0);
      if (run.holder == 0) {
        const std::string lock = run.home.state() + "/" + run.kind->lock + ".lock";
        int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        for (;;) pause();
      }
      char held = 0;
      ASSERT_EQ(read(ready[0], &held, 1), 1);
      close(ready[0]);
      close(ready[1]);
      ASSERT_EQ(held, 'y');
    }
    run.before = Contents(run.home);
  }

  for (Running& run : runs) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    run.child = fork();
    ASSERT_GE(run.child, 0);
    if (run.child == 0) {
      close(report[0]);
      const int seeded =
          run.hostile->hostility == Hostility::kFileSizeLimit ? kManyEntries : kFewEntries;
      std::string wrong;
      try {
        wrong = RunCase(*run.kind, *run.hostile, run.home, seeded);
      } catch (const std::exception& thrown) {
        wrong = std::string("threw ") + thrown.what();  // out of a C call: a crash
      }
      if (!wrong.empty() && write(report[1], wrong.data(), wrong.size()) < 0) _exit(3);
      _exit(wrong.empty() ? 0 : 1);
    }
    close(report[1]);
    // What the child reports is short and read once it has ended; a pipe holds far more.
    run.reportFd = report[0];
  }

  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (Running& run : runs) {
    for (;;) {
      pid_t done = waitpid(run.child, &run.status, WNOHANG);
      if (done == run.child) break;
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec > kHangSeconds) {
        kill(run.child, SIGKILL);
        waitpid(run.child, &run.status, 0);
        run.hung = true;
        break;
      }
      usleep(20000);
    }
    char text[4096];
    ssize_t got = 0;
    while ((got = read(run.reportFd, text, sizeof text)) > 0)
      run.report.append(text, static_cast<size_t>(got));
    close(run.reportFd);
    if (run.holder > 0) {
      kill(run.holder, SIGKILL);
      waitpid(run.holder, nullptr, 0);
    }
  }

  int hangs = 0, crashes = 0, changed = 0, wrong = 0;
  for (Running& run : runs) {
    const std::string what = std::string(run.kind->name) + ", " + run.hostile->name;
    if (run.hung) {
      ++hangs;
      ADD_FAILURE() << what << ": still running after " << kHangSeconds << " s";
    } else if (WIFSIGNALED(run.status)) {
      ++crashes;
      ADD_FAILURE() << what << ": stopped by signal " << WTERMSIG(run.status);
    } else if (WEXITSTATUS(run.status) != 0) {
      ++wrong;
      ADD_FAILURE() << what << ": " << run.report;
    }
    std::map<std::string, std::string> after = Contents(run.home);
    if (run.kind->rebuilt && run.hostile->hostility == Hostility::kFile) {
      // The bad file is kept as it was, under a name of its own beside it; the ledger's files and
      // the store the insertion wrote are new.
      const std::string bad = run.kind->file(run.home);
      bool kept = false;
      for (auto file = after.begin(); file != after.end();) {
        if (file->first.rfind(bad + ".damaged-", 0) == 0 && file->second == run.before[bad]) {
          kept = true;
          file = after.erase(file);
        } else {
          ++file;
        }
      }
      if (!kept) ADD_FAILURE() << what << ": not set aside as it was";
      const std::string state = run.home.state() + "/";
      for (auto* files : {&run.before, &after}) {
        files->erase(run.kind->store(run.home));
        for (auto file = files->begin(); file != files->end();)
          file = file->first.rfind(state, 0) == 0 ? files->erase(file) : std::next(file);
      }
    }
    if (after != run.before) {
      ++changed;
      std::string differs;
      for (const auto& file : after)
        if (run.before.count(file.first) == 0 || run.before.at(file.first) != file.second)
          differs += " " + file.first;
      for (const auto& file : run.before)
        if (after.count(file.first) == 0) differs += " " + file.first + " (gone)";
      ADD_FAILURE() << what << ": changed" << differs;
    }
    std::error_code ignored;
    std::filesystem::remove_all(run.home.root, ignored);
  }
  std::printf("hostile stores: %zu cases x %zu stores, %d hangs, %d crashes, %d stores changed\n",
              std::size(kCases), std::size(kKinds), hangs, crashes, changed);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
