#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"

#include "stores/TemporaryNames.h"
#include "stores/posix/KeptFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kvtplatform {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithoutTrailingSlashes(home);
  // getpwuid's answer lives in a buffer every thread shares.
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      entry.pw_dir == nullptr)
    return "/";
  return WithoutTrailingSlashes(entry.pw_dir);
}

// A base directory variable counts only when it holds an absolute path, as the XDG rules say.
std::string BaseDir(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return WithoutTrailingSlashes(value);
  std::string home = Home();
  return (home == "/" ? "" : home) + "/" + underHome;
}

std::string Reason(const char* what) {
  return std::string(what) + ": " + std::generic_category().message(errno);
}

FileState StateOf(const struct stat& info) {
  FileState state;
  state.exists = true;
  state.device = static_cast<unsigned long long>(info.st_dev);
  state.inode = static_cast<unsigned long long>(info.st_ino);
  state.size = static_cast<long long>(info.st_size);
  state.modifiedSeconds = static_cast<long long>(info.st_mtim.tv_sec);
  state.modifiedNanoseconds = static_cast<long>(info.st_mtim.tv_nsec);
  return state;
}

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMostLinks = 40;

// The file a write to `path` replaces: the end of its chain of links. False with the reason for a
// link that cannot be read, a loop, or a link to nothing in a folder that is not there.
bool ResolveTarget(const std::string& path, std::string* target, std::string* why) {
  std::string at = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat info;
    if (lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        *why = Reason(("cannot look at " + at).c_str());
        return false;
      }
      if (links > 0) {
        struct stat folder;
        if (stat(FolderOf(at).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
          *why = path;
          *why += " is a link to " + at + ", whose folder is not there";
          return false;
        }
      }
      *target = at;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      *target = at;
      return true;
    }
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    ssize_t length = readlink(at.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<size_t>(length) >= link.size()) {
      *why = Reason(("cannot read the link " + at).c_str());
      return false;
    }
    link.resize(static_cast<size_t>(length));
    // A relative link names a path from the folder it is in; the kernel resolves that folder's
    // own links, so no component is taken away here by hand.
    if (link.empty() || link[0] != '/') link = FolderOf(at).append("/").append(link);
    at = std::move(link);
  }
  *why = path;
  *why += " is a chain of more than " + std::to_string(kMostLinks) + " links";
  return false;
}

bool WriteAll(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t wrote = write(fd, contents.data() + done, contents.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

bool SameFile(const FileState& a, const FileState& b) {
  if (a.exists != b.exists) return false;
  return !a.exists ||
         (a.device == b.device && a.inode == b.inode && a.size == b.size &&
          a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds);
}

bool StateOfFileAt(const std::string& path, FileState* state, std::string* why) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    *state = StateOf(info);
    return true;
  }
  *state = FileState();
  if (errno == ENOENT) return true;
  *why = Reason(("cannot look at " + path).c_str());
  return false;
}

std::string ConfigHome() {
  return BaseDir("XDG_CONFIG_HOME", ".config");
}

std::string DataHome() {
  return BaseDir("XDG_DATA_HOME", ".local/share");
}

std::string StateHome() {
  return BaseDir("XDG_STATE_HOME", ".local/state");
}

std::vector<std::string> ConfigDirs() {
  const char* value = std::getenv("XDG_CONFIG_DIRS");
  std::string dirs = value != nullptr ? value : "";
  std::vector<std::string> found;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') found.push_back(WithoutTrailingSlashes(dir));
    start = end + 1;
  }
  if (found.empty()) found.push_back("/etc/xdg");
  return found;
}

std::string OwnStateDir() {
  return StateHome() + "/kvt-lssharedfilelist";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool MakeFolders(const std::string& dir, std::string* why) {
  struct stat info;
  if (stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    *why = dir + " is not a folder";
    return false;
  }
  if (dir != "/" && !MakeFolders(FolderOf(dir), why)) return false;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = Reason(("cannot make " + dir).c_str());
    return false;
  }
  return true;
}

