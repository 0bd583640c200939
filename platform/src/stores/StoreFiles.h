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

// Reads a whole file; kMissing when there is none, kFailed with the reason otherwise.
ReadResult ReadWholeFile(const std::string& path, std::string* contents, std::string* why);

// Replaces the file with the contents: a temporary file in the same folder, flushed to disk, then
// renamed over the old one, as GLib's g_file_set_contents writes the desktop's files: a crash
// leaves the old file or the new one, never a part of either (the rename itself is not flushed:
// after a power loss the old file may be back). An existing file's mode is kept; a new file
// gets `newMode`. Missing folders are made (0700). False with the reason when it fails, the old
// file untouched.
bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t newMode,
                         std::string* why);

// Appends what stat says of the file at `path` (its links followed): device, inode, mode, size,
// and the modification and change times to the nanosecond; "-" for none there, unless
// `mustExist`. Equal texts from two moments mean nobody wrote the file in between, as every
// write either replaces the inode or changes the size or the times. False when the text cannot
// say so: stat fails, or the file was modified so lately that a second write within one tick of
// its file system's clock could leave every field as it was.
bool AddFileSignature(const std::string& path, bool mustExist, std::string* signature);

// Removes the file; true when it is gone (or never was).
bool RemoveFile(const std::string& path, std::string* why);

// Whether this process may make, change and remove files in the folder (or, while it is missing,
// make it in its nearest existing parent).
bool MayWriteIn(const std::string& dir);

// An exclusive lock on a lock file of this library's own (beside the store it guards, in
// OwnStateDir()), held while the object lives. The lock file is never the store itself, since
// every write replaces the store's inode. Threads of one process exclude each other too.
class FileLock {
 public:
  explicit FileLock(const std::string& name);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  int fd_ = -1;
};

// One line in the log, the first time this text is logged by the process.
void LogOnce(const std::string& text);
// Where those lines go (null: standard error, the default).
void SetStoreLog(void (*log)(const std::string& text));

}  // namespace kvtplatform

#endif
