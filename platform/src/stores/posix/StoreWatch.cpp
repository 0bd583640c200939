#include "stores/StoreWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "stores/StoreFiles.h"

namespace kvtplatform {
namespace {

// A change in place shows as a modification before the writer closes the file (or without it
// ever closing), a change of mode as one of its attributes.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR;

// How often the stores are looked at when inotify cannot tell of every change: often enough that
// a change seems at once to a person, rarely enough to cost nothing (a stat of each store's files).
constexpr int kLookEveryMilliseconds = 1000;

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a folder is on a file system whose changes all pass through this machine's kernel: on
// a network file system, or one a FUSE daemon serves (sshfs, a cloud drive, a virtual machine's
// shared folder), another machine's change raises no event here.
bool OnLocalFileSystem(const std::string& folder) {
  struct statfs info;
  if (statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFE534D42UL:  // SMB2
    case 0xFF534D42UL:  // CIFS
    case 0x65735546UL:  // FUSE (virtiofs too)
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x73757245UL:  // Coda
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x564CUL:      // NCP
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x0BD00BD0UL:  // Lustre
    case 0x13661366UL:  // OrangeFS
    case 0x786F4256UL:  // VirtualBox shared folders
      return false;
    default:
      return true;
  }
}

struct Folder {
  int wd = -1;              // -1 while not watched
  bool local = false;       // on a file system whose changes all raise events here
  std::uint64_t since = 0;  // the mark from which its watch stands
  std::uint64_t any = 0;    // the last event of any name in it
  bool anyNamed = false;    // whether a file stands for every name in it
  // The last event of each name a file stands on; names no file stands on are not kept.
  std::unordered_map<std::string, std::uint64_t> names;
  // While a file stands for every name: the last event of each name, since `recentFrom` (before
  // it, they are forgotten).
  std::unordered_map<std::string, std::uint64_t> recent;
  std::uint64_t recentFrom = 0;
  // The temporary files of writers of ours the watch saw appear and not go, and the mark before
  // the last look for leftovers that left none (0: none since the folder was watched).
  std::unordered_set<std::string> temporaries;
  std::uint64_t leftoversLooked = 0;
};

// How many names a folder's memory of recent events holds before it forgets them all.
constexpr size_t kMostRecentNames = 512;

struct Interest {
  WatchedFile file;
  // Where its changes are heard now: its folder and name, or while the folder is missing, the
  // nearest existing parent and the name of the next folder down.
  Folder* folder = nullptr;
  std::string name;
  std::uint64_t* last = nullptr;  // the last event there (into `folder`, which outlives it)
  std::uint64_t since = 0;        // the mark from which it is heard there
};

struct Watch {
  std::mutex mutex;  // held by calls and the thread alike, around everything below
  bool opened = false;
  int inotify = -1;
  bool noWatches = false;
  std::string lookWhy;  // why changes must be looked for on a timer too; empty while not
  std::uint64_t mark = 1;
  std::uint64_t lost = 0;                 // the mark at which events were last lost
  std::map<std::string, Folder> folders;  // by path; nodes outlive every pointer into them
  std::unordered_map<int, Folder*> byWatch;
  std::vector<Interest> interests;
  bool rewatch = false;  // a folder went or was made: the routes are found again
  bool pending = false;  // a change the thread has not told of yet
  bool threadRunning = false;
  int wake = -1;  // an eventfd: a call read events the thread's poll then does not see
};

Watch& TheWatch() {
  static auto* watch = new Watch;
  return *watch;
}

void LogLooking(const Watch& w) {
  LogOnce("the stores are not watched (" + w.lookWhy + "); they are looked at every " +
          std::to_string(kLookEveryMilliseconds / 1000) + " s instead");
}

// Once the user's inotify instances or watches are used up (by an editor, a file indexer, a
// build watching a tree), changes are found by looking instead, which the log says once, when
// the looking begins.
void LookFromNowOn(Watch& w, const char* why) {
  if (!w.lookWhy.empty()) return;
  w.lookWhy = why;
  if (w.threadRunning) LogLooking(w);
}

// Watches a folder unless it is already; with the mutex held.
Folder& WatchFolder(Watch& w, const std::string& path) {
  Folder& folder = w.folders[path];
  if (folder.wd >= 0 || w.inotify < 0) return folder;
  int wd = -1;
  if (w.noWatches)
    errno = ENOSPC;
  else
    wd = inotify_add_watch(w.inotify, path.c_str(), kFolderEvents);
  if (wd < 0) {
    if (errno == ENOSPC || errno == ENOMEM)
      LookFromNowOn(w, "the user's inotify watches are used up");
    return folder;
  }
  // A path watched twice is one watch: a folder already watched under another path (a link to
  // it) is told of under the path first watched, and not vouched for under this one.
  auto known = w.byWatch.find(wd);
  if (known != w.byWatch.end() && known->second != &folder) return folder;
  folder.wd = wd;
  folder.local = OnLocalFileSystem(path);
  folder.since = ++w.mark;
  w.byWatch[wd] = &folder;
  return folder;
}

// Finds where an interest is heard now and watches that folder; with the mutex held.
void Route(Watch& w, Interest& interest) {
  std::string folder;
  std::string name;
  Folder* found = nullptr;
  for (;;) {
    folder = interest.file.folder;
    name = interest.file.name;
    while (!IsFolder(folder) && folder != "/" && folder != ".") {
      name = NameOf(folder);
      folder = FolderOf(folder);
    }
    found = &WatchFolder(w, folder);
    // A folder on the way made between the look and the watch raised no event in the folder now
    // watched, and would never be heard of: look again, from the folder made.
    if (folder == interest.file.folder) break;
    std::string below = folder;
    below.append("/").append(name);
    if (!IsFolder(below)) break;
  }
  Folder& watched = *found;
  std::uint64_t* last = nullptr;
  if (name.empty()) {
    watched.anyNamed = true;
    last = &watched.any;
  } else {
    last = &watched.names.emplace(name, 0).first->second;
  }
  if (interest.folder != &watched || interest.name != name) {
    interest.folder = &watched;
    interest.name = name;
    interest.last = last;
    interest.since = ++w.mark;
  }
}

void Rewatch(Watch& w) {
  w.rewatch = false;
  for (Interest& interest : w.interests) Route(w, interest);
}

// A watch the kernel ended, or one on a folder that is no longer at its path: its files are told
// of again once it is watched again.
void LoseFolder(Watch& w, int wd, bool removeWatch) {
  auto found = w.byWatch.find(wd);
  if (found == w.byWatch.end()) return;
  Folder& folder = *found->second;
  w.byWatch.erase(found);
  if (removeWatch) inotify_rm_watch(w.inotify, wd);
  folder.wd = -1;
  folder.any = ++w.mark;
  for (auto& name : folder.names) name.second = w.mark;
  folder.recent.clear();
  folder.recentFrom = w.mark;
  folder.temporaries.clear();
  folder.leftoversLooked = 0;
  w.rewatch = true;
  w.pending = true;
}

// Events were lost: no file can be vouched for by what came before.
void Overflow(Watch& w) {
  w.lost = ++w.mark;
  w.rewatch = true;
  w.pending = true;
}

void Take(Watch& w, const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    Overflow(w);
    return;
  }
  if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    LoseFolder(w, event.wd, (event.mask & IN_IGNORED) == 0);
    return;
  }
  auto found = w.byWatch.find(event.wd);
  if (found == w.byWatch.end() || event.len == 0) return;
  Folder& folder = *found->second;
  if (IsOwnTemporary(event.name)) {
    if (event.mask & (IN_CREATE | IN_MOVED_TO))
      folder.temporaries.insert(event.name);
    else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
      folder.temporaries.erase(event.name);
  }
  if (folder.anyNamed) {
    folder.any = ++w.mark;
    w.pending = true;
    if (folder.recent.size() >= kMostRecentNames) {
      folder.recent.clear();
      folder.recentFrom = w.mark;
    }
    folder.recent[event.name] = w.mark;
  }
  auto named = folder.names.find(event.name);
  if (named == folder.names.end()) return;
  named->second = ++w.mark;
  w.pending = true;
  // A folder on the way to a file made, removed or renamed: the file is heard elsewhere now.
  if (event.mask & IN_ISDIR) w.rewatch = true;
}

