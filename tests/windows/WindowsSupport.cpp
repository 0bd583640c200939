/*
 * Gives the tests folder paths from the environment, child processes run from a command line, and
 * entry counts taken from a list's snapshot.
 */
#include "WindowsSupport.h"

#include <cstdlib>

namespace kvttest {

std::filesystem::path FolderOf(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::filesystem::u8path(value) : std::filesystem::path();
}

DWORD RunElsewhere(const std::wstring& commandLine) {
  // CreateProcessW may write into the command line it is given, so it gets a modifiable copy.
  std::wstring line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return GetLastError();
  // A child still running after the wait reports STILL_ACTIVE (259), so a caller expecting 0 sees
  // a failure.
  WaitForSingleObject(process.hProcess, 30000);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

CFIndex EntryCount(LSSharedFileListRef list) {
  UInt32 seed = 0;
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, &seed);
  // The -1 keeps a missing snapshot apart from an empty list's 0.
  const CFIndex count = snapshot != nullptr ? CFArrayGetCount(snapshot) : -1;
  if (snapshot != nullptr) CFRelease(snapshot);
  return count;
}

}  // namespace kvttest
