// The file helpers every store shares, in their Windows form: every path is UTF-8 outside and
// UTF-16 at the call, a write replaces the file at once (MoveFileExW with write-through), and the
// lock is a LockFileEx range on a lock file of this library's own. Paths take either slash.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../StoreFiles.h"
#include "../TemporaryNames.h"
#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

using win::Handle;
using win::Utf8;
using win::Wide;

bool IsSlash(char c) {
  return c == '\\' || c == '/';
}

std::string Reason(const std::string& what, DWORD error = GetLastError()) {
  return what + ": " + win::ErrorText(error);
}

std::string EnvironmentFolder(const wchar_t* variable) {
  const DWORD needed = GetEnvironmentVariableW(variable, nullptr, 0);
  if (needed <= 1) return "";
  std::vector<wchar_t> value(needed);
  const DWORD got = GetEnvironmentVariableW(variable, value.data(), needed);
  if (got == 0 || got >= needed) return "";
  std::string path = Utf8(std::wstring(value.data(), got));
  while (path.size() > 3 && IsSlash(path.back())) path.pop_back();
  return path;
}

std::string KnownFolderUtf8(const KNOWNFOLDERID& id, const char* name, const wchar_t* fallback) {
  std::wstring path;
  if (win::KnownFolder(id, name, &path)) return Utf8(path);
  return EnvironmentFolder(fallback);
}

// Seconds and nanoseconds since 1601, as Windows counts file times.
void SplitTime(const FILETIME& time, long long* seconds, long* nanoseconds) {
  const unsigned long long ticks =
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  *seconds = static_cast<long long>(ticks / 10000000ULL);
  *nanoseconds = static_cast<long>((ticks % 10000000ULL) * 100);
}