// Reads what the kernel queued; with the mutex held.
void Drain(Watch& w) {
  if (w.inotify >= 0) {
    alignas(inotify_event) char events[16384];
    for (;;) {
      const ssize_t got = read(w.inotify, events, sizeof events);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        Take(w, *event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  if (w.rewatch) Rewatch(w);
}

// Held while the watch reports a change. At exit the watch stops reporting, so that nothing reads
// or writes a store while the process tears down (its home folder among what goes).
std::mutex& ReportMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
bool gStopped = false;  // guarded by ReportMutex

void StopReporting() {
  std::lock_guard<std::mutex> lock(ReportMutex());
  gStopped = true;
}

// Reports a change unless the process is exiting; false once it is.
bool Report(const std::function<void()>& changed) {
  std::lock_guard<std::mutex> lock(ReportMutex());
  if (gStopped) return false;
  changed();
  return true;
}

void Run(int mounts, const std::function<void()>& changed) {
  Watch& w = TheWatch();
  char skipped[4096];
  for (;;) {
    int inotify = -1;
    int wake = -1;
    bool looking = false;
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      inotify = w.inotify;
      wake = w.wake;
      looking = !w.lookWhy.empty();
    }
    pollfd waits[3] = {{inotify, POLLIN, 0}, {mounts, POLLPRI, 0}, {wake, POLLIN, 0}};
    const int ready = poll(waits, 3, looking ? kLookEveryMilliseconds : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // A poll refused for now (no memory, or a file limit lowered below its three descriptors
      // while the thread starts) must not end the watch: the stores are looked at instead.
      std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMilliseconds));
      for (pollfd& wait : waits) wait.revents = 0;
    }
    bool report = ready <= 0;  // the timer, or a poll that failed
    if (waits[1].revents & (POLLPRI | POLLERR)) {
      lseek(mounts, 0, SEEK_SET);
      while (read(mounts, skipped, sizeof skipped) > 0) {
      }
      report = true;
    }
    if (waits[2].revents & POLLIN) {
      std::uint64_t count = 0;
      if (read(wake, &count, sizeof count) < 0 && errno != EAGAIN && errno != EINTR) return;
    }
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      Drain(w);
      if (w.pending) report = true;
      w.pending = false;
    }
    if (report && !Report(changed)) return;
  }
}

