/*
 * Answers what Windows knows of the running process: the local time, the program's name without
 * folder or .exe, and the process and thread numbers, with nothing kept between calls.
 */
#include "cf/ProcessFacts.h"

#include <windows.h>

#include <string>

#include "cf/CFStringInternal.h"

namespace kvtplatform {

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

std::string ProgramName() {
  // Long paths are rare for a program, but a name cut short would read as another program's.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    // A result as long as the buffer means the path was cut short, so 260 units become 520 and the
    // call is repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Without a separator npos + 1 is 0, and the whole path is the name.
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  const std::wstring exe = L".exe";
  if (name.size() > exe.size() &&
      _wcsicmp(name.c_str() + name.size() - exe.size(), exe.c_str()) == 0)
    name.resize(name.size() - exe.size());
  return Utf8FromUnits(std::u16string(name.begin(), name.end()));
}

long ProcessID() {
  return static_cast<long>(GetCurrentProcessId());
}

long ThreadID() {
  return static_cast<long>(GetCurrentThreadId());
}

}  // namespace kvtplatform