FileState StateOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileState state;
  state.exists = true;
  state.device = info.dwVolumeSerialNumber;
  state.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  state.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                      info.nFileSizeLow);
  SplitTime(info.ftLastWriteTime, &state.modifiedSeconds, &state.modifiedNanoseconds);
  return state;
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens for nothing but asking what the file is, sharing it with every reader and writer.
Handle OpenToAsk(const std::wstring& path) {
  return Handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// How long a write waits, at most, for the programs that have its file open to let it go, and
// how often it looks again meanwhile.
constexpr int kBusyPatienceMilliseconds = 2000;
constexpr int kBusyRetryMilliseconds = 10;

// Removes what writers killed part way left in the folder. A writer still at work holds its
// temporary file open without sharing it for deletion, so its file stays.
void RemoveLeftovers(const std::string& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(Wide(dir + "\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = Utf8(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsOwnTemporary(name))
      DeleteFileW(Wide(dir + "\\" + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// A temporary file beside the target, made new, with the contents on disk; empty with the
// reason when it cannot be made. Its handle stays open, unshared, until the caller closes it.
std::string WriteTemporary(const std::string& target, const std::string& contents, Handle* file,
                           std::string* why) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string dir = FolderOf(target);
  unsigned long long seed = GetTickCount64() ^
                            (static_cast<unsigned long long>(GetCurrentThreadId()) << 20) ^
                            (static_cast<unsigned long long>(GetCurrentProcessId()) << 40);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tail;
    for (size_t i = 0; i < kTemporaryTail; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      tail += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    std::string path = dir;
    path += "\\.";
    path += NameOf(target);
    path += kTemporaryMark;
    path += tail;
    Handle made(CreateFileW(Wide(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!made.Valid()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      *why = Reason("cannot make a temporary file beside " + target, error);
      return "";
    }
    size_t done = 0;
    while (done < contents.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1 << 20));
      DWORD wrote = 0;
      if (!WriteFile(made.Get(), contents.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
        *why = Reason("cannot write " + path);
        made.Close();
        DeleteFileW(Wide(path).c_str());
        return "";
      }
      done += wrote;
    }
    if (!FlushFileBuffers(made.Get())) {
      *why = Reason("cannot flush " + path);
      made.Close();
      DeleteFileW(Wide(path).c_str());
      return "";
    }
    *file = std::move(made);
    return path;
  }
  *why = "cannot find a free temporary name beside " + target;
  return "";
}

WriteResult Write(const std::string& path, const std::string& contents, const FileState* readFrom,
                  std::string* why, FileState* written) {
  if (!MakeFolders(FolderOf(path), why)) return WriteResult::kFailed;
  RemoveLeftovers(FolderOf(path));
  Handle file;
  const std::string temporary = WriteTemporary(path, contents, &file, why);
  if (temporary.empty()) return WriteResult::kFailed;
  // Closed before the move, which needs the name free of unshared handles; a leftover remover
  // that comes in between only removes what would have been written, and the move then fails.
  file.Close();
  const std::wstring from = Wide(temporary);
  const std::wstring to = Wide(path);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a file another program made meanwhile.
  const bool replacing = readFrom == nullptr || readFrom->exists;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
  // Windows will not replace a file any program has open, if only to read it or ask what it is
  // (Explorer showing a link, another process of this library looking at its ledger); a reader
  // holds it for moments, so a refused move is made again for a while, the file checked again
  // before each try.
  for (int waited = 0;; waited += kBusyRetryMilliseconds) {
    if (readFrom != nullptr) {
      FileState now;
      if (!StateOfFileAt(path, &now, why)) {
        DeleteFileW(from.c_str());
        return WriteResult::kFailed;
      }
      if (!SameFile(now, *readFrom)) {
        DeleteFileW(from.c_str());
        return WriteResult::kReplacedMeanwhile;
      }
    }
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) break;
    const DWORD error = GetLastError();
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
        waited < kBusyPatienceMilliseconds) {
      Sleep(kBusyRetryMilliseconds);
      continue;
    }
    DeleteFileW(from.c_str());
    if (!replacing && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
      return WriteResult::kReplacedMeanwhile;
    *why = Reason("cannot replace " + path, error);
    return WriteResult::kFailed;
  }
  if (written != nullptr) {
    std::string ignored;
    if (!StateOfFileAt(path, written, &ignored)) *written = FileState();
  }
  return WriteResult::kWritten;
}

}  // namespace

bool SameFile(const FileState& a, const FileState& b) {
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

bool StateOfFileAt(const std::string& path, FileState* state, std::string* why) {
  *state = FileState();
  Handle file = OpenToAsk(Wide(path));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    if (Missing(error)) return true;
    *why = Reason("cannot ask what " + path + " is", error);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.Get(), &info)) {
    *why = Reason("cannot ask what " + path + " is");
    return false;
  }
  *state = StateOf(info);
  return true;
}

std::string ConfigHome() {
  return KnownFolderUtf8(FOLDERID_RoamingAppData, "ROAMINGAPPDATA", L"APPDATA");
}

std::string DataHome() {
  return KnownFolderUtf8(FOLDERID_LocalAppData, "LOCALAPPDATA", L"LOCALAPPDATA");
}

std::string StateHome() {
  return DataHome();
}

std::vector<std::string> ConfigDirs() {
  const std::string common = KnownFolderUtf8(FOLDERID_ProgramData, "PROGRAMDATA", L"ProgramData");
  return common.empty() ? std::vector<std::string>{} : std::vector<std::string>{common};
}

std::string OwnStateDir() {
  return StateHome() + "\\KVTLSSharedFileList";
}

bool MakeFolders(const std::string& dir, std::string* why) {
  const std::wstring wide = Wide(dir);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    *why = dir + " is not a folder";
    return false;
  }
  const std::string parent = FolderOf(dir);
  if (parent != dir && parent != "." && !MakeFolders(parent, why)) return false;
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *why = Reason("cannot make " + dir);
    return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // C:\ and \\server\share\ are their own folders.
  if (slash == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ReadResult ReadWholeFile(const std::string& path, std::string* contents, std::string* why,
                         FileState* found) {
  contents->clear();
  if (found != nullptr) *found = FileState();
  Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    if (Missing(error)) return ReadResult::kMissing;
    *why = Reason("cannot open " + path, error);
    return ReadResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = path + " is not a regular file";
    return ReadResult::kFailed;
  }
  const FileState state = StateOf(info);
  if (state.size > kMostStoreBytes) {
    *why = path + " holds more than " + std::to_string(kMostStoreBytes) + " bytes";
    return ReadResult::kFailed;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
      *why = Reason("cannot read " + path);
      return ReadResult::kFailed;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
    if (static_cast<long long>(bytes.size()) > kMostStoreBytes) {
      *why = path + " holds more than " + std::to_string(kMostStoreBytes) + " bytes";
      return ReadResult::kFailed;
    }
  }
  *contents = std::move(bytes);
  if (found != nullptr) *found = state;
  return ReadResult::kRead;
}

// Every write here is flushed (the temporary file, then the move written through), so kAlways
// asks nothing more.
bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t /*newMode*/,
                         std::string* why, Flush /*flush*/) {
  return Write(path, contents, nullptr, why, nullptr) == WriteResult::kWritten;
}

WriteResult WriteFileReadFrom(const std::string& path, const std::string& contents,
                              mode_t /*newMode*/, const FileState& readFrom, std::string* why,
                              FileState* written) {
  return Write(path, contents, &readFrom, why, written);
}

bool AppendToFile(const std::string& path, const std::string& contents, mode_t /*newMode*/,
                  std::string* why) {
  if (!MakeFolders(FolderOf(path), why)) return false;
  Handle file(CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file.Valid()) {
    *why = Reason("cannot open " + path + " to add to it");
    return false;
  }
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
    *why = path + " is not a regular file";
    return false;
  }
  LARGE_INTEGER before{};
  GetFileSizeEx(file.Get(), &before);
  DWORD wrote = 0;
  if (!WriteFile(file.Get(), contents.data(), static_cast<DWORD>(contents.size()), &wrote,
                 nullptr) ||
      wrote != contents.size()) {
    *why = Reason("cannot add to " + path);
    // What was written of the lines is taken back, so that the file ends where it did.
    Handle again(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (again.Valid() && SetFilePointerEx(again.Get(), before, nullptr, FILE_BEGIN))
      SetEndOfFile(again.Get());
    return false;
  }
  return true;
}

std::string WriteTargetOf(const std::string& path) {
  // MoveFileExW replaces a symbolic link itself, not what it points at: the link is the target.
  return path;
}

bool AddFileSignature(const std::string& path, bool mustExist, std::string* signature) {
  FileState state;
  std::string why;
  if (!StateOfFileAt(path, &state, &why)) return false;
  if (!state.exists) {
    if (mustExist) return false;
    *signature += "-\n";
    return true;
  }
  // NTFS stamps to the 100 ns, but from a clock that ticks every 16 ms or so, and FAT keeps two
  // seconds: a file modified within the last two seconds may be modified again unseen.
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  long long nowSeconds = 0;
  long nowNanoseconds = 0;
  SplitTime(nowTime, &nowSeconds, &nowNanoseconds);
  if (state.modifiedSeconds + 2 >= nowSeconds) return false;
  char text[160];
  std::snprintf(text, sizeof text, "%llu %llu %lld %lld.%09ld\n", state.device, state.inode,
                state.size, state.modifiedSeconds, state.modifiedNanoseconds);
  *signature += text;
  return true;
}

bool RemoveFile(const std::string& path, std::string* why) {
  if (!DeleteFileW(Wide(path).c_str()) && !Missing(GetLastError())) {
    *why = Reason("cannot remove " + path);
    return false;
  }
  return true;
}

bool PathTaken(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MoveToFreeName(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// Windows keeps no identifier of its boot a program can read: the moment it began, to the
// minute, stands for it. Clock changes can make one boot look like two, which only costs the
// ledger identifiers it skips, never one given twice.
std::string BootIdentifier() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  const unsigned long long hundredNanoseconds = 10000;  // per millisecond
  const unsigned long long began = ticks.QuadPart / hundredNanoseconds - GetTickCount64();
  return "windows-" + std::to_string(began / 60000);
}

const char kProbeMark[] = ".kvt-lssharedfilelist-probe-";

bool IsOwnProbe(const std::string& name) {
  return name.compare(0, sizeof kProbeMark - 1, kProbeMark) == 0;
}

bool MayWriteIn(const std::string& dir) {
  // Windows' rights are too many to reason about here (inherited entries, privileges, UAC's
  // filtered token): a file made and gone at once is the answer the system itself gives.
  std::string at = dir;
  for (;;) {
    const DWORD attributes = GetFileAttributesW(Wide(at).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) break;
    const std::string parent = FolderOf(at);
    if (parent == at || parent == ".") return false;
    at = parent;
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string probe = at + "\\" + kProbeMark + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(GetTickCount64() + static_cast<unsigned>(attempt));
    HANDLE file = CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

FileLock::FileLock(const std::string& name, const std::string& guarded) {
  std::string why;
  const std::string dir = OwnStateDir();
  if (!MakeFolders(dir, &why)) {
    LogOnce(dir + ": " + why + "; changes to " + guarded + " are made without the lock");
    return;
  }
  const std::string path = dir + "\\" + name + ".lock";
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LogOnce(Reason(path) + "; changes to " + guarded + " are made without the lock");
    return;
  }
  // Each handle holds its own lock, so two threads of one process exclude each other too.
  // LockFileEx has no timeout: tried every hundredth of a second, which a change a few
  // milliseconds long lets through soon enough.
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      // Kept as a C runtime descriptor, which FileLock holds on every platform.
      fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
      if (fd_ < 0) CloseHandle(file);
      return;
    }
    if (GetTickCount64() - start >= static_cast<ULONGLONG>(kLockWaitSeconds) * 1000) break;
    Sleep(10);
  }
  CloseHandle(file);
  timedOut_ = true;
  Log(guarded + ": another process held the lock " + path + " for " +
      std::to_string(kLockWaitSeconds) + " seconds; the change is not made");
}

FileLock::~FileLock() {
  // Closing the descriptor closes the handle, which lets the lock go.
  if (fd_ >= 0) _close(fd_);
}

}  // namespace kvtplatform