bool AddFileSignature(const std::string& path, bool mustExist, std::string* signature) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT || mustExist) return false;
    *signature += "-\n";
    return true;
  }
  // A file modified less than one tick of its times ago may be modified again with the same
  // times. The kernel stamps files from a clock that ticks every few milliseconds, and a file
  // system may keep whole seconds only, or even two (FAT): a time without a fraction of a second
  // is taken to be of such a file system.
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const long long kBillion = 1000000000;
  const long long tick = info.st_mtim.tv_nsec == 0 ? 2 * kBillion : kBillion / 10;
  const long long modified =
      static_cast<long long>(info.st_mtim.tv_sec) * kBillion + info.st_mtim.tv_nsec;
  if (modified + tick >= static_cast<long long>(now.tv_sec) * kBillion + now.tv_nsec) return false;
  char text[256];
  std::snprintf(
      text, sizeof text, "%llu %llu %o %lld %lld.%09ld %lld.%09ld\n",
      static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
      static_cast<unsigned>(info.st_mode), static_cast<long long>(info.st_size),
      static_cast<long long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec),
      static_cast<long long>(info.st_ctim.tv_sec), static_cast<long>(info.st_ctim.tv_nsec));
  *signature += text;
  return true;
}

namespace {

// How long after its last write a file's times can be trusted to change with the next write: the
// kernel stamps files from a clock that ticks every few milliseconds, and a file system may keep
// whole seconds only, or even two (FAT): a time without a fraction of a second is taken to be of
// such a file system.
long long TickOf(const struct timespec& modified) {
  const long long kBillion = 1000000000;
  return modified.tv_nsec == 0 ? 2 * kBillion : kBillion / 10;
}

long long InNanoseconds(const struct timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

StatMark MarkOf(const std::string& path) {
  StatMark mark;
  if (clock_gettime(CLOCK_REALTIME, &mark.taken) != 0) return mark;
  if (stat(path.c_str(), &mark.info) != 0) {
    mark.valid = errno == ENOENT;
    return mark;
  }
  mark.valid = S_ISREG(mark.info.st_mode);
  mark.exists = mark.valid;
  return mark;
}

bool MarkVouches(const StatMark& mark, const FileState& read) {
  if (!mark.valid || mark.exists != read.exists) return false;
  if (!mark.exists) return true;
  return SameFile(StateOf(mark.info), read) &&
         InNanoseconds(mark.info.st_mtim) + TickOf(mark.info.st_mtim) < InNanoseconds(mark.taken);
}

bool UnchangedSince(const StatMark& vouching, const StatMark& now) {
  if (!vouching.valid || !now.valid || vouching.exists != now.exists) return false;
  if (!now.exists) return true;
  const struct stat& a = vouching.info;
  const struct stat& b = now.info;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mode == b.st_mode && InNanoseconds(a.st_mtim) == InNanoseconds(b.st_mtim) &&
         InNanoseconds(a.st_ctim) == InNanoseconds(b.st_ctim);
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

std::string NotRegular(mode_t mode) {
  return std::string("it is ") + KindOf(mode) + ", not a regular file";
}

std::string TooLarge() {
  return "it holds more than " + std::to_string(kMostStoreBytes / (1024LL * 1024)) +
         " MiB, more than a store may";
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::string* contents, std::string* why,
                         FileState* found) {
  contents->clear();
  if (found != nullptr) *found = FileState();
  // Looked at before it is opened, so that a device is not even opened; what is opened is looked
  // at again, since another program may put a FIFO in its place in between. O_NONBLOCK: a FIFO
  // with no writer opens at once rather than waiting for one.
  struct stat before;
  if (stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    *why = NotRegular(before.st_mode);
    return ReadResult::kFailed;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *why = Reason("cannot open it");
    return ReadResult::kFailed;
  }
  // The file is the one opened, whatever replaces it while it is read; a write in place while it
  // is read changes its times after this, and so does not match.
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    *why = Reason("cannot look at it");
    close(fd);
    return ReadResult::kFailed;
  }
  if (!S_ISREG(opened.st_mode) || opened.st_size > kMostStoreBytes) {
    *why = S_ISREG(opened.st_mode) ? TooLarge() : NotRegular(opened.st_mode);
    close(fd);
    return ReadResult::kFailed;
  }
  if (found != nullptr) *found = StateOf(opened);
  contents->reserve(static_cast<size_t>(opened.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = Reason("cannot read it");
      close(fd);
      contents->clear();
      return ReadResult::kFailed;
    }
    if (got == 0) break;
    // A file that grows while it is read (or a file system that reports no size) stops here.
    if (static_cast<long long>(contents->size()) + got > kMostStoreBytes) {
      *why = TooLarge();
      close(fd);
      contents->clear();
      contents->shrink_to_fit();
      return ReadResult::kFailed;
    }
    contents->append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return ReadResult::kRead;
}

namespace {

// A temporary file younger than this is never taken for a leftover, whether it holds its lock or
// not: a writer takes the lock right after it makes the file, and where the file system swaps
// the new file with the store, the temporary name holds the store's old file (its change time
// new, no lock) until the writer removes it or, when another program's file came in, puts it
// back.
constexpr long long kLeftoverAgeNanoseconds = 1000000000;

long long Nanoseconds(const struct timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Removes what writers of ours killed part way left in the folder: temporary files of ours, of
// this user, that no live process holds the lock of. Nothing else in the folder is touched. The
// folder is looked into only when the stores' watch cannot say that none appeared there since the
// last look that left none.
void RemoveLeftovers(const std::string& dir) {
  if (!LeftoversMayBeIn(dir)) return;
  const std::uint64_t mark = ReadStoreEvents();
  bool left = false;  // a temporary file of ours stays: its writer runs, or it is too young
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) now = {};
  const int at = dirfd(folder);
  while (struct dirent* found = readdir(folder)) {
    if (!IsOwnTemporary(found->d_name)) continue;
    int fd = openat(at, found->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
      left = left || errno != ENOENT;
      continue;
    }
    struct stat opened;
    struct stat named;
    // Still the file opened when it goes: the name and the inode are looked at with its lock
    // held, which a writer of ours takes before it writes a byte and keeps until it is done.
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        Nanoseconds(opened.st_ctim) + kLeftoverAgeNanoseconds < Nanoseconds(now) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(at, found->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      if (unlinkat(at, found->d_name, 0) != 0) left = true;
    } else {
      left = true;
    }
    close(fd);
  }
  closedir(folder);
  if (!left) LeftoversLookedFor(dir, mark);
}

// A new temporary file beside the target, with its lock held: its descriptor, or -1 with the
// reason.
int MakeTemporary(const std::string& target, std::string* temporary, std::string* why) {
  const std::string dir = FolderOf(target);
  for (int attempt = 0; attempt < 8; ++attempt) {
    *temporary = dir + "/." + NameOf(target) + kTemporaryMark + "XXXXXX";
    int fd = mkostemp(temporary->data(), O_CLOEXEC);
    if (fd < 0) {
      *why = Reason(("cannot make a file in " + dir).c_str());
      return -1;
    }
    struct stat made;
    struct stat named;
    // Another writer's clean-up may have taken it before the lock was held (when this process
    // was held up for longer than a leftover's age): then it is made again.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &made) == 0 &&
        lstat(temporary->c_str(), &named) == 0 && made.st_dev == named.st_dev &&
        made.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  *why = "cannot keep a file in " + dir + ": it is removed as soon as it is made";
  return -1;
}

// Whether a file of this size may be written: past the process's limit a write would stop the
// process (SIGXFSZ), so it is refused before a byte is written.
bool FitsTheFileSizeLimit(const std::string& target, unsigned long long size, std::string* why) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      static_cast<rlim_t>(size) <= limit.rlim_cur)
    return true;
  *why = "cannot write " + target + ": " + std::to_string(size) + " bytes, more than the " +
         std::to_string(limit.rlim_cur) + " this process may write to a file (RLIMIT_FSIZE)";
  return false;
}

// Gives a new file the owner and group of the file it replaces, as far as this process may: root
// may set both (a program run once with sudo and the user's HOME leaves the user's stores theirs);
// another process only a group it is in, and its own files are its own already. What cannot be
// set stays as made: the file is written either way, as GLib's g_file_set_contents writes it.
void KeepOwner(int fd, const struct stat& old) {
  struct stat made;
  if (fstat(fd, &made) != 0 || (made.st_uid == old.st_uid && made.st_gid == old.st_gid)) return;
  if (fchown(fd, old.st_uid, old.st_gid) == 0 || made.st_gid == old.st_gid) return;
  const int grouped = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  static_cast<void>(grouped);
}

// The new contents in a temporary file beside the target: its name, or empty with the reason.
// It is flushed when it replaces a file that holds something (`flushed`), as GLib flushes what
// g_file_set_contents writes: were the rename to reach the disk before the new file's bytes, a
// crash could lose both the old file and the new one. A new file, or one replacing an empty file,
// is not flushed, as GLib does not: a crash then loses only what this write adds, never what the
// file held.
std::string WriteTemporary(const std::string& target, const std::string& contents, mode_t newMode,
                           Flush flush, std::string* why, FileState* written, bool* flushed) {
  const std::string dir = FolderOf(target);
  if (!MakeFolders(dir, why)) return "";
  if (!FitsTheFileSizeLimit(target, static_cast<unsigned long long>(contents.size()), why))
    return "";
  RemoveLeftovers(dir);
  std::string temporary;
  int fd = MakeTemporary(target, &temporary, why);
  if (fd < 0) return "";
  struct stat old;
  const bool existed = stat(target.c_str(), &old) == 0;
  mode_t mode = existed ? (old.st_mode & 07777) : newMode;
  *flushed = flush == Flush::kAlways || (existed && old.st_size > 0);
  // Before the mode, since a change of owner clears the set-ID bits.
  if (existed) KeepOwner(fd, old);
  struct stat made;
  bool done = fchmod(fd, mode) == 0 && WriteAll(fd, contents) && (!*flushed || fsync(fd) == 0) &&
              fstat(fd, &made) == 0;
  if (!done) *why = Reason(("cannot write " + temporary).c_str());
  if (!done) unlink(temporary.c_str());  // while its lock is still held
  if (close(fd) != 0 && done) {
    done = false;
    *why = Reason(("cannot write " + temporary).c_str());
    unlink(temporary.c_str());
  }
  if (!done) return "";
  *written = StateOf(made);  // a rename keeps the inode and its times
  return temporary;
}

// Renames the temporary file over the target while the target is what `readFrom` says (always,
// without one).
WriteResult Replace(const std::string& temporary, const std::string& target,
                    const FileState* readFrom, std::string* why) {
  if (readFrom != nullptr) {
    FileState now;
    if (!StateOfFileAt(target, &now, why)) return WriteResult::kFailed;
    if (!SameFile(now, *readFrom)) return WriteResult::kReplacedMeanwhile;
    if (!readFrom->exists) {
      // Made only while there is still none, at once.
      if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return WriteResult::kWritten;
      if (errno == EEXIST) return WriteResult::kReplacedMeanwhile;
    } else if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) ==
               0) {
      // The temporary name holds what was there: the file read, unless another program's came in
      // since the check, which then goes back in its place at once.
      FileState displaced;
      if (StateOfFileAt(temporary, &displaced, why) && SameFile(displaced, *readFrom)) {
        unlink(temporary.c_str());
        return WriteResult::kWritten;
      }
      if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
        rename(temporary.c_str(), target.c_str());
      unlink(temporary.c_str());
      return WriteResult::kReplacedMeanwhile;
    } else if (errno == ENOENT) {
      return WriteResult::kReplacedMeanwhile;  // removed since the check
    }
    // A file system that cannot swap or refuse at once (EINVAL) is left with the check alone.
    if (errno != EINVAL && errno != ENOSYS) {
      *why = Reason(("cannot replace " + target).c_str());
      return WriteResult::kFailed;
    }
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    *why = Reason(("cannot replace " + target).c_str());
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

// Flushes a folder, so that a rename in it is on disk, as GLib flushes the folder of a file
// g_file_set_contents replaced: until then a power loss may bring the old file back. The change is
// made either way; a folder that cannot be flushed only leaves that window open.
void FlushFolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int flushed = fsync(fd);
  static_cast<void>(flushed);
  close(fd);
}

WriteResult Write(const std::string& path, const std::string& contents, mode_t newMode,
                  const FileState* readFrom, Flush flush, std::string* why, FileState* written) {
  std::string target;
  if (!ResolveTarget(path, &target, why)) return WriteResult::kFailed;
  struct stat info;
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *why = target + ": " + NotRegular(info.st_mode) + "; it is not replaced";
    return WriteResult::kFailed;
  }
  FileState made;
  bool flushed = false;
  const std::string temporary =
      WriteTemporary(target, contents, newMode, flush, why, &made, &flushed);
  if (temporary.empty()) return WriteResult::kFailed;
  WriteResult result = Replace(temporary, target, readFrom, why);
  if (result != WriteResult::kWritten) unlink(temporary.c_str());
  if (result == WriteResult::kWritten && flushed) FlushFolder(FolderOf(target));
  if (result == WriteResult::kWritten && written != nullptr) *written = made;
  return result;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t newMode,
                         std::string* why, Flush flush) {
  return Write(path, contents, newMode, nullptr, flush, why, nullptr) == WriteResult::kWritten;
}

WriteResult WriteFileReadFrom(const std::string& path, const std::string& contents, mode_t newMode,
                              const FileState& readFrom, std::string* why, FileState* written) {
  return Write(path, contents, newMode, &readFrom, Flush::kAsGLib, why, written);
}

std::string WriteTargetOf(const std::string& path) {
  std::string target;
  std::string why;
  return ResolveTarget(path, &target, &why) ? target : path;
}

bool RemoveFile(const std::string& path, std::string* why) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    *why = Reason(("cannot remove " + path).c_str());
    return false;
  }
  return true;
}

