// The tests' own main: GoogleTest's, with a line saying where they run, since some of them are
// skipped under Wine.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "WinStoresTest.h"

namespace kvttest {
namespace {

using kvtplatform::win::Utf8;
using kvtplatform::win::Wide;

// Gives each test its own folder or registry key and the plain Win32 helpers that act on files,
// links and processes from outside the library. Names join the process id to gSerial, one counter
// shared by folders and keys, so neither two objects in a process nor two test processes running
// at once collide. Constructors create the place and destructors clear it, which ties its life to
// the test's scope. The file helpers bypass the library's own file functions, so a test can check
// those against an independent view. main prints the platform, then runs the tests.
std::atomic<int> gSerial{0};

// Depth first, because RemoveDirectoryW takes only an empty folder. Failures are passed over, so
// one stuck entry does not stop the rest from going.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring inside = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(inside);
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(inside.c_str());
      }
    } while (FindNextFileW(search, &found));
    // Closed before the folder is removed, since an open search keeps a handle on it.
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW's result ends in a backslash, so the name follows directly: process 1234 with
  // serial 1 gives kvt-winstores-1234-1.
  std::wstring path = std::wstring(temp) + L"kvt-winstores-" +
                      std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++gSerial);
  CreateDirectoryW(path.c_str(), nullptr);
  path_ = Utf8(path);
}

TempFolder::~TempFolder() {
  // In the \\?\ form, which reaches what a test made deeper than MAX_PATH too.
  RemoveTree(L"\\\\?\\" + Wide(path_));
}

TempKey::TempKey()
    : subkey_(L"Software\\kvt-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++gSerial)) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  // The handle is not kept, as tests reach the key by name through Place; it stays null when
  // creation failed.
  if (key != nullptr) RegCloseKey(key);
}

TempKey::~TempKey() {
  // RegDeleteKeyW does not remove a key that has subkeys, so the tree goes first.
  RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, subkey_.c_str());
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // FindNextFileW's order depends on the file system, while tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Bytes(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

void PutFile(const std::string& path, const std::string& bytes) {
  // No sharing, so this fails while another handle is open; CREATE_ALWAYS empties an existing file
  // instead of putting a new one in its place.
  HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  CloseHandle(file);
}

bool MakeForeignLink(const std::string& path, const std::wstring& target,
                     const std::wstring& arguments, const std::wstring& icon, int show) {
  // Declared first so that it is destroyed last, after both COM pointers below.
  kvtplatform::win::ComScope com;
  kvtplatform::win::ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.OutVoid())))
    return false;
  link->SetPath(target.c_str());
  if (!arguments.empty()) link->SetArguments(arguments.c_str());
  if (!icon.empty()) link->SetIconLocation(icon.c_str(), 0);
  link->SetShowCmd(show);
  kvtplatform::win::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return false;
  return SUCCEEDED(file->Save(Wide(path).c_str(), TRUE));
}

int RunProcess(const std::wstring& commandLine) {
  // CreateProcessW may write into its command line, so it gets a modifiable, terminated copy.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return -1;
  // A process that hangs holds the test up for 60 seconds at most.
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // Both the thread and process handles belong to the caller, even though only the process is
  // used.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace kvttest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::printf("running %s\n", kvtplatform::win::RunningUnderWine() ? "under Wine" : "on Windows");
  return RUN_ALL_TESTS();
}
