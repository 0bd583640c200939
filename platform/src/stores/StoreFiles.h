// What every store of a list shares: where the XDG base directories are, reading a file, writing
// one so that a process killed at any moment leaves the old file or the new one, the lock held
// around a read-change-write, and the one log line a store that cannot be read is worth.
#ifndef KVT_PLATFORM_STORE_FILES_H
#define KVT_PLATFORM_STORE_FILES_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kvtplatform {

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_STATE_HOME (each only when absolute, otherwise the
// default under the home folder), and the folders of $XDG_CONFIG_DIRS in their order, most
// important first (its absolute ones; /etc/xdg when it names none).
std::string ConfigHome();
std::string DataHome();
std::string StateHome();
std::vector<std::string> ConfigDirs();

// This library's own folder under $XDG_STATE_HOME: its lists' order and identifiers, and locks.
std::string OwnStateDir();

// Makes the folder and any missing parents, each new one mode 0700. False with the reason when it
// cannot.
bool MakeFolders(const std::string& dir, std::string* why);

// The folder of a path, and its last component.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

enum class ReadResult { kRead, kMissing, kFailed };

// Which file a read found at a path (its links followed), or that it found none: enough to tell
// afterwards whether another program replaced the file since (a new inode) or rewrote it in place
// (another size or modification time).
struct FileState {
  bool exists = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
};

// Whether two states are of one file, unchanged.
bool SameFile(const FileState& a, const FileState& b);
// What is at the path now (its links followed); false with the reason when stat cannot say.
bool StateOfFileAt(const std::string& path, FileState* state, std::string* why);

// The most bytes a store's file may hold: far above any real one (a hundred thousand bookmarks
// take a few megabytes), low enough that a file that never ends (a link to /dev/zero, one that
// another program keeps growing) cannot take the process's memory.
constexpr long long kMostStoreBytes = 64LL * 1024 * 1024;

// Reads a whole file; kMissing when there is none, kFailed with the reason otherwise: also for
// what is not a regular file (a FIFO, a device, a socket, a folder; a link to one), which is
// refused without a byte read and without waiting (a FIFO is opened so that no open can block),
// and for a file of more than kMostStoreBytes, found so before it is read or while it is. `found`,
// when given, is the file the bytes were read from.
ReadResult ReadWholeFile(const std::string& path, std::string* contents, std::string* why,
                         FileState* found = nullptr);

// Replaces the file with the contents: a temporary file in the same folder, then renamed over the
// old one, flushed as GLib's g_file_set_contents flushes the desktop's files: when it replaces a
// file that holds something, the new file before the rename and the folder after it, so that a
// crash leaves the old file or the new one, never a part of either, and once this returns a power
// loss brings no old file back. A new file (or one over an empty file) is not flushed, as GLib
// does not: a crash may leave it empty. An existing file's mode is kept; a new file gets
// `newMode`. Missing folders are made (0700). False with the reason when it fails, the old file
// untouched.
//
// A path that is a symbolic link stays one: the file written is the one the chain of links ends
// at (each relative link read from its own folder), and the temporary file is made in that file's
// folder. A link to no file makes that file when its folder exists; otherwise the write fails and
// nothing is made, since a missing folder there is most often a disk or a repository not there.
// What the chain ends at must be a regular file (or none): anything else is refused, untouched.
//
// The temporary file is named after the target, as no other program names its files (see
// IsOwnTemporary), and holds an flock while it is written. A writer killed part way leaves it
// behind, with no lock; every write first removes such leftovers from the folder it writes in,
// and only those: a temporary file whose writer still runs keeps its lock, and stays.
//
// A change larger than the process's file size limit (RLIMIT_FSIZE) fails before a byte is
// written, so that the write never meets the limit's signal (SIGXFSZ), which stops the process.
//
// kAlways flushes a new file too, and its folder: for a file whose loss after a crash would let a
// promise made since be broken, such as the ledger's reservation of identifiers.
enum class Flush { kAsGLib, kAlways };
bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t newMode,
                         std::string* why, Flush flush = Flush::kAsGLib);

enum class WriteResult { kWritten, kFailed, kReplacedMeanwhile };

// WriteFileAtomically for a change made from what a read found: the file is replaced only while
// it is still the file `readFrom` found (or, when it found none, while there is still none), and
// kReplacedMeanwhile, with nothing written, when another program replaced or rewrote it since. The
// check is made with the new contents already on disk, right before the rename; where the file
// system can swap two names at once, the swap itself tells whether another program's file came in
// between the check and the rename, and puts that file back if so. A program that writes in place
// or keeps no such check can still overwrite a change made here, which is the one loss left.
// `written`, when given, is the file written.
WriteResult WriteFileReadFrom(const std::string& path, const std::string& contents, mode_t newMode,
                              const FileState& readFrom, std::string* why,
                              FileState* written = nullptr);