bool PathTaken(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

bool MoveToFreeName(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string BootIdentifier() {
  std::string text, why;
  if (ReadWholeFile("/proc/sys/kernel/random/boot_id", &text, &why) != ReadResult::kRead)
    text.clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool MayWriteIn(const std::string& dir) {
  std::string at = dir;
  struct stat info;
  while (stat(at.c_str(), &info) != 0) {
    if (at == "/") return false;
    at = FolderOf(at);
  }
  return access(at.c_str(), W_OK | X_OK) == 0;
}

namespace {

// Whether the lock became this descriptor's within what the thread's LockWaitBound leaves, which
// the wait is counted against. flock has no timeout of its own: it is tried again whenever a
// process closes the lock file, which is how ours let go of it (an inotify watch tells of each
// close at once), and every twentieth of a second in any case, also where no watch can be had. A
// waiter woken at once, as one blocked in flock is, keeps a process that changes a store again and
// again from taking the lock every time.
bool WaitForLock(int fd, const std::string& path) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long long bound = LockWaitBound::Remaining();
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0 && inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(watch);
    watch = -1;
  }
  bool held = false;
  struct timespec now = start;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held = true;
      break;
    }
    if (errno == EINTR) continue;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = bound - (Nanoseconds(now) - Nanoseconds(start));
    if (left <= 0) break;
    const int milliseconds = static_cast<int>(std::min<long long>(left / 1000000 + 1, 50));
    if (watch >= 0) {
      struct pollfd closed = {watch, POLLIN, 0};
      if (poll(&closed, 1, milliseconds) > 0) {
        char events[4096];
        while (read(watch, events, sizeof events) > 0) continue;
      }
    } else {
      struct timespec pause = {0, milliseconds * 1000000L};
      nanosleep(&pause, nullptr);
    }
  }
  if (watch >= 0) close(watch);
  clock_gettime(CLOCK_MONOTONIC, &now);
  LockWaitBound::Waited(held ? Nanoseconds(now) - Nanoseconds(start) : bound);
  return held;
}

}  // namespace

