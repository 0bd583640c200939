/*
 * Finds the XDG base directories and gives the stores their file operations: reading, replacing
 * and removing files, telling whether one changed, locking and logging. A change is meant to run
 * as one sequence: take a FileLock, read the file, write it back with WriteFileAtomically, then
 * let the lock go. The write builds a complete temporary file and renames it into place, so a
 * reader that opens the path gets either the old contents or the new. Most failures come back as a
 * result plus a reason built from errno. The log function and the set of texts already logged are
 * shared by all threads, under one mutex.
 */
#include "StoreFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kvtplatform {
namespace {

// Stops at one character, so "/" stays "/" while "/a//" becomes "/a".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME falls through to the password database, and "/" is the last
  // resort.
  if (home != nullptr && home[0] == '/') return WithoutTrailingSlashes(home);
  struct passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? WithoutTrailingSlashes(entry->pw_dir)
                                                      : std::string("/");
}

// A base directory variable counts only when it holds an absolute path, as the XDG rules say.
std::string BaseDir(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return WithoutTrailingSlashes(value);
  std::string home = Home();
  // A home of "/" is dropped before joining, giving "/.config" and not "//.config".
  return (home == "/" ? "" : home) + "/" + underHome;
}

// Reads errno, so it must run before a close or unlink that could overwrite the cause.
std::string Reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// One write may take only part of the data, so the loop goes on from what was taken. A write of
// zero bytes counts as failure, which keeps the loop from spinning.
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
  // The last part ends at the string's end, and start then passes the size and stops the loop. For
  // "/a::b:/c/" the empty and relative parts are skipped, leaving "/a" and "/c".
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

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so repeated calls on an absolute
// path end at "/".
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
  // EEXIST is accepted because another process may make the same folder between the stat and this
  // call.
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
  // With a modification time of 10.95 s the tick is 0.1 s, so a signature is refused up to and
  // including 11.05 s. A time of exactly 10 s is refused through 12 s. A time in the future is
  // refused too.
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

// On kFailed the contents may hold the part read before the error; the reason is set only then.
ReadResult ReadWholeFile(const std::string& path, std::string* contents, std::string* why) {
  contents->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *why = Reason("cannot open it");
    return ReadResult::kFailed;
  }
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = Reason("cannot read it");
      close(fd);
      return ReadResult::kFailed;
    }
    if (got == 0) break;
    contents->append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return ReadResult::kRead;
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t newMode,
                         std::string* why) {
  const std::string dir = FolderOf(path);
  if (!MakeFolders(dir, why)) return false;
  // The temporary file shares the target's folder because rename cannot cross file systems.
  std::string temporary = dir + "/." + NameOf(path) + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = Reason(("cannot make a file in " + dir).c_str());
    return false;
  }
  struct stat old;
  mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : newMode;
  // mkostemp makes the file 0600, so the mode is set explicitly, which the umask does not affect.
  // The fsync must come before the rename, or a crash could leave the new name on data that never
  // reached the disk.
  bool written = fchmod(fd, mode) == 0 && WriteAll(fd, contents) && fsync(fd) == 0;
  if (!written) *why = Reason(("cannot write " + temporary).c_str());
  // Some file systems report a write error only at close. The close runs in any case, but its
  // error is reported only when nothing failed earlier, keeping the first reason.
  if (close(fd) != 0 && written) {
    written = false;
    *why = Reason(("cannot write " + temporary).c_str());
  }
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    *why = Reason(("cannot replace " + path).c_str());
  }
  if (!written) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool RemoveFile(const std::string& path, std::string* why) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    *why = Reason(("cannot remove " + path).c_str());
    return false;
  }
  return true;
}

bool MayWriteIn(const std::string& dir) {
  std::string at = dir;
  struct stat info;
  // Climbs to the nearest path that exists: for "/a/b/c" with only "/a" present, "/a" is tested.
  // Making an entry in a folder takes both write and search permission.
  while (stat(at.c_str(), &info) != 0) {
    if (at == "/") return false;
    at = FolderOf(at);
  }
  return access(at.c_str(), W_OK | X_OK) == 0;
}

// Each object opens the lock file anew, so flock also excludes other threads of this process. A
// thread must therefore not take a name it already holds: it would wait for itself.
FileLock::FileLock(const std::string& name) {
  std::string why;
  const std::string dir = OwnStateDir();
  if (!MakeFolders(dir, &why)) return;  // without a lock file, the change goes on unguarded
  fd_ = open((dir + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor of the open file lets the lock go
}

namespace {

// Never destroyed, so code that logs while the process exits still finds a valid mutex.
std::mutex& LogMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

void ToStandardError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

void (*gLog)(const std::string&) = ToStandardError;

}  // namespace

void SetStoreLog(void (*log)(const std::string& text)) {
  std::lock_guard<std::mutex> lock(LogMutex());
  gLog = log != nullptr ? log : ToStandardError;
}

void LogOnce(const std::string& text) {
  static auto* logged = new std::set<std::string>;
  void (*log)(const std::string&) = nullptr;
  {
    std::lock_guard<std::mutex> lock(LogMutex());
    if (!logged->insert(text).second) return;
    log = gLog;
  }
  // Called with the mutex released, so a log function may itself call LogOnce or SetStoreLog
  // without deadlock. A thread that copied the pointer earlier may still call the previous
  // function just after SetStoreLog returns.
  log(text);
}

}  // namespace kvtplatform