// Adds the contents at the end of a regular file (made with `newMode` when missing), unflushed:
// for a file whose readers drop a torn last line. Nothing is added to a link. False with the
// reason when it fails, with what was written of it taken back where that can be done.
bool AppendToFile(const std::string& path, const std::string& contents, mode_t newMode,
                  std::string* why);

// The path a write to `path` lands in (see WriteFileAtomically), and the path itself when it
// is no link or cannot be followed.
std::string WriteTargetOf(const std::string& path);

// Whether a file name is that of a temporary file this library writes: "." + the target's name +
// ".kvt-lssharedfilelist-write." + six characters.
bool IsOwnTemporary(const std::string& name);
// The name of the file such a temporary file is written for; empty for any other name.
std::string TemporaryTarget(const std::string& name);

// Appends what stat says of the file at `path` (its links followed): device, inode, mode, size,
// and the modification and change times to the nanosecond; "-" for none there, unless
// `mustExist`. Equal texts from two moments mean nobody wrote the file in between, as every
// write either replaces the inode or changes the size or the times. False when the text cannot
// say so: stat fails, or the file was modified so lately that a second write within one tick of
// its file system's clock could leave every field as it was.
bool AddFileSignature(const std::string& path, bool mustExist, std::string* signature);

// Removes the file; true when it is gone (or never was).
bool RemoveFile(const std::string& path, std::string* why);

// Whether something is at the path (a link counts, wherever it leads).
bool PathTaken(const std::string& path);
// Gives a file the new name, which must be free; false when it cannot.
bool MoveToFreeName(const std::string& from, const std::string& to);

// What tells the boot this process runs in from every other boot of the machine; empty when the
// system cannot say.
std::string BootIdentifier();

// Whether this process may make, change and remove files in the folder (or, while it is missing,
// make it in its nearest existing parent).
bool MayWriteIn(const std::string& dir);

// How long a FileLock waits, and all the FileLocks of one call of the list service together.
constexpr int kLockWaitSeconds = 5;

// The waits for locks of one call, bounded together: while one lives on a thread, every FileLock
// that thread takes waits only for what is left of kLockWaitSeconds after the waits before it in
// the call, however many locks the call takes and however often it takes them again, so that a
// program's call returns within the bound whatever other processes do. Bounds made within one
// are part of it. Outside any, each FileLock waits kLockWaitSeconds.
class LockWaitBound {
 public:
  LockWaitBound() {
    if (Depth()++ == 0) Left() = kLockWaitSeconds * 1000000000LL;
  }
  LockWaitBound(const LockWaitBound&) = delete;
  LockWaitBound& operator=(const LockWaitBound&) = delete;
  ~LockWaitBound() { --Depth(); }

  // The nanoseconds a FileLock on this thread may still wait.
  static long long Remaining() { return Depth() > 0 ? Left() : kLockWaitSeconds * 1000000000LL; }
  // Counts a wait against the thread's bound.
  static void Waited(long long nanoseconds) {
    if (Depth() > 0) Left() = nanoseconds < Left() ? Left() - nanoseconds : 0;
  }

 private:
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
  static long long& Left() {
    thread_local long long left = 0;
    return left;
  }
};

// An exclusive lock on a lock file of this library's own (beside the store it guards, in
// OwnStateDir()), held while the object lives. The lock file is never the store itself, since
// every write replaces the store's inode. Threads of one process exclude each other too.
//
// It waits at most what the thread's LockWaitBound leaves (kLockWaitSeconds outside one), however
// often the lock changes hands meanwhile: a process that hangs with the lock held, or many taking
// turns at it, must not hold up a program's call for longer. Past that, TimedOut() and a line in
// the log naming `guarded` (the store the lock is for) and the lock file; the caller then gives up
// its change with a status. Where no lock file can be made (a state folder that cannot be
// written), the caller goes on without the lock: a read needs none, and a change there fails
// anyway on the ledger, which lives in that folder.
class FileLock {
 public:
  FileLock(const std::string& name, const std::string& guarded);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool TimedOut() const { return timedOut_; }

 private:
  int fd_ = -1;
  bool timedOut_ = false;
};

// One line in the log, the first time this text is logged by the process.
void LogOnce(const std::string& text);
// One line in the log, every time: for a change that failed, which the caller hears of only so.
void Log(const std::string& text);
// Where those lines go (null: standard error, the default).
void SetStoreLog(void (*log)(const std::string& text));

}  // namespace kvtplatform

#endif