FileLock::FileLock(const std::string& name, const std::string& guarded) {
  std::string why;
  const std::string dir = OwnStateDir();
  const std::string path = dir + "/" + name + ".lock";
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  fd_ = open(path.c_str(), flags, 0600);
  // The folder is made the first time (without a lock file, the caller goes on unguarded).
  if (fd_ < 0 && errno == ENOENT && MakeFolders(dir, &why)) fd_ = open(path.c_str(), flags, 0600);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;  // a file system without locks: unguarded, as above
    if (WaitForLock(fd_, path)) return;
    close(fd_);
    fd_ = -1;
    timedOut_ = true;
    std::string line = guarded;
    line += ": another process has held its lock (" + path + ") while the call waited ";
    line += std::to_string(kLockWaitSeconds) + " s in all for its locks; not waiting longer, the ";
    line += "call fails";
    Log(line);
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor of the open file lets the lock go
}

bool AppendToFile(const std::string& path, const std::string& contents, mode_t newMode,
                  std::string* why) {
  // Not blocking: a FIFO put in its place would otherwise wait for a reader for ever.
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), flags, newMode);
  if (fd < 0 && errno == ENOENT) {  // its folder is made the first time
    if (!MakeFolders(FolderOf(path), why)) return false;
    fd = open(path.c_str(), flags, newMode);
  }
  if (fd < 0) {
    *why = Reason(("cannot open " + path + " to add to it").c_str());
    return false;
  }
  struct stat before {};
  const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  const bool fits =
      regular && FitsTheFileSizeLimit(path,
                                      static_cast<unsigned long long>(before.st_size) +
                                          static_cast<unsigned long long>(contents.size()),
                                      why);
  if (regular && !fits) {
    close(fd);
    return false;
  }
  const bool written = regular && WriteAll(fd, contents);
  if (!written) {
    *why = regular ? Reason(("cannot add to " + path).c_str()) : path + " is not a regular file";
    // What was written of the lines is taken back, so that the file ends where it did; where
    // that fails too, its readers drop the torn line.
    if (regular) {
      const int undone = ftruncate(fd, before.st_size);
      static_cast<void>(undone);
    }
  }
  close(fd);
  return written;
}

}  // namespace kvtplatform