// Reads the events queued so far for a call, with the mutex held, and answers the mark.
std::uint64_t DrainForCall(Watch& w) {
  const bool pendingBefore = w.pending;
  Drain(w);
  // What the thread's poll no longer sees (the events are read) it hears of this way.
  if (w.pending && !pendingBefore && w.threadRunning && w.wake >= 0) {
    const std::uint64_t one = 1;
    if (write(w.wake, &one, sizeof one) < 0) {
      // Only a full counter refuses, and then the thread wakes anyway.
    }
  }
  return w.mark;
}

// The interest of a file whose events the watch can tell of since the mark, or null when it cannot
// (the mutex held).
const Interest* Told(const Watch& w, int file, std::uint64_t mark) {
  if (w.inotify < 0 || w.lost > mark || file < 0 || static_cast<size_t>(file) >= w.interests.size())
    return nullptr;
  const Interest& interest = w.interests[static_cast<size_t>(file)];
  const Folder& folder = *interest.folder;
  if (interest.since > mark || folder.wd < 0 || !folder.local || folder.since > mark)
    return nullptr;
  return &interest;
}

}  // namespace

void OpenStoreWatch(WatchLimits limits) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.opened) return;
  w.opened = true;
  w.noWatches = limits.noWatches;
  if (limits.noInstance)
    errno = EMFILE;
  else
    w.inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (w.inotify < 0)
    LookFromNowOn(w, errno == EMFILE || errno == ENFILE
                         ? "the user's inotify instances or open files are used up"
                         : "inotify is not available");
  Rewatch(w);  // files named before the watch was open
}

int WatchFile(const WatchedFile& file) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (size_t i = 0; i < w.interests.size(); ++i)
    if (w.interests[i].file.folder == file.folder && w.interests[i].file.name == file.name)
      return static_cast<int>(i);
  Interest interest;
  interest.file = file;
  w.interests.push_back(std::move(interest));
  Route(w, w.interests.back());
  return static_cast<int>(w.interests.size() - 1);
}

std::uint64_t ReadStoreEvents() {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  return DrainForCall(w);
}

bool ChangedSince(int file, std::uint64_t mark) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  const Interest* interest = Told(w, file, mark);
  return interest == nullptr || *interest->last > mark;
}

bool NamesChangedSince(int file, std::uint64_t mark, std::vector<std::string>* names) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  const Interest* interest = Told(w, file, mark);
  if (interest == nullptr || !interest->file.name.empty() || !interest->name.empty()) return false;
  names->clear();
  if (*interest->last <= mark) return true;
  if (interest->folder->recentFrom > mark) return false;
  for (const auto& name : interest->folder->recent)
    if (name.second > mark) names->push_back(name.first);
  return true;
}

bool LeftoversMayBeIn(const std::string& path) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.inotify < 0) return true;
  DrainForCall(w);
  auto found = w.folders.find(path);
  if (found == w.folders.end()) return true;
  const Folder& folder = found->second;
  return folder.wd < 0 || !folder.local || folder.leftoversLooked == 0 ||
         folder.since > folder.leftoversLooked || w.lost > folder.leftoversLooked ||
         !folder.temporaries.empty();
}

void LeftoversLookedFor(const std::string& path, std::uint64_t mark) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto found = w.folders.find(path);
  if (w.inotify < 0 || found == w.folders.end() || found->second.wd < 0 || mark == 0) return;
  found->second.leftoversLooked = mark;
}

void LoseStoreEvents() {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.inotify >= 0) {
    alignas(inotify_event) char events[16384];
    while (read(w.inotify, events, sizeof events) > 0) {
    }
  }
  Overflow(w);
}

void StartStoreWatchThread(std::function<void()> changed) {
  static std::once_flag started;
  std::call_once(started, [&] {
    Watch& w = TheWatch();
    // The mount table signals a change by a priority event on the open file, once it was read.
    const int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    char skipped[4096];
    while (mounts >= 0 && read(mounts, skipped, sizeof skipped) > 0) {
    }
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.threadRunning = true;
      w.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (!w.lookWhy.empty()) LogLooking(w);
    }
    // The thread lives as long as the process; it holds nothing the process must give back.
    std::atexit(StopReporting);
    // The thread takes no signal: a program's SIGINT or SIGTERM goes to the program's own threads,
    // where its handler expects to run. The new thread inherits the mask in force at its start.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread thread(Run, mounts, std::move(changed));
      pthread_setname_np(thread.native_handle(), "kvt-stores");  // as a debugger or /proc lists it
      thread.detach();
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  });
}

}  // namespace kvtplatform
